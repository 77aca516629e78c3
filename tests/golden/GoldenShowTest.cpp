// The whole show, headless, against the hashes of every frame and every
// sample it produced when it was last looked at and listened to. Any change
// of what a viewer sees or hears changes them; a change of the data set or
// of the show that is meant must update them here.
#include <gtest/gtest.h>

#include <malloc.h>

#include "BuiltinDataSet.h"
#include "host/Hashes.h"
#include "host/MachineState.h"
#include "host/Show.h"
#include "host/ShowRun.h"

#if defined(__SANITIZE_ADDRESS__)
#define TANZHAUS_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TANZHAUS_ADDRESS_SANITIZER 1
#endif
#endif

namespace {

// Last moved by the show's own data mended: samples without an offset, notes
// that end without a cut, a shorter end tune (164.36 s in all), a title whose
// fuel burns in flames and a margin around the drum scene's story.
constexpr uint64_t kFrameHash = 0xb46ee5c4b321d4e1ull;
constexpr uint64_t kAudioHash = 0xa5bad96829946440ull;
constexpr uint64_t kFrames = 11431;

host::ShowResult Play(int32_t timeOfDay) {
  host::Options o;
  o.headless = true;
  o.timeOfDay = timeOfDay;
  return host::RunShow(o, BuiltinDataSet(), nullptr);
}

TEST(GoldenShow, HashesOfEveryFrameAndSample) {
  host::ShowResult r = Play(12 * 3600);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.frames, kFrames);
  EXPECT_EQ(r.frameHash, kFrameHash) << std::hex << r.frameHash;
  EXPECT_EQ(r.audioHash, kAudioHash) << std::hex << r.audioHash;
  EXPECT_GT(r.showSeconds, 150.0);
  EXPECT_LT(r.showSeconds, 240.0);
}

TEST(GoldenShow, AnotherTimeOfDayChangesTheColoursButNotTheSound) {
  host::ShowResult r = Play(13 * 3600 + 30 * 60);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.frameHash, kFrameHash);
  EXPECT_EQ(r.audioHash, kAudioHash);
}

// Looking inside changes nothing: the machine's state gathered at every
// frame, and written as a document now and then, leaves the hashes as they are.
class LookEveryFrame final : public host::Sink {
 public:
  LookEveryFrame(pc::Machine& m, const host::StateWatch& watch) : m_(m), watch_(watch) {}
  void Frame(const host::Picture&) override {
    host::GatherState(m_, watch_, state_);
    if (++frames_ % 97 == 0) documents += !host::StateJson(state_).empty();
  }
  int documents = 0;

 private:
  pc::Machine& m_;
  const host::StateWatch& watch_;
  host::MachineState state_;
  int frames_ = 0;
};

TEST(GoldenShow, TheMachinesStateTakenEveryFrameChangesNothing) {
  host::Options o;
  o.timeOfDay = 12 * 3600;
  pc::Machine m(host::MachineSettingsOf(o), BuiltinDataSet());
  host::Fanout outputs(0, true);
  host::HashSink& hashes = outputs.Add(std::make_unique<host::HashSink>(true));
  host::StateWatch& watch = outputs.Add(std::make_unique<host::StateWatch>());
  LookEveryFrame& look = outputs.Add(std::make_unique<LookEveryFrame>(m, watch));
  m.SetOutputs(&outputs);
  EXPECT_EQ(host::PlayShow(m, [&] { outputs.End(m); }), 0);
  EXPECT_TRUE(outputs.Finish().empty());
  EXPECT_EQ(outputs.Frames(), kFrames);
  EXPECT_EQ(hashes.FrameHash(), kFrameHash) << std::hex << hashes.FrameHash();
  EXPECT_EQ(hashes.AudioHash(), kAudioHash) << std::hex << hashes.AudioHash();
  EXPECT_GT(look.documents, 100);
}

// Bytes the allocator has handed out and not had back: unlike resident
// memory, this does not move with how the allocator lays out its arenas.
size_t HeapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// Ten shows in one process: the same hashes each time, and no memory kept
// from one to the next. (Memory is not measured under the sanitizers, whose
// own bookkeeping grows.)
TEST(SoakShow, TenRunsInOneProcess) {
  std::vector<size_t> inUse;
  for (int i = 0; i < 10; ++i) {
    host::ShowResult r = Play(12 * 3600);
    ASSERT_EQ(r.frameHash, kFrameHash) << "run " << i;
    ASSERT_EQ(r.audioHash, kAudioHash) << "run " << i;
    inUse.push_back(HeapInUse());
  }
#if !defined(TANZHAUS_ADDRESS_SANITIZER)
  EXPECT_LE(inUse.back(), inUse[1] + 64 * 1024) << "memory in use grew from run 2 to run 10: "
                                                << inUse[1] << " -> " << inUse.back() << " bytes";
#endif
}

}  // namespace
