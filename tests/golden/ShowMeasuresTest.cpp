// The whole show as a viewer takes it in, measured on one play of the
// built-in data set: the card's own stream (no offset in any scene, no
// clicks, no clipping), the fire's frames (flames, not green smoke), the end
// page's stillness and the drum scene's margins. Each failure prints the
// figures it found, so that a change of the data can be judged by them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BuiltinDataSet.h"
#include "host/CommonSinks.h"
#include "host/Outputs.h"
#include "host/ShowRun.h"
#include "host/Sinks.h"
#include "pc/Machine.h"
#include "pc/VgaFont.h"
#include "support/SoundMeasures.h"

namespace {

constexpr int kCardRate = 41160;  // 15 voices
// The greenest a fire frame may be, and the fire on average: shares of the
// lit pixels.
constexpr double kGreenShareLimit = 0.22;
constexpr double kGreenShareMean = 0.10;

// One frame of the fire: its show time, and its pixels counted by colour.
struct FireFrame {
  double time = 0;
  int lit = 0;    // pixels that are not black
  int green = 0;  // lit pixels whose green outweighs both red and blue
};

// The cells the typing reached: the bounding box of the glyphs' pixels.
struct Box {
  int top = 1 << 30, left = 1 << 30, bottom = -1, right = -1;
  bool Empty() const { return bottom < 0; }
};

struct Measures {
  std::vector<int16_t> sound;  // the card's stream at 41,160 Hz, stereo
  double soundStart = 0;       // show time of its first frame
  std::vector<std::pair<double, std::string>> scenes;  // "scene NAME" marks
  std::vector<double> songEnds;
  std::vector<FireFrame> fire;
  Box drumText;                // the story's glyphs when the song ends
  int status = -1;

  double SceneStart(const std::string& name) const {
    for (const auto& [t, n] : scenes)
      if (n == name) return t;
    ADD_FAILURE() << "no scene " << name;
    return 0;
  }
};

class MeasureSink : public host::Sink {
 public:
  explicit MeasureSink(Measures& m) : m_(m) {}

  void CardSound(pc::Time start, int rate, const int16_t* samples, size_t frames) override {
    if (rate != kCardRate) {
      // Before the player sets its voices, the card mixes 14 and nothing sounds.
      EXPECT_TRUE(m_.sound.empty()) << "the card's rate changed to " << rate << " Hz";
      return;
    }
    if (m_.sound.empty()) m_.soundStart = pc::TimeToSeconds(start);
    m_.sound.insert(m_.sound.end(), samples, samples + 2 * frames);
  }
  bool Tracing() const override { return true; }
  void Trace(pc::Time t, const std::string& line) override {
    const double s = pc::TimeToSeconds(t);
    if (line.rfind("scene ", 0) == 0) m_.scenes.emplace_back(s, line.substr(6));
    if (line == "song end") {
      m_.songEnds.push_back(s);
      if (scene_ == "drum") m_.drumText = GlyphBox();
    }
    if (line == "intro fire") fireFrom_ = s;
    if (line == "cue" && fireFrom_ > 0 && fireTo_ == 0 && s > fireFrom_) fireTo_ = s;
    scene_ = m_.scenes.empty() ? "" : m_.scenes.back().second;
  }
  void Frame(const host::Picture& p) override {
    if (p.pixels == nullptr) return;
    const double t = pc::TimeToSeconds(p.frame.time);
    const size_t n = static_cast<size_t>(p.frame.width) * static_cast<size_t>(p.frame.height);
    if (fireFrom_ > 0 && t > fireFrom_ && (fireTo_ == 0 || t <= fireTo_)) {
      FireFrame f{t};
      for (size_t i = 0; i < n; ++i) {
        const uint8_t* c = p.dac + 3 * p.pixels[i];
        if (c[0] == 0 && c[1] == 0 && c[2] == 0) continue;
        ++f.lit;
        if (c[1] > c[0] && c[1] > c[2]) ++f.green;
      }
      m_.fire.push_back(f);
    }
    if (scene_ == "drum" && p.frame.width == 640 && p.frame.height == 350) drum_.assign(p.pixels, p.pixels + n);
  }

 private:
  // The drum picture's text area (x 400..639, the 38 lines of 9 rows) holds
  // colours 0 and 8 only; a glyph sets planes 0..2 over it. The drummer
  // (x 216..391) lies left of the area.
  static constexpr int kTextRows = 38 * 9;
  Box GlyphBox() const {
    Box b;
    if (drum_.size() != 640u * 350u) return b;
    for (int y = 0; y < kTextRows; ++y) {
      for (int x = 400; x < 640; ++x) {
        if ((drum_[static_cast<size_t>(y) * 640 + static_cast<size_t>(x)] & 7) == 0) continue;
        b.top = std::min(b.top, y);
        b.bottom = std::max(b.bottom, y);
        b.left = std::min(b.left, x);
        b.right = std::max(b.right, x);
      }
    }
    return b;
  }

