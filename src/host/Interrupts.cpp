#include "host/Interrupts.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace host {

namespace {

constexpr int kSignals[] = {SIGHUP, SIGINT, SIGTERM};

volatile std::sig_atomic_t gCaught = 0;

// The line of an end that could not wait, made before any signal comes (a
// handler may only write it).
char gCutShort[3][128];

int IndexOf(int sig) { return sig == SIGHUP ? 0 : sig == SIGINT ? 1 : 2; }

extern "C" void OnInterrupt(int sig) {
  if (gCaught != 0) return;
  gCaught = sig;
  alarm(kInterruptGraceSeconds);
}

// The grace is over and the program still runs: something waits that no
// signal reaches (a thread writing into a pipe nobody reads).
extern "C" void OnGraceOver(int) {
  int sig = gCaught;
  if (sig == 0) return;
  const char* line = gCutShort[IndexOf(sig)];
  ssize_t ignored = write(STDERR_FILENO, line, std::strlen(line));
  (void)ignored;
  _exit(128 + sig);
}

void Install(int sig, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  for (int s : kSignals) sigaddset(&action.sa_mask, s);
  action.sa_flags = 0;  // no SA_RESTART: a call that waits returns
  sigaction(sig, &action, nullptr);
}

}  // namespace

void CatchInterrupts() {
  static const bool kLinesMade = [] {
    for (int sig : kSignals)
      std::snprintf(gCutShort[IndexOf(sig)], sizeof gCutShort[0],
                    "tanzhaus: %s; an output was still busy %u s later and may be cut short\n",
                    InterruptReason(128 + sig).c_str(), kInterruptGraceSeconds);
    return true;
  }();
  (void)kLinesMade;
  for (int sig : kSignals) {
    struct sigaction now {};
    if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) continue;
    Install(sig, OnInterrupt);
  }
  Install(SIGALRM, OnGraceOver);
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

void ClearInterrupts() {
  alarm(0);
  gCaught = 0;
}

const volatile std::sig_atomic_t& InterruptFlag() { return gCaught; }

int InterruptStatus() { return gCaught != 0 ? 128 + gCaught : 0; }

std::string InterruptReason(int status) {
  if (status == 128 + SIGHUP) return "hung up";
  return status == 128 + SIGTERM ? "terminated" : "interrupted";
}

}  // namespace host
