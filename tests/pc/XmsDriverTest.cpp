/*
 * Drives the extended memory driver of an emulated PC as a DOS program would: interrupt 2Fh yields
 * the entry point, and a far call there carries the function number in AH and returns results in
 * AX, DX and BL. The Xms fixture builds a machine for each test or case; its Allocate and Move go
 * through Call, which looks the entry point up afresh. The tests check detection, free memory,
 * handles and block moves, and compare refusals with the error codes of pc::XmsDriver.
 */
#include <gtest/gtest.h>

#include <vector>

#include "pc/Machine.h"

namespace {

struct Xms {
  // A largestKb of 0 leaves the memory in one piece: with 15360 and 0 the driver reports a largest
  // block of 15360.
  explicit Xms(uint32_t totalKb = 15360, uint32_t largestKb = 0, bool present = true) {
    pc::MachineSettings s;
    s.xmsPresent = present;
    s.xms.totalKb = totalKb;
    s.xms.largestKb = largestKb;
    m = std::make_unique<pc::Machine>(s, nullptr);
  }
  pc::Regs Multiplex(uint16_t ax) {
    pc::Regs r;
    r.ax = ax;
    m->cpu.Int(0x2F, r);
    return r;
  }
  // The entry point comes back in ES:BX, so BX is the offset and ES the segment. Function 09h
  // becomes AX = 0900h; the record, used by moves alone, travels in DS:SI.
  pc::Regs Call(uint8_t function, uint16_t dx = 0, pc::FarPtr record = {}) {
    pc::Regs e = Multiplex(0x4310);
    pc::Regs r;
    r.ax = static_cast<uint16_t>(function << 8);
    r.dx = dx;
    r.si = record.off;
    r.ds = record.seg;
    m->cpu.FarCall(pc::FarPtr{e.bx, e.es}, r);
    return r;
  }
  // A refusal is recorded but does not stop the test, which then goes on with whatever DX holds.
  uint16_t Allocate(uint16_t kb) {
    pc::Regs r = Call(0x09, kb);
    EXPECT_EQ(r.ax, 1);
    return r.dx;
  }
  // The move structure at 3000:0010, a segment:offset that is not its linear address.
  pc::Regs Move(uint32_t length, uint16_t sh, uint32_t so, uint16_t dh, uint32_t dofs) {
    // The fields lie at offsets 0, 4, 6, 10 and 12 with no padding, 16 bytes in all, so they are
    // written one by one. With handle 0 the offset field holds a packed segment:offset instead of
    // an offset into a block.
    pc::FarPtr rec{0x0010, 0x3000};
    m->mem.Write32(rec, length);
    m->mem.Write16(rec + 4, sh);
    m->mem.Write32(rec + 6, so);
    m->mem.Write16(rec + 10, dh);
    m->mem.Write32(rec + 12, dofs);
    return Call(0x0B, 0, rec);
  }
  std::unique_ptr<pc::Machine> m;
};

TEST(XmsDriver, AnswersTheMultiplexInterruptOnlyWhenPresent) {
  Xms with;
  EXPECT_EQ(with.Multiplex(0x4300).al(), 0x80);
  pc::Regs e = with.Multiplex(0x4310);
  EXPECT_TRUE(with.m->cpu.HasRoutine(pc::FarPtr{e.bx, e.es}));
  EXPECT_EQ(with.Multiplex(0x4301).ax, 0x4301);  // other subfunctions are not its own

  Xms without(15360, 0, false);
  // 4300h already has 0 in AL, so 0 here means that nobody answered.
  EXPECT_EQ(without.Multiplex(0x4300).al(), 0x00);
}

TEST(XmsDriver, ReportsTotalAndLargestAndAllocatesFromOneBlock) {
  struct Case {
    uint32_t total, largest;
    uint16_t wantLargest;
    bool allocates260;
  } cases[] = {
      {15360, 0, 15360, true},
      {260, 0, 260, true},
      {259, 0, 259, false},
      {1000, 200, 200, false},  // enough in total, but in pieces
      {1000, 260, 260, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.total << "/" << c.largest);
    Xms x(c.total, c.largest);
    pc::Regs q = x.Call(0x08);
    EXPECT_EQ(q.dx, c.total);
    EXPECT_EQ(q.ax, c.wantLargest);
    pc::Regs a = x.Call(0x09, 260);
    if (c.allocates260) {
      EXPECT_EQ(a.ax, 1);
      EXPECT_NE(a.dx, 0);
      EXPECT_EQ(x.Call(0x08).dx, c.total - 260);
    } else {
      EXPECT_EQ(a.ax, 0);
      EXPECT_EQ(a.bl(), pc::XmsDriver::kOutOfMemory);
      // A refused request must take nothing from the total: with 1000 KB in pieces of at most 200,
      // all 1000 stay free.
      EXPECT_EQ(x.Call(0x08).dx, c.total);
    }
  }
}

TEST(XmsDriver, FreeGivesTheBlockBackAndRefusesUnknownHandles) {
  Xms x(600);
  uint16_t a = x.Allocate(260);
  uint16_t b = x.Allocate(260);
  EXPECT_NE(a, b);
  // 600 - 260 - 260 leaves 80.
  EXPECT_EQ(x.Call(0x08).ax, 80);
  EXPECT_EQ(x.Call(0x0A, a).ax, 1);
  EXPECT_EQ(x.Call(0x0A, b).ax, 1);
  EXPECT_EQ(x.Call(0x08).ax, 600);  // the pieces join again
  pc::Regs again = x.Call(0x0A, a);
  EXPECT_EQ(again.ax, 0);
  EXPECT_EQ(again.bl(), pc::XmsDriver::kBadHandle);
  EXPECT_EQ(x.Call(0x0A, 0).bl(), pc::XmsDriver::kBadHandle);
}

TEST(XmsDriver, RunsOutOfHandles) {
  Xms x;
  // Blocks of 1 KB let the handles run out before the memory does.
  for (int i = 0; i < pc::XmsDriver::kHandleCount; ++i) x.Allocate(1);
  pc::Regs r = x.Call(0x09, 1);
  EXPECT_EQ(r.ax, 0);
  EXPECT_EQ(r.bl(), pc::XmsDriver::kOutOfHandles);
}

TEST(XmsDriver, MovesBetweenFarPointersAndBlocksBothWays) {
  Xms x;
  uint16_t h = x.Allocate(260);
  pc::FarPtr src{0x0123, 0x2000};  // linear 20123h
  for (uint32_t i = 0; i < 2172; ++i) x.m->mem.Write8(src.Linear() + i, static_cast<uint8_t>(i * 7));
  // The block's piece starts at 119 * 2172 = 258468 and ends at 260640, inside the 266240 bytes of
  // 260 KB.
  pc::Regs r = x.Move(2172, 0, src.Packed(), h, 119 * 2172);
  ASSERT_EQ(r.ax, 1);
  const std::vector<uint8_t>& block = *x.m->xms->Block(h);
  EXPECT_EQ(block[119 * 2172 + 5], 35);
  EXPECT_EQ(block[119 * 2172 + 2171], static_cast<uint8_t>(2171 * 7));

  pc::FarPtr dst{0x0002, 0x2400};
  ASSERT_EQ(x.Move(2172, h, 119 * 2172, 0, dst.Packed()).ax, 1);
  EXPECT_EQ(x.m->mem.Read8(dst.Linear() + 5), 35);
  EXPECT_EQ(x.m->mem.Read8(dst.Linear() + 2171), static_cast<uint8_t>(2171 * 7));
  // The byte just past the copy is still 0, so the move wrote no more than its length.
  EXPECT_EQ(x.m->mem.Read8(dst.Linear() + 2172), 0);

  // Overlapping ranges in one block move as a whole.
  ASSERT_EQ(x.Move(2172, h, 119 * 2172, h, 119 * 2172 + 2).ax, 1);
  // Byte 7 must get the old byte 5, which is 35. A plain ascending byte copy would have carried
  // byte 1 along through 3 and 5 and left 7 here.
  EXPECT_EQ(block[119 * 2172 + 7], 35);
}

TEST(XmsDriver, RefusesABadMoveAndChangesNothing) {
  Xms x;
  uint16_t h = x.Allocate(260);
  const uint32_t end = 260 * 1024;
  pc::FarPtr conv{0, 0x2000};
  // The last two cases start inside and end outside: 2172 bytes from end - 2170 run 2 too far, and
  // F000:FFF8 is linear FFFF8h, so 16 bytes reach 8 past the first megabyte. Handles 7 and 9 were
  // never handed out.
  struct Case {
    const char* what;
    uint32_t length;
    uint16_t sh;
    uint32_t so;
    uint16_t dh;
    uint32_t dofs;
    uint8_t error;
  } cases[] = {
      {"odd length", 3, 0, conv.Packed(), h, 0, pc::XmsDriver::kBadLength},
      {"unknown source", 2, 7, 0, h, 0, pc::XmsDriver::kBadSourceHandle},
      {"unknown destination", 2, 0, conv.Packed(), 9, 0, pc::XmsDriver::kBadDestHandle},
      {"source offset past the block", 2, h, end + 2, 0, conv.Packed(), pc::XmsDriver::kBadSourceOffset},
      {"destination offset past the block", 2, 0, conv.Packed(), h, end + 2, pc::XmsDriver::kBadDestOffset},
      {"runs off the block's end", 2172, 0, conv.Packed(), h, end - 2170, pc::XmsDriver::kBadLength},
      {"runs off the first megabyte", 16, 0, pc::FarPtr{0xFFF8, 0xF000}.Packed(), h, 0,
       pc::XmsDriver::kBadLength},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    x.m->mem.Fill(conv.Linear(), 0x5A, 4096);
    // This has to be a copy; a reference would compare the block with itself.
    std::vector<uint8_t> before = *x.m->xms->Block(h);
    pc::Regs r = x.Move(c.length, c.sh, c.so, c.dh, c.dofs);
    EXPECT_EQ(r.ax, 0);
    EXPECT_EQ(r.bl(), c.error);
    EXPECT_EQ(*x.m->xms->Block(h), before);
    EXPECT_EQ(x.m->mem.Read8(conv.Linear()), 0x5A);
  }
}

TEST(XmsDriver, RefusesFunctionsItDoesNotHave) {
  Xms x;
  pc::Regs r = x.Call(0x0C, 1);
  EXPECT_EQ(r.ax, 0);
  EXPECT_EQ(r.bl(), pc::XmsDriver::kNotImplemented);
}

}  // namespace
