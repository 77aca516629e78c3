// Ctrl-C, a polite kill and a closed terminal (SIGINT, SIGTERM, SIGHUP):
// caught, so that the show ends through its outputs (a recording stays a
// valid file) with the status a shell expects, 128 and the signal's number.
#pragma once

#include <csignal>
#include <string>

namespace host {

// How long the outputs have to finish after a signal: past it the program
// ends at once, with the signal's status and a line that says so.
constexpr unsigned kInterruptGraceSeconds = 5;

// Installs the handlers (a signal the parent ignores, as a shell's
// background job or nohup has it, stays ignored), ignores SIGPIPE and
// SIGXFSZ (a file past the size limit is a write that fails, with its
// reason). A signal interrupts whatever system call waits (the opening of a
// pipe nobody reads, a write to a full one), so that the run notices it;
// whatever still waits is cut short after kInterruptGraceSeconds.
void CatchInterrupts();
// Forgets a signal caught before, and the wait for the outputs after it.
void ClearInterrupts();
// The signal caught first (its number), or 0: what the stop sink watches.
const volatile std::sig_atomic_t& InterruptFlag();
// 0, or the status to end with: 129 after SIGHUP, 130 after SIGINT, 143
// after SIGTERM.
int InterruptStatus();
// The words for the stop of that status: "hung up", "interrupted",
// "terminated".
std::string InterruptReason(int status);

}  // namespace host
