#include "pipeline/input_check.h"

#include <chrono>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

#include "package/entry_reader.h"
#include "package/package_error.h"
#include "package/zip_reader.h"

namespace pipeline {

InputCheck::InputCheck(std::shared_ptr<const xps::PackageReader> reader, std::function<size_t()> pagesSent,
                       const std::atomic<int>* cancel)
    : m_reader(std::move(reader)), m_pagesSent(std::move(pagesSent)), m_cancel(cancel) {
  m_thread = std::thread([this] { Run(); });
}

InputCheck::~InputCheck() {
  {
    std::lock_guard lock(m_lock);
    m_stop = true;
  }
  m_changed.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

void InputCheck::Finish() {
  {
    std::lock_guard lock(m_lock);
    m_filtersDone = true;
  }
  m_changed.notify_all();
  if (m_thread.joinable()) m_thread.join();
  if (m_failure) std::rethrow_exception(m_failure);
}

bool InputCheck::ReadThrough(const xps::PartInfo& part) const {
  const auto& archive = m_reader->archive();
  std::lock_guard lock(archive->mutex);
  for (const auto& piece : part.pieces)
    if (piece.index >= archive->read_through.size() || !archive->read_through[static_cast<size_t>(piece.index)]) return false;
  return true;
}

void InputCheck::MarkReadThrough(const xps::PartInfo& part) const {
  const auto& archive = m_reader->archive();
  std::lock_guard lock(archive->mutex);
  std::vector<bool>& checked = archive->read_through;
  for (const auto& piece : part.pieces) {
    if (piece.index >= checked.size()) checked.resize(static_cast<size_t>(piece.index) + 1);
    checked[static_cast<size_t>(piece.index)] = true;
  }
}

void InputCheck::Run() noexcept {
  try {
    // The reader's archive: its reads are positioned, so this thread reads beside the filters.
    const xps::ZipReader& zip = m_reader->archive()->zip;
    // Only written into: a buffer that is zero-filled first costs its pages on every job.
    constexpr size_t kBuffer = 256 * 1024;
    std::unique_ptr<char[]> buffer(new char[kBuffer]);
    auto stopped = [&] {
      std::lock_guard lock(m_lock);
      return m_stop || (m_cancel && m_cancel->load());
    };
    // Reads the part to its end through this thread's own handle; false on a stop.
    auto check = [&](const xps::PartInfo& part) {
      if (ReadThrough(part)) return true;
      for (const auto& piece : part.pieces) {
        xps::EntryReader entry(zip, piece.index, part.name);
        std::uint64_t total = 0;
        while (size_t got = entry.read(buffer.get(), kBuffer, part.name)) {
          if (stopped()) return false;
          total += got;
        }
        if (total != piece.size)
          throw xps::PackageError(xps::PackageRule::CorruptZip, part.name, "zip entry is not its declared size");
      }
      MarkReadThrough(part);
      return true;
    };
    // Resources and parts outside the document structure first: a filter seldom reads them.
    for (const auto& part : m_reader->parts())
      if ((part.role == xps::PartRole::Resource || part.role == xps::PartRole::Other) && !check(part)) return;
    // The filters read most pages and tickets themselves.
    // Pages and their tickets in the order the job sends them, each once it is sent.
    std::unordered_set<const xps::PartInfo*> pages;
    size_t ordinal = 0;
    for (const auto& document : m_reader->sequence().documents) {
      for (const auto& page : document.pages) {
        const xps::PartInfo& part = m_reader->part(page.part);
        pages.insert(&part);
        const xps::PartInfo* ticket = page.print_ticket ? &m_reader->part(*page.print_ticket) : nullptr;
        if (ticket) pages.insert(ticket);
        for (;;) {
          std::unique_lock lock(m_lock);
          if (m_stop || (m_cancel && m_cancel->load())) return;
          if (m_filtersDone) break;
          lock.unlock();
          if (m_pagesSent() > ordinal) break;
          lock.lock();
          m_changed.wait_for(lock, std::chrono::milliseconds(20));
        }
        if (!check(part) || (ticket && !check(*ticket))) return;
        ++ordinal;
      }
    }
    // Whatever is left once the filters are done with it (the other tickets, mostly read).
    {
      std::unique_lock lock(m_lock);
      m_changed.wait(lock, [&] { return m_stop || m_filtersDone; });
      if (m_stop) return;
    }
    for (const auto& part : m_reader->parts())
      if (!pages.count(&part) && !check(part)) return;
  } catch (...) {
    m_failure = std::current_exception();
  }
}

}  // namespace pipeline
