#pragma once
/// A standard output stream that gathers what is written into blocks and passes each block on
/// to another output stream in one write. The markup writer writes many small tags; over an
/// unbuffered pipeline stream each would be one WriteBytes.
#include <ostream>
#include <streambuf>
#include <vector>

class BufferedOutputStream {
 public:
  static constexpr std::size_t kDefaultBlockSize = 64 * 1024;

  /// target is borrowed: it must outlive this object.
  explicit BufferedOutputStream(std::ostream& target, std::size_t blockSize = kDefaultBlockSize);
  BufferedOutputStream(const BufferedOutputStream&) = delete;
  BufferedOutputStream& operator=(const BufferedOutputStream&) = delete;
  /// Does not flush: call Flush when the content is complete.
  ~BufferedOutputStream();

  std::ostream& GetStream() noexcept { return m_stream; }
  /// Passes on what is gathered. False when this or an earlier write to the target failed.
  bool Flush();
  /// True once a write to the target has failed; nothing more is passed on after that.
  bool Failed() const noexcept { return m_buffer.Failed(); }

 private:
  class Buffer : public std::streambuf {
   public:
    Buffer(std::ostream& target, std::size_t blockSize);
    bool Failed() const noexcept { return m_failed; }
    bool Drain();

   protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

   private:
    bool WriteToTarget(const char* data, std::size_t size);

    std::ostream& m_target;
    std::vector<char> m_block;
    bool m_failed = false;
  };

  Buffer m_buffer;
  std::ostream m_stream;
};
