// The whole show on machines and data it must cope with: a second or third
// tune that the player refuses or that lost its patterns or its song end,
// and the buses at their extremes. Each plays to its end, each scene lasts
// as long as it needs, and each gives the machine back as it found it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "pc/Machine.h"
#include "show/ShowSequence.h"
#include "support/RecordedShow.h"
#include "textscenes/TextScenes.h"

std::shared_ptr<pc::MemoryFiles> BuiltinDataSet();

namespace {

// The show's trace with its times, and what the text cursor held when the
// drum scene and the end scroller were over.
class ShowTrace : public host::Sink {
 public:
  bool Tracing() const override { return true; }
  void Trace(pc::Time t, const std::string& line) override {
    double s = pc::TimeToSeconds(t);
    if (line.rfind("scene ", 0) == 0 && !first.count(line)) first[line] = s;
    if (line.rfind("open data\\", 0) == 0 && !first.count(line)) first[line] = s;
    // The end scroller sets the cursor again only after its mark.
    if (line == "scene end scroller") drumTextDone = TextCursor.TextSource[TextCursor.TextIndex] == '$';
    if (line == "scene closing") endTextDone = TextCursor.TextIndex == 1000;
  }
  void Frame(const host::Picture& p) override {
    if (p.frame.time > 600 * pc::kPicosPerSecond) throw pc::HostStop{70, "the show did not end"};
  }
  double At(const std::string& line) const {
    auto it = first.find(line);
    return it == first.end() ? -1 : it->second;
  }
  std::map<std::string, double> first;  // the first time of each line
  bool drumTextDone = false;
  bool endTextDone = false;
};

struct Played {
  int status = -1;
  double end = 0;
  ShowTrace trace;
};

// Plays the show to its end, which gives the machine back whole.
void Play(Played& p, pc::MachineSettings settings, std::shared_ptr<pc::MemoryFiles> files) {
  auto trace = std::make_unique<ShowTrace>();
  ShowTrace& t = *trace;
  test::RecordedShow show(settings, std::move(files), std::move(trace));
  p.status = show.status;
  p.end = pc::TimeToSeconds(show.machine.Now());
  p.trace = t;
  test::ExpectGivenBack(show.record.Final(), true);
}

std::shared_ptr<pc::MemoryFiles> WithRefusedTune(const std::string& name) {
  auto files = std::make_shared<pc::MemoryFiles>(*BuiltinDataSet());
  std::vector<uint8_t> b = *files->Files().at(name);
  std::memcpy(&b[1080], "6CHN", 4);  // six channels: LoadTune refuses the file
  files->Add(name, b);
  return files;
}

// A tune as it lies in the show's data but with only its first `kept`
// patterns: the file goes on with the samples, as a file that lost part of
// its middle does.
std::shared_ptr<pc::MemoryFiles> WithPatternsLost(const std::string& name, size_t kept) {
  auto files = std::make_shared<pc::MemoryFiles>(*BuiltinDataSet());
  const std::vector<uint8_t>& b = *files->Files().at(name);
  size_t sampleBytes = 0;
  for (size_t i = 0; i < 31; ++i) sampleBytes += 2 * size_t{b[20 + 30 * i + 22] * 256u + b[20 + 30 * i + 23]};
  size_t patternBytes = std::memcmp(&b[1080], "8CHN", 4) == 0 ? 2048 : 1024;
  std::vector<uint8_t> damaged(b.begin(), b.begin() + static_cast<ptrdiff_t>(1084 + kept * patternBytes));
  damaged.insert(damaged.end(), b.end() - static_cast<ptrdiff_t>(sampleBytes), b.end());
  files->Add(name, damaged);
  return files;
}

std::shared_ptr<pc::MemoryFiles> WithoutPatterns(const std::string& name) {
  return WithPatternsLost(name, 0);
}

// A tune whose cells with `effect` (and `param`, unless any) say nothing: the
// song end F0Fh or the cue 8 lost, as a damaged byte loses them.
std::shared_ptr<pc::MemoryFiles> WithEffectLost(const std::string& name, uint8_t effect, int param) {
  auto files = std::make_shared<pc::MemoryFiles>(*BuiltinDataSet());
  std::vector<uint8_t> b = *files->Files().at(name);
  size_t patterns = 0;
  for (size_t i = 0; i < 128; ++i) patterns = std::max<size_t>(patterns, b[952 + i] + 1u);
  size_t patternBytes = std::memcmp(&b[1080], "8CHN", 4) == 0 ? 2048 : 1024;
  int lost = 0;
  for (size_t at = 1084; at < 1084 + patterns * patternBytes; at += 4) {
    if ((b[at + 2] & 0x0F) == effect && (param < 0 || b[at + 3] == param)) {
      b[at + 2] = static_cast<uint8_t>(b[at + 2] & 0xF0);
      b[at + 3] = 0;
      ++lost;
    }
  }
  EXPECT_GT(lost, 0) << name;
  files->Add(name, b);
  return files;
}

std::shared_ptr<pc::MemoryFiles> WithoutSongEnd(const std::string& name) {
  return WithEffectLost(name, 0xF, 0x0F);
}

// The drum scene waits for three cues and then the song's end; the end
// scroller only for the song's end. Without the tune, silent empty patterns
// bring them (a cue every 7.22 s, the end 86.7 s after the restart); without
// its patterns, the song's empty rows do (a cue every 64 rows, the end when
// the song has come round: diving's four positions, 28.9 s). The end scroller
// lasts from `scrollerAtLeast` to `scrollerAtMost` seconds.
void ExpectTheWaitsToEnd(std::shared_ptr<pc::MemoryFiles> (*damage)(const std::string&), double scrollerAtLeast,
                         double scrollerAtMost) {
  {
    SCOPED_TRACE("fondrik.mod");
    Played p;
    Play(p, {}, damage("fondrik.mod"));
    EXPECT_EQ(p.status, 0);
    const ShowTrace& t = p.trace;
    double pictures[] = {t.At("open data\\girl1.PDT"), t.At("open data\\girl2.PDT"),
                         t.At("open data\\girl3.PDT"), t.At("open data\\org1.txm")};
    for (int i = 0; i < 3; ++i) {
      // Fade in, held until a cue, dissolved: a pattern of the stand-in at most.
      EXPECT_GT(pictures[i + 1] - pictures[i], 2.0) << "picture " << i + 1;
      EXPECT_LT(pictures[i + 1] - pictures[i], 9.5) << "picture " << i + 1;
    }
    EXPECT_TRUE(t.drumTextDone) << "the story is typed to its end before the song end";
    double drum = t.At("scene end scroller") - t.At("scene drum");
    EXPECT_GT(drum, 50.0);
    EXPECT_LT(drum, 70.0);
  }
  {
    SCOPED_TRACE("diving.mod");
    Played p;
    Play(p, {}, damage("diving.mod"));
    EXPECT_EQ(p.status, 0);
    EXPECT_TRUE(p.trace.endTextDone) << "the end text is typed before the song end";
    double scroller = p.trace.At("scene closing") - p.trace.At("scene end scroller");
    EXPECT_GT(scroller, scrollerAtLeast);
    EXPECT_LT(scroller, scrollerAtMost);
  }
}

TEST(RefusedTune, TheScenesThatWaitForItGetTheirTimeAndTheShowEnds) {
  ExpectTheWaitsToEnd(WithRefusedTune, 80.0, 95.0);
}

TEST(TuneWithoutPatterns, TheScenesThatWaitForItGetTheirTimeAndTheShowEnds) {
  ExpectTheWaitsToEnd(WithoutPatterns, 25.0, 35.0);
  // The end tune without its last two patterns, the song's end among them:
  // the song ends when it comes round, its last two positions empty rows.
  Played p;
  Play(p, {}, WithPatternsLost("diving.mod", 2));
  EXPECT_EQ(p.status, 0);
  EXPECT_TRUE(p.trace.endTextDone);
  double scroller = p.trace.At("scene closing") - p.trace.At("scene end scroller");
  EXPECT_GT(scroller, 30.0);
  EXPECT_LT(scroller, 50.0);
}

// A tune that lost its song end plays round for ever: the song's end comes
// when it has come round, as long as the whole song plays (diving: 38.5 s,
// 32.9 s with its end).
TEST(TuneWithoutSongEnd, TheScenesThatWaitForItGetTheirTimeAndTheShowEnds) {
  ExpectTheWaitsToEnd(WithoutSongEnd, 33.0, 45.0);
}

// The instant machine has no bus time: the start-up lasts as long as its
// disk reads. The slowest buses allowed still play the show to its end.
TEST(BusSettings, TheShowPlaysThroughAtTheirExtremes) {
  Played instant, standard, slowest;
  pc::MachineSettings s;
  s.instantBus = true;
  Play(instant, s, BuiltinDataSet());
  Play(standard, {}, BuiltinDataSet());
  s = {};
  s.videoKbps = pc::kSlowestVideoKbps;
  s.portNs = pc::kSlowestPortNs;
  Play(slowest, s, BuiltinDataSet());
  for (Played* p : {&instant, &standard, &slowest}) EXPECT_EQ(p->status, 0);
  // The start-up reads 210,118 + 260,640 + 2,172 bytes at 1 MB/s, and
  // the upload of the first tune's samples takes no time on the instant bus.
  double startUp = instant.trace.At("scene intro");
  EXPECT_NEAR(startUp, (210118.0 + 260640 + 2172) / (1024 * 1024), 0.02);
  // Three port accesses per sample byte, about 0.2 MB of them, at 1 us.
  EXPECT_GT(standard.trace.At("scene intro") - startUp, 0.5);
  EXPECT_GT(slowest.trace.At("scene intro") - standard.trace.At("scene intro"), 2.0);
  EXPECT_LT(instant.end, standard.end);
  EXPECT_LT(standard.end, slowest.end);
  EXPECT_TRUE(slowest.trace.endTextDone);
}

}  // namespace
