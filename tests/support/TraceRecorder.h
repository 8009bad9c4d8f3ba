#pragma once
// TraceRecorder: enables a trace control GUID for the lifetime of the object and keeps a copy
// of every event written to it, so that tests can check the events a unit writes.
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "trace/evntrace.h"

class TraceRecorder {
 public:
  struct Event {
    GUID messageGuid;
    USHORT number;
    ULONG messageFlags;
    ULONG sequence;
    ULONGLONG timestamp;
    ULONG threadId;
    std::vector<std::vector<unsigned char>> args;

    /// The argument as zero-terminated narrow text (without its zero); "<not text>" otherwise.
    std::string Narrow(std::size_t i) const {
      const auto& a = args.at(i);
      if (a.empty() || a.back() != 0) return "<not text>";
      return std::string(a.begin(), a.end() - 1);
    }
    /// The argument as zero-terminated wide text (without its zero).
    std::wstring Wide(std::size_t i) const {
      const auto& a = args.at(i);
      if (a.size() < sizeof(wchar_t) || a.size() % sizeof(wchar_t)) return L"<not text>";
      std::wstring w(a.size() / sizeof(wchar_t), L'\0');
      std::memcpy(w.data(), a.data(), a.size());
      if (w.back() != L'\0') return L"<not text>";
      w.pop_back();
      return w;
    }
    std::int32_t Int32(std::size_t i) const {
      const auto& a = args.at(i);
      std::int32_t v = 0;
      if (a.size() == sizeof v) std::memcpy(&v, a.data(), sizeof v);
      return v;
    }
  };

  TraceRecorder(const GUID& controlGuid, ULONG flags, UCHAR level = 4) : m_controlGuid(controlGuid) {
    m_logger = TraceControllerEnable(controlGuid, level, flags, [this](const TraceEvent& e) { Record(e); });
  }
  TraceRecorder(const TraceRecorder&) = delete;
  TraceRecorder& operator=(const TraceRecorder&) = delete;
  ~TraceRecorder() { TraceControllerDisable(m_controlGuid); }

  TRACEHANDLE Logger() const { return m_logger; }

  std::vector<Event> Events() const {
    std::lock_guard lock(m_mutex);
    return m_events;
  }
  std::vector<Event> EventsOf(const GUID& messageGuid) const {
    std::vector<Event> out;
    for (const Event& e : Events())
      if (IsEqualGUID(e.messageGuid, messageGuid)) out.push_back(e);
    return out;
  }
  void Clear() {
    std::lock_guard lock(m_mutex);
    m_events.clear();
  }

 private:
  void Record(const TraceEvent& e) {
    Event copy{e.messageGuid, e.messageNumber, e.messageFlags, e.sequence, e.timestamp, e.threadId, {}};
    for (const TraceEventArg& a : e.args) {
      const auto* p = static_cast<const unsigned char*>(a.data);
      copy.args.emplace_back(p, p + a.length);
    }
    std::lock_guard lock(m_mutex);
    m_events.push_back(std::move(copy));
  }

  GUID m_controlGuid;
  TRACEHANDLE m_logger = 0;
  mutable std::mutex m_mutex;
  std::vector<Event> m_events;
};
