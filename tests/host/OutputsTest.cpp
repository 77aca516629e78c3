// The show's outputs: what counts as a changed picture, how the fan-out
// hands the machine's outputs to the sinks, and files that cannot be written.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "BuiltinDataSet.h"
#include "host/Outputs.h"
#include "host/Show.h"
#include "host/Sinks.h"
#include "pc/Program.h"
#include "media/Png.h"
#include "media/Wav.h"
#include "support/TempDir.h"

namespace {

TEST(PictureChange, TheVersionTheSizeAndTheColours) {
  uint8_t dac[768] = {};
  host::Picture p;
  p.frame.width = 320, p.frame.height = 200;
  p.dac = dac;
  p.version = 7;
  host::PictureChange change;
  EXPECT_TRUE(change.Compare(p).pixels && change.Compare(p).size && change.Compare(p).colours)
      << "before the first picture everything is new";
  change.Seen(p);
  EXPECT_FALSE(change.Compare(p).Any());
  struct Case {
    const char* what;
    void (*edit)(host::Picture&, uint8_t*);
    bool pixels, size, colours;
  } cases[] = {
      {"new version", [](host::Picture& q, uint8_t*) { q.version = 8; }, true, false, false},
      {"new height", [](host::Picture& q, uint8_t*) { q.frame.height = 400; }, false, true, false},
      {"last colour", [](host::Picture&, uint8_t* d) { d[767] = 1; }, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host::Picture q = p;
    uint8_t changed[768];
    std::memcpy(changed, dac, sizeof changed);
    q.dac = changed;
    c.edit(q, changed);
    host::PictureChange::Diff d = change.Compare(q);
    EXPECT_EQ(d.pixels, c.pixels);
    EXPECT_EQ(d.size, c.size);
    EXPECT_EQ(d.colours, c.colours);
  }
  // Seen remembers the colours themselves, not where they were.
  dac[0] = 5;
  EXPECT_TRUE(change.Compare(p).colours);
  EXPECT_EQ(change.Dac()[0], 0);
}

// Keeps what reaches it.
class ListeningSink : public host::Sink {
 public:
  ListeningSink(int rate, bool tracing) : rate_(rate), tracing_(tracing) {}
  void CardSound(pc::Time, int, const int16_t*, size_t frames) override { cardFrames += frames; }
  int SoundRate() const override { return rate_; }
  void Sound(const int16_t* samples, size_t frames) override {
    sound.insert(sound.end(), samples, samples + 2 * frames);
  }
  bool Tracing() const override { return tracing_; }
  void Trace(pc::Time, const std::string& line) override { trace.push_back(line); }
  size_t cardFrames = 0;
  std::vector<int16_t> sound;
  std::vector<std::string> trace;

 private:
  int rate_;
  bool tracing_;
};

// Two seconds of the card's sound, silent for the first and loud in the
// second, to a fan-out whose show starts after one second: each sink hears
// the second second at its own rate; the card's stream goes to all whole.
TEST(Fanout, SoundFromTheStartTimeAtEachSinksRateAndTheTraceToWhoTakesIt) {
  host::Fanout out(pc::kPicosPerSecond, false);
  auto& at48 = out.Add(std::make_unique<ListeningSink>(48000, false));
  auto& at22 = out.Add(std::make_unique<ListeningSink>(22050, true));
  auto& deaf = out.Add(std::make_unique<ListeningSink>(0, false));
  EXPECT_TRUE(out.Tracing());
  const int rate = 41160;
  std::vector<int16_t> chunk(2 * rate / 10);
  for (int i = 0; i < 20; ++i) {
    std::fill(chunk.begin(), chunk.end(), static_cast<int16_t>(i < 10 ? 0 : 8000));
    out.OnAudio(pc::CountToTime(int64_t{i} * (rate / 10), rate), rate, chunk.data(), rate / 10);
  }
  out.OnTrace(0, "scene Test");
  // The end of the show gives out what the resamplers hold back.
  EXPECT_TRUE(out.Finish().empty());
  for (ListeningSink* s : {&at48, &at22, &deaf}) EXPECT_EQ(s->cardFrames, size_t(2 * rate));
  EXPECT_TRUE(deaf.sound.empty());
  for (auto [sink, r] : {std::pair{&at48, 48000}, std::pair{&at22, 22050}}) {
    SCOPED_TRACE(r);
    EXPECT_EQ(sink->sound.size() / 2, size_t(r));
    // Loud from the start on, once the filter's ripple at the sudden start
    // has died down.
    for (size_t i = size_t(r) / 100; i < size_t(r) * 99 / 100; ++i) ASSERT_NEAR(sink->sound[2 * i], 8000, 1) << i;
  }
  EXPECT_TRUE(at48.trace.empty());
  EXPECT_EQ(at22.trace, std::vector<std::string>{"scene Test"});
}

// When the program returns, the screen it left is the show's last frame:
// the last PNG of the frames, and the picture of every shot not taken by
// then, at the end or long after it.
TEST(TheLastFrame, IsTheScreenTheProgramLeftInTheFramesAndTheShots) {
  const test::TempDir dir("last-frame");
  host::Fanout out(0, true);
  std::filesystem::create_directories(dir.Path() / "frames");
  out.Add(host::MakeFrameFiles((dir.Path() / "frames").string(), host::MakePngFrames()));
  out.Add(host::MakeShots({{0.05, (dir.Path() / "early.png").string()},
                           {0.30, (dir.Path() / "at-the-end.png").string()},
                           {1000, (dir.Path() / "long-after.png").string()}},
                          host::WritePngFile));
  pc::MachineSettings settings;
  // Blocks for every character but the blank.
  settings.textFont.assign(4096, 0xFF);
  std::fill(settings.textFont.begin() + 32 * 16, settings.textFont.begin() + 33 * 16, 0);
  pc::Machine m(settings, nullptr);
  m.SetOutputs(&out);
  ASSERT_EQ(m.RunProgram([&] {
    while (m.Now() < 29 * pc::kPicosPerSecond / 100) pc::Pause();
    // The mode set starts the display's timing afresh: the program ends
    // before the next retrace.
    pc::TextMode(3);
    pc::WriteLn("The show is over.");
  }), 0);
  const uint64_t retraces = m.vga.LastFrame().number;
  ASSERT_GT(retraces, 10u);
  out.End(m);
  EXPECT_TRUE(out.Finish().empty());
  EXPECT_EQ(out.Frames(), retraces + 1);
  auto read = [](const std::filesystem::path& path) {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    std::string e;
    EXPECT_TRUE(media::ReadPng(path.string(), w, h, rgb, e)) << path << ": " << e;
    return rgb;
  };
  auto frame = [&](uint64_t n) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06llu.png", static_cast<unsigned long long>(n));
    return dir.Path() / "frames" / name;
  };
  std::vector<uint8_t> last = read(frame(retraces + 1));
  EXPECT_FALSE(std::filesystem::exists(frame(retraces + 2)));
  EXPECT_NE(last, read(frame(retraces))) << "the text came after the last retrace";
  EXPECT_EQ(read(dir.Path() / "at-the-end.png"), last);
  EXPECT_EQ(read(dir.Path() / "long-after.png"), last);
  EXPECT_NE(read(dir.Path() / "early.png"), last);
}

// A shot at or past the end of a part shows the frame shown at the end:
// the one a longer run takes at that time.
TEST(TheEndOfAPart, IsTheFrameOfTheShotsAtAndPastIt) {
  const test::TempDir dir("part-end");
  auto run = [&](double end, std::vector<host::Shot> shots) {
    host::Options o;
    o.headless = true;
    o.timeOfDay = 12 * 3600;
    o.endSeconds = end;
    o.shots = std::move(shots);
    EXPECT_EQ(host::RunShow(o, BuiltinDataSet(), nullptr).status, 0);
  };
  run(50, {{50, dir.File("at-the-end.png")}, {60, dir.File("past-it.png")}});
  run(51, {{50, dir.File("longer.png")}, {49, dir.File("before.png")}});
  auto read = [](const std::string& path) {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    std::string e;
    EXPECT_TRUE(media::ReadPng(path, w, h, rgb, e)) << path << ": " << e;
    return rgb;
  };
  EXPECT_EQ(read(dir.File("at-the-end.png")), read(dir.File("longer.png")));
  EXPECT_EQ(read(dir.File("past-it.png")), read(dir.File("longer.png")));
  EXPECT_NE(read(dir.File("before.png")), read(dir.File("longer.png"))) << "the pictures move at 50 s";
}

// A WAV or a video file on a full disk: the writer says so at once, and so
// does the show, which ends with the host's failure status rather than a
// truncated file and 0.
TEST(Recording, AFullDiskIsAnError) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const test::TempDir dir("full-disk");
  auto full = dir.Path() / "writer.wav";
  std::filesystem::create_symlink("/dev/full", full);
  media::WavWriter w;
  std::string error;
  EXPECT_FALSE(w.Open(full.string(), 48000, error));
  EXPECT_EQ(error, "cannot write " + full.string() + ": no space left on device");
  std::vector<int16_t> second(2 * 48000, 100);
  EXPECT_FALSE(w.Write(second.data(), 48000));
  EXPECT_FALSE(w.Close());

