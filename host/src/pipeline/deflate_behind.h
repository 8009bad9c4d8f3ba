#pragma once
/// A large new part deflated while it is still being written: a thread of its own follows the
/// part's spool file as its bytes land there and deflates them into the output package's
/// spool, so that the rewrite of a large page and its compression overlap, and the package
/// writer takes the part as deflated when it comes.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "package/package_writer.h"

namespace pipeline {

class DeflateBehind {
 public:
  /// Follows the file fd (which must outlive this) from its start.
  DeflateBehind(int fd, std::shared_ptr<xps::PartSpool> spool);
  DeflateBehind(const DeflateBehind&) = delete;
  DeflateBehind& operator=(const DeflateBehind&) = delete;
  /// Stops the thread; what it deflated is dropped unless Result() took it.
  ~DeflateBehind();

  /// The first bytes bytes of the file are written.
  void Advance(std::uint64_t bytes) noexcept;
  /// The content is complete at size bytes.
  void Finish(std::uint64_t size) noexcept;
  /// Waits for the thread; the deflated part when it deflated all of it into spool (nullopt
  /// after a failure, which leaves the part to be deflated the ordinary way).
  std::optional<xps::PartSource> Result(const xps::PartSpool* spool);

 private:
  void Run() noexcept;
  int m_fd;
  std::shared_ptr<xps::PartSpool> m_spool;
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::uint64_t m_written = 0;
  std::optional<std::uint64_t> m_size;
  bool m_stop = false;
  std::optional<xps::PartSource> m_result;
  std::thread m_thread;
};

/// The spool that large new parts are deflated into as they are written (the output package's);
/// null (the default) deflates nothing ahead.
void SetDeflateBehindSpool(std::shared_ptr<xps::PartSpool> spool) noexcept;
std::shared_ptr<xps::PartSpool> DeflateBehindSpool() noexcept;

}  // namespace pipeline
