// The show's timer handlers: install and restore orders, the one-tick
// handover, the figure handler's order of work, the fatal-error path.
#include <gtest/gtest.h>

#include "figure/Figure.h"
#include "machine/Shared.h"
#include "music/Music.h"
#include "show/ShowSequence.h"
#include "show/TimerTick.h"
#include "support/TestMachine.h"

namespace {

using test::TestMachine;
using Writes = std::vector<std::pair<uint16_t, uint16_t>>;

// Keeps the lines that start with "timer", in their order. Searching backwards from position 0 can
// match only at the start, so a "timer" later in a line does not count.
std::vector<std::string> TimerTrace(const std::vector<std::string>& trace) {
  std::vector<std::string> out;
  for (const auto& t : trace)
    if (t.rfind("timer", 0) == 0) out.push_back(t);
  return out;
}

// With this order the system's handler is never called at the show's faster rate: the show's
// handler is in place before the rate rises, and the rate falls before the system's handler
// returns.
TEST(TimerTick, InstallSetsTheVectorBeforeTheRateAndRestoreTheReverse) {
  TestMachine tm;
  pc::FarPtr system = tm.machine.cpu.Vector(8);
  tm.Run([&] {
    InitShowModules();
    tm.out.trace.clear();
    tm.RecordPorts();
    InstallMusicTimer();
    // The divisor goes out low byte first: 0x57B1 is 22449, the number in the trace below.
    EXPECT_EQ(tm.Writes(), (Writes{{0x43, 0x36}, {0x40, 0xB1}, {0x40, 0x57}}));
    EXPECT_EQ(SavedTimerVector, system);
    tm.ports.clear();
    RestoreTimer();
    Writes w = tm.Writes();
    ASSERT_GE(w.size(), 3u);
    // Two zero bytes stand for the full 65536. Only the first three writes are compared, so the
    // restore may write more after them.
    EXPECT_EQ(Writes(w.begin(), w.begin() + 3), (Writes{{0x43, 0x36}, {0x40, 0x00}, {0x40, 0x00}}));
  });
  EXPECT_EQ(TimerTrace(tm.out.trace),
            (std::vector<std::string>{"timer vector MusicTimerHandler", "timer divisor 22449",
                                      "timer divisor 65536", "timer vector BIOS timer handler"}));
  EXPECT_EQ(tm.machine.cpu.Vector(8), system);
  EXPECT_EQ(tm.machine.pit.NextDivisor(), 65536u);
}

TEST(TimerTick, TheHandoverTickDoesNothingButSwitchTheVector) {
  TestMachine tm;
  tm.Run([&] {
    InitShowModules();
    // A figure tick leaves 1 here, so a 7 that survives shows that the handover tick did not touch
    // the flag.
    TickFlag = 7;
    pc::Time installed = tm.machine.Now();
    InstallFigureTimer();
    EXPECT_EQ(pc::GetIntVec(8), HandoverTimerHandlerAddress);
    // Counted after the install, so the loops below end on the first and the second interrupt that
    // follow it.
    uint64_t ticks = tm.machine.pit.Interrupts();
    while (tm.machine.pit.Interrupts() == ticks) pc::Pause();
    pc::Time handover = tm.machine.Now();
    // First tick: the vector moves on; no pose step, TickFlag untouched.
    EXPECT_EQ(pc::GetIntVec(8), FigureTimerHandlerAddress);
    EXPECT_EQ(TickFlag, 7);
    EXPECT_EQ(KeyframeTicks, 0);
    while (tm.machine.pit.Interrupts() == ticks + 1) pc::Pause();
    EXPECT_EQ(TickFlag, 1);
    EXPECT_EQ(KeyframeTicks, 1);
    // The install's control word restarts the timer: the handover comes one
    // show tick after it (and the three port writes), the first figure tick
    // one show tick after the handover.
    const double tick = 22449.0 / pc::Pit::kInputHz;
    EXPECT_NEAR(pc::TimeToSeconds(handover - installed), tick, 5e-6);
    EXPECT_NEAR(pc::TimeToSeconds(tm.machine.Now() - handover), tick, 5e-6);
    RestoreTimer();
  });
}

TEST(TimerTick, FigureHandlerBlacksDacEntryZeroFirstAndAcknowledgesLast) {
  TestMachine tm;
  tm.Run([&] {
    InitShowModules();
    tm.RecordPorts();
    FigureTimerHandler();
    Writes w = tm.Writes();
    // Four DAC writes and the acknowledgement: with fewer than five, the last write could be one
    // of the four.
    ASSERT_GE(w.size(), 5u);
    EXPECT_EQ(Writes(w.begin(), w.begin() + 4),
              (Writes{{0x3C8, 0}, {0x3C9, 0}, {0x3C9, 0}, {0x3C9, 0}}));
    EXPECT_EQ(w.back(), (std::pair<uint16_t, uint16_t>{0x20, 0x20}));
  });
}

TEST(TimerTick, KeyframeRecordsLast16TicksButTheFirstOnly15) {
  TestMachine tm;
  tm.Run([&] {
    InitShowModules();
    std::vector<int> ticksOfIndex(100, 0);
    // The index is read after the handler, so a tick that moves it on counts for the new record.
    // Record 0 gets ticks 1 to 15, record 1 ticks 16 to 31, and record 94 starts at 16 * 94 =
    // 1504.
    for (int tick = 1; tick <= 1504; ++tick) {
      FigureTimerHandler();
      ++ticksOfIndex[KeyframeIndex];
      if (tick == 1503) {
        EXPECT_EQ(KeyframeIndex, 93);
      }
    }
    EXPECT_EQ(KeyframeIndex, 94);  // on tick 1504
    EXPECT_EQ(ticksOfIndex[0], 15);
    // Record 94 is left out because the loop ends on its first tick.
    for (int k = 1; k < 94; ++k) EXPECT_EQ(ticksOfIndex[k], 16) << k;
  });
}

TEST(TimerTick, AFatalErrorGivesBackTheTimerAndTheDivideVector) {
  TestMachine tm;
  pc::FarPtr systemTimer = tm.machine.cpu.Vector(8);
  pc::FarPtr systemDivide = tm.machine.cpu.Vector(0);
  int status = tm.Run([&] {
    InitShowModules();
    // Read before the show's handler goes in; afterwards the vector would hold that handler and
    // the system's address would be lost.
    SavedDivideVector = pc::GetIntVec(0);
    pc::SetIntVec(0, DivideErrorHandlerAddress);
    InstallFigureTimer();
    for (int i = 0; i < 10; ++i) pc::Pause();
    pc::RunError(100, "BlockRead(anifi)");
  });
  EXPECT_EQ(status, 100);
  EXPECT_EQ(tm.machine.cpu.Vector(8), systemTimer);
  EXPECT_EQ(tm.machine.cpu.Vector(0), systemDivide);
  EXPECT_EQ(tm.machine.pit.NextDivisor(), 65536u);
  EXPECT_EQ(tm.out.lines.back(), "Runtime error 100 at BlockRead(anifi).");
}

TEST(TimerTick, ADivideFaultReachesTheShowsHandlerAndTheProgramGoesOn) {
  TestMachine tm;
  int status = tm.Run([&] {
    InitShowModules();
    SavedDivideVector = pc::GetIntVec(0);
    pc::SetIntVec(0, DivideErrorHandlerAddress);
    tm.RecordPorts();
    EXPECT_EQ(pc::Divide<int32_t>(5, 0), 0);
    EXPECT_EQ(pc::Divide<int32_t>(int64_t{1} << 40, 3), 0);  // the quotient does not fit
    EXPECT_EQ(pc::Divide<int32_t>(-7, 2), -3);               // truncated toward zero
    // One acknowledgement for each of the two faults; the division of -7 by 2 raises none. 2^40 /
    // 3 is about 366 thousand million, far beyond 32 bits, so it faults just as the zero divisor
    // does.
    EXPECT_EQ(tm.Writes(), (Writes{{0x20, 0x20}, {0x20, 0x20}}));
    pc::SetIntVec(0, SavedDivideVector);
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
