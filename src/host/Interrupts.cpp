#include "host/Interrupts.h"

namespace host {

namespace {

volatile std::sig_atomic_t gCaught = 0;
extern "C" void OnInterrupt(int sig) { gCaught = sig; }

}  // namespace

void CatchInterrupts() {
  for (int sig : {SIGINT, SIGTERM}) {
    struct sigaction now {};
    if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) continue;
    std::signal(sig, OnInterrupt);
  }
  std::signal(SIGPIPE, SIG_IGN);
}

void ClearInterrupts() { gCaught = 0; }

const volatile std::sig_atomic_t& InterruptFlag() { return gCaught; }

int InterruptStatus() { return gCaught != 0 ? 128 + gCaught : 0; }

std::string InterruptReason(int status) { return status == 128 + SIGTERM ? "terminated" : "interrupted"; }

}  // namespace host