  Measures& m_;
  std::string scene_;
  double fireFrom_ = 0, fireTo_ = 0;
  std::vector<uint8_t> drum_;
};

const Measures& Measured() {
  static const Measures measures = [] {
    Measures m;
    pc::MachineSettings settings;
    settings.timeOfDaySeconds = 12 * 3600;
    settings.textFont.assign(pc::kVgaFont, pc::kVgaFont + sizeof pc::kVgaFont);
    pc::Machine machine(settings, BuiltinDataSet());
    host::Fanout outputs(0, true);
    outputs.Add(std::make_unique<MeasureSink>(m));
    outputs.Add(host::MakeStopSink(nullptr, 600));
    machine.SetOutputs(&outputs);
    m.status = host::PlayShow(machine, [&] { outputs.End(machine); });
    outputs.Finish();
    return m;
  }();
  return measures;
}

// The stretch of the stream from show time a to b, as whole frames.
std::pair<const int16_t*, size_t> Stretch(const Measures& m, double a, double b) {
  const size_t frames = m.sound.size() / 2;
  auto frame = [&](double t) {
    double f = (t - m.soundStart) * kCardRate;
    return std::clamp<size_t>(f < 0 ? 0 : static_cast<size_t>(f), 0, frames);
  };
  const size_t from = frame(a), to = std::max(from, frame(b));
  return {m.sound.data() + 2 * from, to - from};
}

TEST(ShowMeasures, TheCardsStreamHasNoOffsetNoClicksAndNoClipping) {
  const Measures& m = Measured();
  ASSERT_EQ(m.status, 0);
  ASSERT_GE(m.scenes.size(), 7u);
  std::string figures;
  for (size_t i = 0; i + 1 < m.scenes.size(); ++i) {
    const auto [samples, frames] = Stretch(m, m.scenes[i].first, m.scenes[i + 1].first);
    const test::Level l = test::LevelOf(samples, 2 * frames);
    char line[160];
    std::snprintf(line, sizeof line, "  %-12s %7.3f s: mean %6.1f, peak %5d\n", m.scenes[i].second.c_str(),
                  m.scenes[i].first, l.mean, l.peak);
    figures += line;
    // An offset costs headroom and makes every voice that stops click.
    EXPECT_LE(std::abs(l.mean), 60.0) << m.scenes[i].second;
    // No sample reaches the limit of 16 bits, where the card's sum clips.
    EXPECT_LT(l.peak, 32767) << m.scenes[i].second;
  }
  const std::vector<test::Click> clicks = test::FindClicks(m.sound.data(), m.sound.size() / 2, 2);
  for (const test::Click& c : clicks) {
    char line[80];
    std::snprintf(line, sizeof line, "  click at %.4f s, a step of %d\n", m.soundStart + double(c.frame) / kCardRate,
                  c.step);
    figures += line;
  }
  EXPECT_LE(clicks.size(), 2u) << figures;
  std::printf("%s", figures.c_str());
}


TEST(ShowMeasures, TheFireBurnsInFlamesNotInGreenSmoke) {
  // Every frame from the fire's start to the cue after it. The fire walks
  // every pixel down its colours to black, a level a row, and the last
  // eleven of them, the show's own, are dark green: a flame F levels hot
  // has a green tip of some eleven rows over F. While the title's fuel is
  // still to burn its own pixels outweigh the tips; once the fire has eaten
  // down to row 175 only its flames and the 24 rows below are lit, and no
  // fuel of the fire's 80 colours keeps the tips under a tenth of them. So
  // the fuel is hot throughout: the tips stay thin, and the flames burn to
  // the end instead of leaving a black screen.
  const Measures& m = Measured();
  ASSERT_GE(m.fire.size(), 360u);
  std::string figures;
  int over = 0;
  double worst = 0, sum = 0;
  for (const FireFrame& f : m.fire) {
    const double share = f.lit > 0 ? double(f.green) / f.lit : 0;
    worst = std::max(worst, share);
    sum += share;
    if (share > kGreenShareLimit) {
      char line[96];
      std::snprintf(line, sizeof line, "  %.3f s: %d of %d lit pixels green\n", f.time, f.green, f.lit);
      if (++over <= 20) figures += line;
    }
    // The flames and the rows below them fill 60 rows of the screen at least.
    EXPECT_GE(f.lit, 320 * 60) << f.time << " s";
  }
  const double mean = sum / double(m.fire.size());
  std::printf("fire: %zu frames, the greenest %.1f %% green, on average %.1f %%\n", m.fire.size(), 100 * worst,
              100 * mean);
  EXPECT_EQ(over, 0) << figures;
  EXPECT_LE(mean, kGreenShareMean);
}

TEST(ShowMeasures, TheEndPageHoldsNoLongerThanTwentySeconds) {
  // The scroller types its page in 1,000 frames of 70.09 Hz; the show ends
  // with the tune's song end (F0F).
  const Measures& m = Measured();
  ASSERT_GE(m.songEnds.size(), 2u);
  const double start = m.SceneStart("end scroller"), closing = m.SceneStart("closing");
  const double typed = start + 1000 * 800.0 * 449.0 / 25175000.0;
  EXPECT_NEAR(m.songEnds.back(), closing, 0.02) << "the show ends on the end tune's F0F";
  EXPECT_LE(closing - typed, 20.0);
  EXPECT_GE(closing - typed, 8.0) << "the curve deserves to be watched alone for a while";
}

TEST(ShowMeasures, TheDrumScenesStoryKeepsAMarginOnEverySide) {
  // The story is typed into x 400..639 from row 0, a glyph cell 8 pixels
  // wide and 9 rows high: a blank line above it and a blank column on either
  // side, the 8 rows below its last line besides.
  const Box& b = Measured().drumText;
  ASSERT_FALSE(b.Empty());
  EXPECT_GE(b.top, 9) << "the first line is the margin above the title";
  EXPECT_GE(b.left, 408);
  EXPECT_LE(b.right, 631);
  EXPECT_LE(b.bottom, 340);
  std::printf("drum scene's story: x %d..%d, y %d..%d\n", b.left, b.right, b.top, b.bottom);
}

}  // namespace
