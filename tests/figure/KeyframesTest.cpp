/*
 * Checks how the base pose and the keyframes are loaded and how the timer handler turns them into
 * motion. LoadKeyframes puts the records of anifi into the extended memory block, FetchPoseStep
 * copies one of them to PoseStep, and StepPose subtracts it from FigurePose. The block has to be
 * taken before the keyframes are loaded, and a step fetched before the first tick. Everything runs
 * inside FigureMachine's Run, whose result is the program's exit status.
 */
#include <gtest/gtest.h>

#include "support/FigureMachine.h"

namespace {

using figuretest::FigureMachine;

// The step in force lies in the machine's memory, not in a variable of the program, so it is read
// through Peek32.
int32_t PoseStepWord(int i) { return static_cast<int32_t>(pc::Peek32(PoseStep + static_cast<uint32_t>(4 * i))); }

TEST(Keyframes, LoadIntoTheBlockAtTheirOffsetsAndGiveTheBufferBack) {
  FigureMachine f;
  f.files->Add("anifi", figuretest::KeyframeFile([](int k, int i) { return k * 1000 + i; }));
  uint32_t heapBefore = 0, heapAfter = 0;
  std::vector<uint8_t> block;  // as the program left it, before its exit frees it
  ASSERT_EQ(f.Run([&] {
    figuretest::TakeXmsBlock();
    // Measured after the block is taken, so that the difference is what LoadKeyframes alone leaves
    // allocated.
    heapBefore = pc::Current().dos.HeapFreeBytes();
    LoadKeyframes();
    heapAfter = pc::Current().dos.HeapFreeBytes();
    block = *pc::Current().xms->Block(XmsHandle);
  }), 0);
  EXPECT_EQ(heapAfter, heapBefore);
  auto word = [&](uint32_t at) {
    return static_cast<int32_t>(block[at] | block[at + 1] << 8 | block[at + 2] << 16 | uint32_t{block[at + 3]} << 24);
  };
  // A record is 543 words of 4 bytes, 2172 bytes, so word 542 is its last. Checking both ends of a
  // record shows a shift by even one word.
  for (int k : {0, 19, 20, 37, 119}) {
    EXPECT_EQ(word(uint32_t(k) * 2172), k * 1000) << "record " << k;
    EXPECT_EQ(word(uint32_t(k) * 2172 + 4 * 542), k * 1000 + 542) << "record " << k;
  }
  // The 120 records end at byte 260,640; the block beyond them stays untouched.
  EXPECT_EQ(word(120 * 2172), 0);
}

TEST(Keyframes, AShortOrMissingFileEndsTheShow) {
  struct Case {
    const char* what;
    size_t poseBytes, keyframeBytes;
    int status;
    const char* line;
  } cases[] = {
      {"short base pose", 2171, 260640, 100, "Runtime error 100 at BlockRead(orgman)."},
      {"short keyframes", 2172, 260639, 100, "Runtime error 100 at BlockRead(anifi)."},
      {"no base pose", 0, 260640, 2, "Runtime error 2 at Reset(orgman)."},
      {"no keyframes", 2172, 0, 2, "Runtime error 2 at Reset(anifi)."},
  };
  for (const Case& c : cases) {
    FigureMachine f;
    // A size of 0 leaves the file out altogether, so the show fails on opening it and not on
    // reading it. The pose is loaded first, so the keyframe cases need a whole orgman to get as
    // far as anifi.
    if (c.poseBytes) f.files->Add("orgman", std::vector<uint8_t>(c.poseBytes, 1));
    if (c.keyframeBytes) f.files->Add("anifi", std::vector<uint8_t>(c.keyframeBytes, 1));
    int status = f.Run([] {
      figuretest::TakeXmsBlock();
      LoadBasePose();
      LoadKeyframes();
    });
    EXPECT_EQ(status, c.status) << c.what;
    EXPECT_EQ(f.LastLine(), c.line) << c.what;
  }
}

TEST(Pose, ResetCopiesUpToTheMarkerAndTheStepWraps) {
  FigureMachine f;
  f.files->Add("orgman", figuretest::PoseFile({1, 2, 3, 4, INT32_MIN + 1, 6}));
  ASSERT_EQ(f.Run([] {
    LoadBasePose();
    // The 7s show which slots ResetPose and StepPose write and which they leave.
    std::fill(std::begin(FigurePose), std::end(FigurePose), 7);
    ResetPose();
    EXPECT_EQ(FigurePose[0], 1);
    EXPECT_EQ(FigurePose[5], 6);
    EXPECT_EQ(FigurePose[6], PoseEndMarker);
    EXPECT_EQ(FigurePose[7], 7);  // after the marker: left as it was
    // The steps run 1, 2, 3 and over again: slot 0 loses 1, slot 4 loses 2 and slot 542 loses 3.
    for (int i = 0; i < PoseWords; ++i) pc::Poke32(PoseStep + uint32_t(4 * i), uint32_t(i % 3 + 1));
    StepPose();
    EXPECT_EQ(FigurePose[0], 0);
    EXPECT_EQ(FigurePose[4], INT32_MAX);  // INT32_MIN + 1 - 2 wraps
    EXPECT_EQ(FigurePose[542], 7 - 3);    // every slot of the record is stepped
    EXPECT_EQ(FigurePose[543], 7);        // and no further
  }), 0);
}

TEST(Pose, ABasePoseWithoutAMarkerIsCopiedNoFurtherThanItsWords) {
  FigureMachine f;
  // Every word reads 11111111h, so no marker stops the copy and the record's length has to.
  // PreparePose leaves the marker in slot 543, right behind the last word.
  f.files->Add("orgman", std::vector<uint8_t>(2172, 0x11));
  ASSERT_EQ(f.Run([] {
    figuretest::TakeXmsBlock();
    LoadBasePose();
    PreparePose();
    EXPECT_EQ(FigurePose[542], 0x11111111);
    EXPECT_EQ(FigurePose[543], PoseEndMarker);
  }), 0);
}

// Record k moves every slot by k + 1 per tick, so each tick shows which
// record it applied.
TEST(Keyframes, RecordZeroLastsFifteenTicksAndTheOthersSixteen) {
  FigureMachine f;
  f.files->Add("orgman", figuretest::PoseFile({0, 0, 0}));
  f.files->Add("anifi", figuretest::KeyframeFile([](int k, int) { return k + 1; }));
  ASSERT_EQ(f.Run([] {
    figuretest::TakeXmsBlock();
    LoadKeyframes();
    LoadBasePose();
    PreparePose();
    KeyframeIndex = 0;
    KeyframeTicks = 0;
    // Record 0 must be in place before the first tick, since the handler fetches only when the
    // index moves on.
    FetchPoseStep(0);
    int firstAt94 = 0;
    for (int tick = 1; tick <= 1600; ++tick) {
      int32_t before = FigurePose[1];
      FigureTimerHandler();
      // The slot falls by k + 1 on a tick, so the drop less one is the record's number. On tick 16
      // the drop is 2: record 1 already applies, which leaves record 0 only 15 ticks.
      int applied = before - FigurePose[1] - 1;
      int want = tick < 16 ? 0 : tick / 16;  // fetched and applied on the same tick
      ASSERT_EQ(applied, want) << "tick " << tick;
      ASSERT_EQ(KeyframeIndex, want) << "tick " << tick;
      if (KeyframeIndex == 94 && firstAt94 == 0) firstAt94 = tick;
    }
    // 94 x 16 = 1,504 ticks.
    EXPECT_EQ(firstAt94, 1504);
  }), 0);
}

TEST(Keyframes, ARefusedFetchLeavesTheRecordInForce) {
  FigureMachine f;
  f.files->Add("anifi", figuretest::KeyframeFile([](int k, int) { return k + 1; }));
  ASSERT_EQ(f.Run([] {
    figuretest::TakeXmsBlock();
    LoadKeyframes();
    FetchPoseStep(119);
    EXPECT_EQ(PoseStepWord(0), 120);
    // Record 121 would still end inside the block, at 264,984; 122 is the first that runs past it,
    // to 267,156.
    FetchPoseStep(122);  // 122 x 2172 + 2172 is past the block's 266,240 bytes
    EXPECT_EQ(XmsRegs.ax, 0);
    EXPECT_EQ(PoseStepWord(0), 120);
    // The last slot is checked too, as a copy broken off halfway would leave a mixed record.
    EXPECT_EQ(PoseStepWord(542), 120);
  }), 0);
}

}  // namespace
