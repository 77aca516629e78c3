// Bus time: port accesses and video memory take the time of their bus
// cycles, exactly and without drift; a block store lets retraces and timer
// interrupts come between its bytes; conventional memory and an instant bus
// take none.
#include <gtest/gtest.h>

#include <vector>

#include "pc/Bios.h"
#include "support/TestMachine.h"

namespace {

using test::TestMachine;

// 1,000,000,000,000 / (3125 * 1024) = 312,500 ps a byte, exactly.
constexpr uint32_t kEvenKbps = 3125;
constexpr pc::Time kEvenByte = 312'500;

pc::MachineSettings Bus(uint32_t videoKbps, uint32_t portNs) {
  pc::MachineSettings s;
  s.videoKbps = videoKbps;
  s.portNs = portNs;
  return s;
}

void SetMode(pc::Machine& m, uint8_t mode) {
  pc::Regs r;
  r.ax = mode;
  m.cpu.Int(0x10, r);
}

TEST(BusTime, PortAccessesTakeOneCycleEachAndWordsToByteDevicesTwo) {
  struct Case {
    const char* what;
    std::function<void(pc::Machine&)> access;
    int cycles;
  };
  const Case cases[] = {
      {"byte write", [](pc::Machine& m) { m.io.Out8(0x3C8, 1); }, 1},
      {"byte read", [](pc::Machine& m) { m.io.In8(0x3DA); }, 1},
      {"undecoded port", [](pc::Machine& m) { m.io.In8(0x2F8); }, 1},
      {"word to the card's 16-bit data port", [](pc::Machine& m) { m.io.Out16(0x324, 0x1234); }, 1},
      {"word to the 8-bit sequencer", [](pc::Machine& m) { m.io.Out16(0x3C4, 0x0F02); }, 2},
      {"word read from an 8-bit port", [](pc::Machine& m) { m.io.In16(0x3C4); }, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (uint32_t ns : {1000u, 1u, 5000u}) {
      TestMachine tm(Bus(8192, ns));
      pc::Time before = tm.machine.Now();
      c.access(tm.machine);
      EXPECT_EQ(tm.machine.Now() - before, pc::Time{c.cycles} * ns * 1000);
    }
    pc::MachineSettings instant;
    instant.instantBus = true;
    TestMachine tm(instant);
    c.access(tm.machine);
    EXPECT_EQ(tm.machine.Now(), 0);
  }
}

TEST(BusTime, VideoBytesTakeTheirTimeHoweverTheyAreCutIntoPieces) {
  // 8 MB/s leaves a fraction of a picosecond per byte; it is carried, so a
  // million bytes take the time of a million bytes, one by one or in blocks.
  const pc::Time million = pc::CountToTime(1'000'000, 8192 * 1024);
  std::vector<uint8_t> block(1000, 7);
  for (int pieces : {1, 1000, 1'000'000}) {
    TestMachine tm;
    pc::Machine& m = tm.machine;
    m.cpu.Cli();  // no BIOS tick with its own port cycle
    SetMode(m, 0x13);
    pc::Time start = m.Now();
    uint32_t each = 1'000'000 / pieces;
    for (int i = 0; i < pieces; ++i) {
      if (each == 1) m.mem.Write8(0xA0000 + (i & 0xFFFF), 7);
      else
        for (uint32_t done = 0; done < each; done += 1000) m.mem.WriteBlock(0xA0000, block.data(), 1000);
    }
    EXPECT_NEAR(static_cast<double>(m.Now() - start), static_cast<double>(million), 1.0) << pieces;
  }
  // Conventional memory is the processor's own.
  TestMachine tm;
  pc::Time before = tm.machine.Now();
  tm.machine.mem.WriteBlock(0x20000, block.data(), 1000);
  tm.machine.mem.Fill(0x30000, 0, 60000);
  EXPECT_EQ(tm.machine.Now(), before);
}

// Records the frames' pictures, and the video memory a timer handler sees.
struct Watcher : pc::MachineOutputs {
  void OnFrame(pc::Machine& m, const pc::VideoFrame& f) override {
    const uint8_t* px = m.vga.FramePixels();
    frames.emplace_back(f.time, std::vector<uint8_t>(px, px + 64000));
  }
  std::vector<std::pair<pc::Time, std::vector<uint8_t>>> frames;
};

// Bytes of a block started at `start` whose bus cycles begin before `event`.
size_t StartedBefore(pc::Time start, pc::Time event) {
  return static_cast<size_t>((event - start + kEvenByte - 1) / kEvenByte);
}

TEST(BusTime, AFrameInTheMiddleOfABlockStoreShowsTheBytesStoredBeforeIt) {
  TestMachine tm(Bus(kEvenKbps, 1000));
  pc::Machine& m = tm.machine;
  Watcher w;
  m.SetOutputs(&w);
  m.cpu.Cli();  // no BIOS tick with its own port cycle
  SetMode(m, 0x13);
  while (!(m.io.In8(0x3DA) & 8)) m.Pause();  // a retrace begins; its end hands out a frame
  std::vector<uint8_t> image(64000, 9);
  w.frames.clear();
  pc::Time start = m.Now();
  m.mem.WriteBlock(0xA0000, image.data(), 64000);  // 20 ms: across the frame and the next
  EXPECT_EQ(m.Now() - start, 64000 * kEvenByte);
  ASSERT_GE(w.frames.size(), 2u);
  for (const auto& [time, px] : w.frames) {
    size_t stored = StartedBefore(start, time);
    ASSERT_LT(stored, 64000u);
    EXPECT_EQ(std::count(px.begin(), px.begin() + static_cast<ptrdiff_t>(stored), 9), static_cast<ptrdiff_t>(stored));
    EXPECT_EQ(std::count(px.begin() + static_cast<ptrdiff_t>(stored), px.end(), 0),
              static_cast<ptrdiff_t>(64000 - stored));
  }
}

TEST(BusTime, ATimerInterruptComesBetweenTheBytesOfABlockAndIsNeverNested) {
  TestMachine tm(Bus(kEvenKbps, 1000));
  pc::Machine& m = tm.machine;
  SetMode(m, 0x13);
  int depth = 0, maxDepth = 0;
  std::vector<pc::Time> entered;
  std::vector<size_t> seen;  // bytes of the block in video memory at each entry
  pc::FarPtr handler = m.cpu.AddRoutine(pc::DosKernel::kProgramCodeSeg, [&](pc::Regs&) {
    maxDepth = std::max(maxDepth, ++depth);
    entered.push_back(m.Now());
    size_t n = 0;
    while (n < 64000 && m.vga.Plane(static_cast<int>(n & 3), static_cast<uint16_t>(n & ~3u)) == 9) ++n;
    seen.push_back(n);
    m.io.Out8(0x20, 0x20);
    // The first time 1,500 port accesses: 1.5 ms, longer than the timer's
    // period of 0.84 ms. (Every time would starve the main line, as on the
    // machine.)
    if (entered.size() == 1)
      for (int i = 0; i < 1500; ++i) m.io.In8(0x3DA);
    --depth;
  });
  m.cpu.SetVector(8, handler);
  m.io.Out8(0x43, 0x36);
  m.io.Out8(0x40, 1000 & 0xFF);
  // The count is complete with this write, at the start of its cycle, and
  // is loaded at the next edge of the timer's clock.
  const int64_t loaded = (static_cast<pc::Int128>(m.Now()) * pc::Pit::kInputHz + pc::kPicosPerSecond - 1) /
                         pc::kPicosPerSecond;
  m.io.Out8(0x40, 1000 >> 8);
  std::vector<uint8_t> image(64000, 9);
  pc::Time start = m.Now();
  m.mem.WriteBlock(0xA0000, image.data(), 64000);
  EXPECT_EQ(maxDepth, 1);
  ASSERT_GE(entered.size(), 3u);
  // The first tick comes in the middle of the block; the handler runs when
  // the byte under way is stored and sees exactly the bytes before it.
  pc::Time tick = pc::CountToTime(loaded + 1000, pc::Pit::kInputHz);
  size_t before = StartedBefore(start, tick);
  EXPECT_EQ(seen[0], before);
  EXPECT_EQ(entered[0], start + static_cast<pc::Time>(before) * kEvenByte);
  // The handler outlasts the period: the next tick waits until it has
  // returned, and then comes at once, never inside it.
  EXPECT_EQ(entered[1], entered[0] + 1501 * pc::Time{1'000'000});
  // The block's own time and every handler's port cycles, one after another.
  const auto handlers = static_cast<pc::Time>(entered.size());
  EXPECT_EQ(m.Now() - start, 64000 * kEvenByte + (1500 + handlers) * pc::Time{1'000'000});
}

}  // namespace