  for (const char* name : {"full.wav", "full.mkv"}) {
    SCOPED_TRACE(name);
    std::filesystem::create_symlink("/dev/full", dir.Path() / name);
    host::Options o;
    o.headless = true;
    o.timeOfDay = 12 * 3600;
    o.startSeconds = 158;
    o.recordWidth = 160, o.recordHeight = 120;
    o.record = (dir.Path() / name).string();
    EXPECT_EQ(host::RunShow(o, BuiltinDataSet(), nullptr).status, 70);
  }
}

// The kind follows the ending in any case: a .Wav is a WAV file of PCM.
TEST(WavFile, AnEndingInCapitalsStillMakesAWav) {
  const test::TempDir dir("wav-file");
  host::Options o;
  o.headless = true;
  o.timeOfDay = 12 * 3600;
  o.startSeconds = 158;
  o.record = (dir.Path() / "end.Wav").string();
  host::ShowResult r = host::RunShow(o, BuiltinDataSet(), nullptr);
  ASSERT_EQ(r.status, 0);
  std::ifstream f(o.record, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  ASSERT_GE(b.size(), 44u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
  EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(b[20] | (b[21] << 8), 1) << "PCM";
  EXPECT_NEAR(static_cast<double>(b.size() - 44) / 4, (r.showSeconds - 158) * 48000, 48000 / 70.0);
}

}  // namespace
