// Ctrl-C and a polite kill (SIGINT, SIGTERM): caught, so that the show
// ends through its outputs (a recording stays a valid file) with the
// status a shell expects, 128 and the signal's number.
#pragma once

#include <csignal>
#include <string>

namespace host {

// Installs the handlers (a signal the parent ignores, as a shell's
// background job has it, stays ignored) and ignores SIGPIPE.
void CatchInterrupts();
// Forgets a signal caught before.
void ClearInterrupts();
// The signal caught (its number), or 0: what the stop sink watches.
const volatile std::sig_atomic_t& InterruptFlag();
// 0, or the status to end with: 130 after SIGINT, 143 after SIGTERM.
int InterruptStatus();
// The words for the stop of that status: "interrupted", "terminated".
std::string InterruptReason(int status);

}  // namespace host
