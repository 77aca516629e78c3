// The show's side of extended memory: finding the driver, calling it through
// XmsRegs, and moving words with the move record.
#include <gtest/gtest.h>

#include "support/FigureMachine.h"

namespace {

using figuretest::FigureMachine;

TEST(XmsStore, FindsNoDriverWhereNoneAnswers) {
  FigureMachine f;
  f.settings.xmsPresent = false;
  ASSERT_EQ(f.Run([] {
    EXPECT_FALSE(XmsDetect());
    XmsCall(0x08, XmsRegs);  // refused, no jump into nowhere
    EXPECT_EQ(XmsRegs.ax, 0);
    EXPECT_EQ(XmsRegs.bx & 0xFF, 0x80);
  }), 0);
}

TEST(XmsStore, QueriesAllocatesAndSeesARefusal) {
  FigureMachine f;
  f.settings.xms.totalKb = 500;
  f.settings.xms.largestKb = 300;
  ASSERT_EQ(f.Run([] {
    ASSERT_TRUE(XmsDetect());
    XmsCall(0x08, XmsRegs);
    EXPECT_EQ(XmsRegs.dx, 500);  // the total, which the start-up compares
    EXPECT_EQ(XmsRegs.ax, 300);  // the largest block
    XmsRegs.dx = 260;
    XmsCall(0x09, XmsRegs);
    EXPECT_EQ(XmsRegs.ax, 1);
    XmsRegs.dx = 260;
    XmsCall(0x09, XmsRegs);  // 40 KB and 200 KB are left, in two pieces
    EXPECT_EQ(XmsRegs.ax, 0);
    EXPECT_EQ(XmsRegs.bx & 0xFF, pc::XmsDriver::kOutOfMemory);
  }), 0);
}

TEST(XmsStore, MovesWordsToTheBlockAndBackByFarPointer) {
  FigureMachine f;
  std::vector<uint8_t> block;  // as the program left it, before its exit frees it
  ASSERT_EQ(f.Run([&] {
    figuretest::TakeXmsBlock();
    pc::FarPtr from = pc::StaticData(8);
    pc::FarPtr to = pc::StaticData(8);
    pc::Poke32(from, 0x44332211);
    pc::Poke32(from + 4, 0x88776655);
    XmsMove(0, from.Packed(), XmsHandle, 1000, 3);
    EXPECT_EQ(XmsRegs.ax, 1);
    // DS:SI pointed at the record, which held the length in bytes.
    EXPECT_EQ(pc::Peek32(pc::FarPtr{XmsRegs.si, XmsRegs.ds}), 6u);
    XmsMove(XmsHandle, 1000, 0, to.Packed(), 3);
    EXPECT_EQ(pc::Peek32(to), 0x44332211u);
    EXPECT_EQ(pc::Peek32(to + 4), 0x00006655u);
    block = *pc::Current().xms->Block(XmsHandle);
  }), 0);
  EXPECT_EQ(block[1000], 0x11);
  EXPECT_EQ(block[1005], 0x66);
  EXPECT_EQ(block[1006], 0x00);
}

}  // namespace
