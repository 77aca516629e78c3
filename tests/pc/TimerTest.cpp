// The virtual clock, the timer chip and the interrupt controller.
#include <gtest/gtest.h>

#include "pc/Bios.h"
#include "support/TestMachine.h"

namespace {

using test::TestMachine;

// Counts interrupts on vector 8 and their times.
struct TickCounter {
  explicit TickCounter(pc::Machine& m, bool sendEoi = true) {
    pc::FarPtr p = m.cpu.AddRoutine(pc::DosKernel::kProgramCodeSeg,
                                [this, &m, sendEoi](pc::Regs&) {
                                  times.push_back(m.Now());
                                  if (sendEoi) m.io.Out8(0x20, 0x20);
                                });
    m.cpu.SetVector(8, p);
  }
  std::vector<pc::Time> times;
};

void Program(pc::Machine& m, uint16_t divisor) {
  m.io.Out8(0x43, 0x36);
  m.io.Out8(0x40, static_cast<uint8_t>(divisor));
  m.io.Out8(0x40, static_cast<uint8_t>(divisor >> 8));
}

void WriteCount(pc::Machine& m, uint16_t divisor) {
  m.io.Out8(0x40, static_cast<uint8_t>(divisor));
  m.io.Out8(0x40, static_cast<uint8_t>(divisor >> 8));
}

void RunUntil(pc::Machine& m, pc::Time t) {
  while (m.Now() < t) m.Pause();
}

// The input clock's edge at or after `t`, in clocks since power-on.
int64_t NextEdge(pc::Time t) {
  return static_cast<int64_t>((static_cast<pc::Int128>(t) * pc::Pit::kInputHz + pc::kPicosPerSecond - 1) /
                              pc::kPicosPerSecond);
}

pc::MachineSettings Instant() {
  pc::MachineSettings s;
  s.instantBus = true;
  return s;
}

TEST(Pit, AControlWordStopsTheChannelUntilItsCountAndThenRestartsIt) {
  TestMachine tm(Instant());
  pc::Machine& m = tm.machine;
  TickCounter ticks(m);
  // In the middle of the power-on period of 65536 clocks (55 ms).
  RunUntil(m, pc::kPicosPerSecond / 100);
  m.io.Out8(0x43, 0x36);
  RunUntil(m, pc::kPicosPerSecond / 10);
  EXPECT_TRUE(ticks.times.empty()) << "no period ends while the count is awaited";
  pc::Time loaded = m.Now();
  WriteCount(m, 22449);
  RunUntil(m, pc::kPicosPerSecond * 600);
  ASSERT_GT(ticks.times.size(), 30000u);
  // Period n (from 0) of the new count ends (n + 1) * 22449 clocks after the
  // edge that loaded it: computed from the count, without drift.
  const int64_t start = NextEdge(loaded);
  for (size_t n : {size_t{0}, size_t{1}, size_t{1000}, ticks.times.size() - 1}) {
    EXPECT_EQ(ticks.times[n], pc::CountToTime(start + static_cast<int64_t>(n + 1) * 22449, pc::Pit::kInputHz))
        << n;
  }
  EXPECT_NEAR(static_cast<double>(ticks.times.size() - 1) / 599.9, 1193182.0 / 22449, 0.01);
}

TEST(Pit, ACountWithoutAControlWordWaitsForTheEndOfThePeriod) {
  TestMachine tm(Instant());
  pc::Machine& m = tm.machine;
  TickCounter ticks(m);
  Program(m, 22449);
  const int64_t start = NextEdge(0);
  RunUntil(m, pc::kPicosPerSecond / 100);  // 10 ms into the first period of 18.8 ms
  WriteCount(m, 1000);
  EXPECT_EQ(m.pit.Divisor(), 22449u);
  EXPECT_EQ(m.pit.NextDivisor(), 1000u);
  RunUntil(m, pc::kPicosPerSecond / 20);
  ASSERT_GE(ticks.times.size(), 3u);
  EXPECT_EQ(ticks.times[0], pc::CountToTime(start + 22449, pc::Pit::kInputHz));
  EXPECT_EQ(ticks.times[1], pc::CountToTime(start + 22449 + 1000, pc::Pit::kInputHz));
  EXPECT_EQ(ticks.times[2], pc::CountToTime(start + 22449 + 2000, pc::Pit::kInputHz));
}

TEST(Pit, DivisorZeroCountsAs65536) {
  TestMachine tm(Instant());
  pc::Machine& m = tm.machine;
  TickCounter ticks(m);
  Program(m, 0);
  RunUntil(m, pc::kPicosPerSecond);
  ASSERT_GE(ticks.times.size(), 3u);
  EXPECT_EQ(ticks.times[2] - ticks.times[1],
            pc::CountToTime(3 * 65536, pc::Pit::kInputHz) - pc::CountToTime(2 * 65536, pc::Pit::kInputHz));
  EXPECT_EQ(m.pit.Divisor(), 65536u);
}

TEST(Pic, NoSecondTimerInterruptBeforeEndOfInterrupt) {
  TestMachine tm;
  pc::Machine& m = tm.machine;
  TickCounter ticks(m, /*sendEoi=*/false);
  Program(m, 1000);
  RunUntil(m, pc::kPicosPerSecond / 10);
  EXPECT_EQ(ticks.times.size(), 1u);  // the line stays in service
  m.io.Out8(0x20, 0x20);
  m.Pause();
  EXPECT_EQ(ticks.times.size(), 2u);  // the request latched meanwhile comes at once
}

TEST(Cpu, InterruptsAreHeldWhileDisabledAndDeliveredOnSti) {
  TestMachine tm;
  pc::Machine& m = tm.machine;
  TickCounter ticks(m);
  m.cpu.Cli();
  RunUntil(m, pc::kPicosPerSecond / 5);  // several timer periods pass
  EXPECT_TRUE(ticks.times.empty());
  pc::Time before = m.Now();
  m.cpu.Sti();
  ASSERT_EQ(ticks.times.size(), 1u);  // one request was held, delivered now
  EXPECT_EQ(ticks.times[0], before);
}

TEST(Cpu, HandlersAreNotNested) {
  TestMachine tm;
  pc::Machine& m = tm.machine;
  int depth = 0, maxDepth = 0, calls = 0;
  pc::FarPtr p = m.cpu.AddRoutine(pc::DosKernel::kProgramCodeSeg, [&](pc::Regs&) {
    ++depth, ++calls;
    maxDepth = std::max(maxDepth, depth);
    m.io.Out8(0x20, 0x20);
    // A handler that waits lets time pass, but no interrupt comes in between.
    // (One that always outlasts the period would starve the main line, as on
    // the real machine: this one waits only on its first calls.)
    if (calls <= 5)
      for (int i = 0; i < 20; ++i) m.Pause();
    EXPECT_FALSE(m.cpu.InterruptsEnabled());
    --depth;
  });
  m.cpu.SetVector(8, p);
  Program(m, 100);
  RunUntil(m, pc::kPicosPerSecond / 20);
  EXPECT_GT(calls, 1);
  EXPECT_EQ(maxDepth, 1);
}

TEST(Cpu, JumpToMissingCodeIsAMachineFault) {
  TestMachine tm;
  tm.machine.cpu.SetVector(8, pc::FarPtr{0x1234, 0x5678});
  EXPECT_THROW(RunUntil(tm.machine, pc::kPicosPerSecond), pc::MachineFault);
}

TEST(Bios, SystemTimerKeepsTheTimeOfDay) {
  pc::MachineSettings s;
  s.timeOfDaySeconds = 12 * 3600;
  TestMachine tm(s);
  uint32_t start = pc::BiosTicks(tm.machine.mem);
  EXPECT_EQ(start, static_cast<uint32_t>(int64_t{12 * 3600} * 1193182 / 65536));
  RunUntil(tm.machine, pc::kPicosPerSecond * 10);
  EXPECT_EQ(pc::BiosTicks(tm.machine.mem) - start, 182u);  // 18.2 a second
  int status = tm.Run([] {
    uint8_t h, mi, se, hu;
    pc::GetTime(h, mi, se, hu);
    EXPECT_EQ(h, 12);
    EXPECT_EQ(mi, 0);
    EXPECT_TRUE(se == 9 || se == 10) << int(se);  // the BIOS counts whole ticks
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
