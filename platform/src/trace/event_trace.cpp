/*
 * Keeps an in-process table of trace sessions and provider registrations and carries events from
 * writers to a session's sink. Enabling a control GUID creates or updates its session and calls
 * back the providers registered for it; a provider that registers later is called back at once. In
 * the callback the provider reads the logger handle from the buffer, queries level and flags with
 * it, and passes it along with each message. Disabling removes the session first and then tells
 * the providers.
 */
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include <sys/syscall.h>

#include "com/combase.h"
#include "trace/evntrace.h"
#include "win32/winbase.h"

namespace {

struct Session {
  TRACEHANDLE logger;
  GUID controlGuid;
  UCHAR level;
  ULONG flags;
  TraceSink sink;
  // Atomic because writers hold the data lock only shared and may number events of one session at
  // the same time.
  std::atomic<ULONG> sequence{0};
};

struct Registration {
  TRACEHANDLE handle;
  GUID controlGuid;
  WMIDPREQUEST callback;
  PVOID context;
};

// Two locks: g_control serialises registration and control changes (and the provider
// callbacks they make), g_data guards what event writers read. Writers hold g_data shared
// while their sink runs, so disabling waits for events in flight.
struct State {
  std::mutex control;
  std::shared_mutex data;
  std::map<TRACEHANDLE, std::shared_ptr<Session>> sessions;  // by logger handle
  std::vector<Registration> registrations;
  // Both counters are incremented before use, so the first handle is 1 and 0 stays free to mean
  // none.
  TRACEHANDLE lastLogger = 0;
  TRACEHANDLE lastRegistration = 0;
};

// Never destroyed: providers may unregister from their own static destructors.
State& TheState() {
  static State* state = new State;
  return *state;
}

// The caller must hold the data lock. The first match is the only one, since enabling reuses an
// existing session for the same GUID.
std::shared_ptr<Session> FindSessionByGuid(State& s, const GUID& guid) {
  for (auto& [handle, session] : s.sessions)
    if (IsEqualGUID(session->controlGuid, guid)) return session;
  return nullptr;
}

ULONGLONG FileTimeNow() {
  FILETIME ft;
  CoFileTimeNow(&ft);
  return (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

// Calls a provider's control callback with the request for a session.
void Notify(const Registration& r, WMIDPREQUESTCODE code, TRACEHANDLE logger) {
  // The header lives on this stack frame, so a callback must take what it needs before it returns.
  // Callers hold the control mutex but not the data lock: the callback may query the session or
  // write events, but must not register, unregister, enable or disable, which would lock the same
  // mutex again.
  WNODE_HEADER header{};
  header.BufferSize = sizeof header;
  header.HistoricalContext = logger;
  header.Guid = r.controlGuid;
  ULONG size = sizeof header;
  r.callback(code, r.context, &size, &header);
}

}  // namespace

extern "C" ULONG RegisterTraceGuidsW(WMIDPREQUEST RequestAddress, PVOID RequestContext, LPCGUID ControlGuid,
                                     ULONG /*GuidCount*/, PTRACE_GUID_REGISTRATION /*TraceGuidReg*/,
                                     LPCWSTR /*MofImagePath*/, LPCWSTR /*MofResourceName*/,
                                     PTRACEHANDLE RegistrationHandle) {
  if (!RequestAddress || !ControlGuid || !RegistrationHandle) return ERROR_INVALID_PARAMETER;
  *RegistrationHandle = 0;
  State& s = TheState();
  std::lock_guard control(s.control);
  Registration r{++s.lastRegistration, *ControlGuid, RequestAddress, RequestContext};
  std::shared_ptr<Session> session;
  {
    // The registration is added and the session looked up under one lock, which is released before
    // the callback runs.
    std::unique_lock data(s.data);
    try {
      s.registrations.push_back(r);
    } catch (...) {
      return ERROR_NOT_ENOUGH_MEMORY;
    }
    session = FindSessionByGuid(s, r.controlGuid);
  }
  *RegistrationHandle = r.handle;
  // The handle was stored above, so the provider can already see it in its callback.
  if (session) Notify(r, WMI_ENABLE_EVENTS, session->logger);
  return ERROR_SUCCESS;
}

extern "C" ULONG UnregisterTraceGuids(TRACEHANDLE RegistrationHandle) {
  State& s = TheState();
  // Waits for callbacks in progress, so once this returns the removed registration is not called
  // again. No disable request is sent for it.
  std::lock_guard control(s.control);
  std::unique_lock data(s.data);
  for (auto it = s.registrations.begin(); it != s.registrations.end(); ++it) {
    if (it->handle == RegistrationHandle) {
      s.registrations.erase(it);
      return ERROR_SUCCESS;
    }
  }
  return ERROR_INVALID_PARAMETER;
}

extern "C" ULONG TraceMessageVa(TRACEHANDLE LoggerHandle, ULONG MessageFlags, LPCGUID MessageGuid,
                                USHORT MessageNumber, va_list MessageArgList) {
  State& s = TheState();
  std::shared_lock data(s.data);
  const auto found = s.sessions.find(LoggerHandle);
  if (found == s.sessions.end()) return ERROR_INVALID_HANDLE;
  // The reference stays valid because the shared lock, held to the end, keeps the session from
  // being erased.
  Session& session = *found->second;

  TraceEvent event{};
  event.controlGuid = session.controlGuid;
  event.messageGuid = MessageGuid ? *MessageGuid : GUID_NULL;
  event.messageNumber = MessageNumber;
  event.messageFlags = MessageFlags;
  // fetch_add returns the old value, so the first event of a session is number 1.
  event.sequence = session.sequence.fetch_add(1) + 1;
  event.timestamp = FileTimeNow();
  event.processId = static_cast<ULONG>(::getpid());
  event.threadId = static_cast<ULONG>(::syscall(SYS_gettid));
  try {
    // Arguments come as pairs of pointer and std::size_t length, ended by a null pointer; a
    // missing terminator would read past the list. Only the pointers are stored in the event, so
    // the data must outlive the sink call.
    for (;;) {
      const void* p = va_arg(MessageArgList, const void*);
      if (!p) break;
      const std::size_t length = va_arg(MessageArgList, std::size_t);
      event.args.push_back({p, length});
    }
    // The sink runs under the shared data lock, so it must not enable or disable a session: the
    // exclusive lock would wait for this very thread.
    session.sink(event);
  } catch (...) {
    return ERROR_NOT_ENOUGH_MEMORY;  // a failing sink never fails the writer with an exception
  }
  return ERROR_SUCCESS;
}

extern "C" ULONG TraceMessage(TRACEHANDLE LoggerHandle, ULONG MessageFlags, LPCGUID MessageGuid,
                              USHORT MessageNumber, ...) {
  va_list args;
  // The last named parameter is a USHORT as the platform declares it; on this ABI va_start
  // finds the variable arguments the same way whatever that type is.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wvarargs"
#endif
  va_start(args, MessageNumber);
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
  const ULONG result = TraceMessageVa(LoggerHandle, MessageFlags, MessageGuid, MessageNumber, args);
  va_end(args);
  return result;
}

extern "C" TRACEHANDLE GetTraceLoggerHandle(PVOID Buffer) {
  if (!Buffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_PROCESSTRACE_HANDLE;
  }
  // This is the field in which Notify puts the logger handle.
  return static_cast<const WNODE_HEADER*>(Buffer)->HistoricalContext;
}

extern "C" UCHAR GetTraceEnableLevel(TRACEHANDLE TraceHandle) {
  State& s = TheState();
  std::shared_lock data(s.data);
  const auto found = s.sessions.find(TraceHandle);
  if (found == s.sessions.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // Clearing the last error lets a caller tell a session whose level is 0 from an unknown handle,
  // which also returns 0.
  SetLastError(ERROR_SUCCESS);
  return found->second->level;
}

extern "C" ULONG GetTraceEnableFlags(TRACEHANDLE TraceHandle) {
  State& s = TheState();
  std::shared_lock data(s.data);
  const auto found = s.sessions.find(TraceHandle);
  if (found == s.sessions.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  SetLastError(ERROR_SUCCESS);
  return found->second->flags;
}

// Returns the logger handle, or 0 for an empty sink. Enabling a GUID again replaces level, flags
// and sink but keeps the handle and the running sequence, so handles that providers hold go on
// working.
TRACEHANDLE TraceControllerEnable(const GUID& controlGuid, UCHAR level, ULONG flags, TraceSink sink) {
  if (!sink) return 0;
  State& s = TheState();
  std::lock_guard control(s.control);
  std::vector<Registration> toNotify;
  TRACEHANDLE logger = 0;
  {
    std::unique_lock data(s.data);
    std::shared_ptr<Session> session = FindSessionByGuid(s, controlGuid);
    if (session) {
      session->level = level;
      session->flags = flags;
      session->sink = std::move(sink);
    } else {
      session = std::make_shared<Session>();
      session->logger = ++s.lastLogger;
      session->controlGuid = controlGuid;
      session->level = level;
      session->flags = flags;
      session->sink = std::move(sink);
      s.sessions.emplace(session->logger, session);
    }
    logger = session->logger;
    // Matching registrations are copied so that the callbacks can run after the data lock is
    // released; they take it themselves when they ask for level or flags.
    for (const Registration& r : s.registrations)
      if (IsEqualGUID(r.controlGuid, controlGuid)) toNotify.push_back(r);
  }
  for (const Registration& r : toNotify) Notify(r, WMI_ENABLE_EVENTS, logger);
  return logger;
}

// Returns false when the GUID has no session. Once the exclusive lock is obtained and the session
// erased, its sink gets no more events.
bool TraceControllerDisable(const GUID& controlGuid) {
  State& s = TheState();
  std::lock_guard control(s.control);
  std::vector<Registration> toNotify;
  TRACEHANDLE logger = 0;
  {
    std::unique_lock data(s.data);  // waits for events in flight
    std::shared_ptr<Session> session = FindSessionByGuid(s, controlGuid);
    if (!session) return false;
    logger = session->logger;
    s.sessions.erase(logger);
    for (const Registration& r : s.registrations)
      if (IsEqualGUID(r.controlGuid, controlGuid)) toNotify.push_back(r);
  }
  // The handle is already invalid here: a provider that queries it from this callback gets 0 and
  // ERROR_INVALID_HANDLE.
  for (const Registration& r : toNotify) Notify(r, WMI_DISABLE_EVENTS, logger);
  return true;
}
