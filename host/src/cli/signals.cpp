#include "cli/signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include "package/temp_file.h"

namespace cli {
namespace {

std::atomic<int> g_signal{0};

extern "C" void OnCancelSignal(int signal) {
  int expected = 0;
  if (g_signal.compare_exchange_strong(expected, signal)) return;  // the first: the job cancels itself
  // Repeated SIGPIPEs are the output's writes failing, not a user asking again.
  if (signal == SIGPIPE) return;
  // Asked again: the user will not wait. Nothing of the output has a name but a fallback file
  // where unnamed ones cannot be made; remove those, then die of the signal as asked.
  xps::remove_named_temporaries();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  // The signal is blocked while its handler runs: let it through so that it ends the process.
  sigset_t self;
  sigemptyset(&self);
  sigaddset(&self, signal);
  pthread_sigmask(SIG_UNBLOCK, &self, nullptr);
  raise(signal);
  _exit(128 + signal);
}

}  // namespace

const std::atomic<int>& CancelSignal() { return g_signal; }

void InstallCancelHandlers() {
  struct sigaction action {};
  action.sa_handler = OnCancelSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a blocking open or write (a FIFO with no reader) returns to look at the cancel.
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT}) sigaction(signal, &action, nullptr);
}

}  // namespace cli
