// The machine's state at a show time: against the show's trace and the
// colours of its shots, the same after a seek as from power-on, the row of a
// tune as its pattern holds it, and the command that prints it.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "BuiltinDataSet.h"
#include "host/MachineState.h"
#include "host/Player.h"
#include "host/Scenes.h"
#include "host/Sinks.h"
#include "media/Png.h"
#include "support/Command.h"
#include "support/PlayerHarness.h"
#include "support/RecordedShow.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

const std::string kTanzhaus = (fs::path(TANZHAUS_BINARY_DIR) / "bin" / "tanzhaus").string();

pc::Time Picos(double s) { return static_cast<pc::Time>(s * pc::kPicosPerSecond); }
// A time as the state writes it: seconds to the microsecond.
double Micro(pc::Time t) { return std::round(static_cast<double>(t) / 1e6) / 1e6; }

pc::MachineSettings Noon() { return test::RecordedShow::WithTime({}); }

std::string StateTextAt(double seconds) {
  std::string json, error;
  EXPECT_EQ(host::StateAt(Noon(), BuiltinDataSet(), Picos(seconds), json, error), 0) << error;
  return json;
}

Json StateAt(double seconds) { return Json::parse(StateTextAt(seconds)); }

// The whole show at noon with its record: every trace line and its time.
const test::RecordedShow& Record() {
  static const test::RecordedShow show(pc::MachineSettings{}, BuiltinDataSet());
  return show;
}

// The record's trace up to and with `t` (a state's time).
std::vector<host::ShowRecord::TraceLine> TraceUpTo(double t) {
  std::vector<host::ShowRecord::TraceLine> lines;
  for (const auto& l : Record().record.Lines())
    if (Micro(l.time) <= t) lines.push_back(l);
  return lines;
}

// The last line up to `t` that starts with `prefix`, without it; empty for none.
std::string LastWith(const std::vector<host::ShowRecord::TraceLine>& lines, const std::string& prefix,
                     pc::Time* at = nullptr) {
  for (auto l = lines.rbegin(); l != lines.rend(); ++l) {
    if (l->text.rfind(prefix, 0) != 0) continue;
    if (at != nullptr) *at = l->time;
    return l->text.substr(prefix.size());
  }
  return {};
}

// At chosen times of every scene: the scene, the tune, the timer's divisor and
// handler and the video mode as the trace last set them, the flags' times as
// it last marked them, and its last twenty events, as the state shows them.
TEST(MachineState, AtChosenTimesAsTheTraceHasIt) {
  struct Case {
    double at;
    const char* scene;
    const char* tune;
    int width, height;
  } cases[] = {
      {0.5, "start-up", "indian.mod", 720, 400},     {5, "intro", "indian.mod", 640, 480},
      {27, "title fire", "indian.mod", 320, 200},    {45, "figure", "fondrik.mod", 320, 200},
      {70, "drum", "fondrik.mod", 640, 350},         {150, "end scroller", "diving.mod", 320, 200},
      {1000, "closing", "diving.mod", 720, 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    Json s = StateAt(c.at);
    const double t = s["time"];
    const bool ended = c.at > 500;
    EXPECT_EQ(s["ended"], ended);
    if (!ended) {
      EXPECT_GE(t, c.at);
      EXPECT_LT(t, c.at + 1.0 / 59);
    }
    auto lines = TraceUpTo(t);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(s["scene"], c.scene);
    EXPECT_EQ(s["scene"], LastWith(lines, "scene "));
    EXPECT_EQ(s["tune"]["file"], c.tune);
    EXPECT_EQ(s["video"]["width"], c.width);
    EXPECT_EQ(s["video"]["height"], c.height);
    // The BIOS's text mode until the show sets one.
    std::string mode = LastWith(lines, "video mode ");
    char have[8];
    std::snprintf(have, sizeof have, "%02Xh", s["video"]["mode"].get<unsigned>());
    EXPECT_EQ(have, mode.empty() ? "03h" : mode);
    const std::string divisor = LastWith(lines, "timer divisor ");
    EXPECT_EQ(s["timer"]["divisor"], divisor.empty() ? 65536 : std::stoi(divisor));
    const std::string handler = LastWith(lines, "timer vector ");
    EXPECT_EQ(s["timer"]["handler"], handler.empty() ? "BIOS timer handler" : handler);
    for (const char* flag : {"cue", "beat", "song end"}) {
      pc::Time raised = -1;
      for (const auto& l : lines)
        if (l.text == flag) raised = l.time;
      std::string key = flag == std::string("song end") ? "song_end" : flag;
      if (raised < 0) EXPECT_TRUE(s["tune"]["flags"][key]["raised_at"].is_null()) << flag;
      else EXPECT_EQ(s["tune"]["flags"][key]["raised_at"], Micro(raised)) << flag;
    }
    const Json& events = s["events"];
    ASSERT_EQ(events.size(), std::min<size_t>(lines.size(), host::kStateEvents));
    for (size_t i = 0; i < events.size(); ++i) {
      const auto& want = lines[lines.size() - events.size() + i];
      EXPECT_EQ(events[i]["time"], Micro(want.time));
      EXPECT_EQ(events[i]["event"], want.text);
    }
  }
}

// What the state shows of the start-up, the figure scene and the end agrees
// with what the show holds then: the tune loading, the figure's block and its
// keyframe fetches, and everything given back at the end.
TEST(MachineState, TheMachineOfTheStartUpTheFigureAndTheEnd) {
  Json loading = StateAt(0.5);
  EXPECT_EQ(loading["dos"]["files_open"], Json::array({"indian.mod"}));
  EXPECT_FALSE(loading["tune"]["loaded"]);
  EXPECT_TRUE(loading["tune"]["tempo"].is_null()) << "the system's rate plays no tune";

  Json figure = StateAt(45);
  EXPECT_EQ(figure["timer"]["handler"], "FigureTimerHandler");
  EXPECT_EQ(figure["timer"]["divisor"], 22449);
  EXPECT_EQ(figure["tune"]["tempo"], 135);
  EXPECT_TRUE(figure["tune"]["loaded"]);
  EXPECT_EQ(figure["tune"]["channels"], 8);
  EXPECT_EQ(figure["tune"]["cells"].size(), 8u);
  EXPECT_EQ(figure["xms"]["handle"], 1);
  EXPECT_EQ(figure["xms"]["block_kb"], 260);
  const Json& move = figure["xms"]["last_move"];
  EXPECT_EQ(move["bytes"], 2172);
  EXPECT_EQ(move["from"]["handle"], 1);
  EXPECT_EQ(move["to"]["handle"], 0);
  EXPECT_TRUE(move["error"].is_null());
  EXPECT_LE(move["time"].get<double>(), figure["time"].get<double>());
  EXPECT_GT(figure["dos"]["heap_used"], 2 * 65535) << "the screen buffer and the textures";
  int playing = 0;
  for (const Json& v : figure["card"]["voices"]) playing += v["playing"].get<bool>();
  EXPECT_GT(playing, 0);
  EXPECT_EQ(figure["card"]["active_voices"], 15);

  Json end = StateAt(1000);
  EXPECT_TRUE(end["ended"]);
  EXPECT_EQ(end["exit_status"], 0);
  EXPECT_TRUE(end["timer"]["system_handler"]);
  EXPECT_EQ(end["timer"]["divisor"], 65536);
  EXPECT_TRUE(end["xms"]["handle"].is_null());
  EXPECT_EQ(end["dos"]["heap_used"], 0);
  EXPECT_EQ(end["dos"]["files_open"], Json::array());
  for (const Json& v : end["card"]["voices"]) EXPECT_FALSE(v["playing"]) << v["voice"];
}

// The state of a run that is watched and scanned out, taken at the frame its
// --shot takes, whose colours are the state's DAC entries; the same state as
// the quiet run of --state-at gives.
class StateAtTheShot final : public host::Sink {
 public:
  StateAtTheShot(pc::Machine& m, const host::StateWatch& watch, pc::Time at) : m_(m), watch_(watch), at_(at) {}
  void Frame(const host::Picture& p) override {
    if (p.frame.time < at_) return;
    json = host::StateJson(m_, watch_);
    width = p.frame.width, height = p.frame.height;
    pixels.assign(p.pixels, p.pixels + size_t(width) * height);
    throw pc::HostStop{0, ""};
  }
  std::string json;
  std::vector<uint8_t> pixels;
  int width = 0, height = 0;

 private:
  pc::Machine& m_;
  const host::StateWatch& watch_;
  pc::Time at_;
};

TEST(MachineState, TheDacIsTheColoursOfTheShot) {
  const test::TempDir dir("state-shot");
  // A fade of the intro, the figure's random palette, a blend of the drum scene.
  for (double at : {1.6, 45.0, 63.0}) {
    SCOPED_TRACE(at);
    const std::string file = dir.File("shot.png");
    pc::Machine m(Noon(), BuiltinDataSet());
    host::Fanout outputs(0, true);
    outputs.Add(host::MakeShots({{at, file}}, host::WritePngFile));
    host::StateWatch& watch = outputs.Add(std::make_unique<host::StateWatch>());
    StateAtTheShot& taken = outputs.Add(std::make_unique<StateAtTheShot>(m, watch, Picos(at)));
    m.SetOutputs(&outputs);
    EXPECT_EQ(host::PlayShow(m), 0);
    EXPECT_TRUE(outputs.Finish().empty());
    ASSERT_FALSE(taken.json.empty());
    EXPECT_EQ(taken.json, StateTextAt(at)) << "a quiet run to the same time";

    Json s = Json::parse(taken.json);
    int w, h;
    std::vector<uint8_t> rgb;
    std::string error;
    ASSERT_TRUE(media::ReadPng(file, w, h, rgb, error)) << error;
    ASSERT_EQ(w, taken.width);
    ASSERT_EQ(h, taken.height);
    size_t differ = 0, colours = 0;
    std::vector<bool> used(256);
    for (size_t i = 0; i < taken.pixels.size(); ++i) {
      const Json& entry = s["video"]["dac"][taken.pixels[i]];
      for (int k = 0; k < 3; ++k) differ += rgb[3 * i + k] != media::DacLevelTo8(entry[k].get<uint8_t>());
      colours += !used[taken.pixels[i]];
      used[taken.pixels[i]] = true;
    }
    EXPECT_EQ(differ, 0u);
    EXPECT_GT(colours, 4u);
  }
}

// Plays the show as a window does (a player over the fan-out, the watch in
// it): at `at` a seek to `to`, and the state at the first frame watched then.
class SeekThenTake final : public host::Sink {
 public:
  SeekThenTake(host::Player& player, const host::StateWatch& watch, pc::Time at, pc::Time to)
      : player_(player), watch_(watch), at_(at), to_(to) {}
  void Frame(const host::Picture& p) override {
    if (!seeked_) {
      if (p.frame.time < at_) return;
      seeked_ = true;
      player_.Seek(to_);
      return;
    }
    if (!p.live) return;
    json = host::StateJson(*player_.Playing(), watch_);
    throw pc::HostStop{0, ""};
  }
  std::string json;

 private:
  host::Player& player_;
  const host::StateWatch& watch_;
  pc::Time at_, to_;
  bool seeked_ = false;
};

// Ahead on the same machine, back by a replay (also from the drum scene into
// the figure, whose frames depend on every frame before).
TEST(MachineState, AfterASeekAsFromPowerOn) {
  struct Case {
    double at, to;
  } cases[] = {{2, 31.25}, {40, 31.25}, {62.5, 50.1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.at) + " -> " + std::to_string(c.to));
    host::Fanout outputs(0, false);
    host::StateWatch& watch = outputs.Add(std::make_unique<host::StateWatch>());
    host::Player player(outputs);
    SeekThenTake& seek = outputs.Add(std::make_unique<SeekThenTake>(player, watch, Picos(c.at), Picos(c.to)));
    pc::Time ended = 0;
    EXPECT_EQ(player.Play(Noon(), BuiltinDataSet(), 0, false, ended), 0);
    ASSERT_FALSE(seek.json.empty());
    EXPECT_EQ(seek.json, StateTextAt(c.to));
  }
}

// A tune's row as its pattern holds it, cell by cell and note by note, and
// the voices its notes started.
TEST(MachineState, TheRowOfTheTuneAndItsVoices) {
  modfixture::Mod mod;
  mod.samples.push_back(harness::MakeSample(2000, 0, 40));
  mod.samples.push_back(harness::MakeSample(1000, 0, 64));
  mod.orders[0] = 1;
  mod.At(0, 1, 1) = {};
  mod.At(1, 1, 1) = {428, 1, 0xC, 0x20};   // C-2
  mod.At(1, 1, 2) = {1712, 2, 0x0, 0x00};  // C-0
  mod.At(1, 1, 3) = {500, 0, 0xA, 0x0F};   // no note of the table
  mod.At(1, 1, 4) = {57, 0, 0x8, 0x00};    // B-4 with a cue
  host::StateWatch watch;
  host::MachineState s;
  host::PatternRows rows, unused;
  int channels = -1, beforeTheSong = -1;
  // The sixth tick reads the first row.
  ASSERT_TRUE(harness::PlayTicks(mod, 6, [&](pc::Machine& m) {
    host::GatherState(m, watch, s);
    channels = host::GatherPattern(m, s.tune.position, rows);
    beforeTheSong = host::GatherPattern(m, -1, unused);
  }));
  const host::MachineState::Tune& t = s.tune;
  EXPECT_TRUE(t.loaded);
  EXPECT_EQ(t.file, "tune.mod");
  EXPECT_EQ(t.position, 0);
  EXPECT_EQ(t.pattern, 1);
  EXPECT_EQ(t.row, 1);
  EXPECT_EQ(t.speed, 6);
  EXPECT_TRUE(t.cue.set);
  ASSERT_EQ(t.cellCount, 4);
  const char* texts[] = {"C-2 01 C20", "C-0 02 000", "??? 00 A0F", "B-4 00 800"};
  for (int c = 0; c < 4; ++c) EXPECT_EQ(host::CellText(t.cells[c]), texts[c]) << "channel " << c + 1;
  EXPECT_EQ(t.cells[2].period, 500);
  EXPECT_EQ(t.cells[2].note, -1);
  // The whole pattern the row is of: that row first, the empty ones after it.
  ASSERT_EQ(channels, 4);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(host::CellText(rows[c]), texts[c]) << "channel " << c + 1;
  for (int r : {1, 63})
    for (int c = 0; c < 4; ++c) EXPECT_EQ(host::CellText(rows[r * 8 + c]), "--- 00 000") << r << " " << c;
  EXPECT_EQ(beforeTheSong, 0);

  const host::MachineState::Voice& v1 = s.card.voices[1];
  EXPECT_TRUE(v1.playing);
  EXPECT_EQ(v1.sample, 1);
  EXPECT_EQ(v1.sampleAddress, Tune.samples[1].begin);
  EXPECT_GE(v1.position, Tune.samples[1].begin);
  EXPECT_LT(v1.position, Tune.samples[1].end);
  EXPECT_EQ(v1.loopEnd, Tune.samples[1].end);
  EXPECT_EQ(v1.frequency, PeriodFrequency(428));
  EXPECT_EQ(s.card.voices[2].sample, 2);
  EXPECT_EQ(s.card.voices[0].sample, 0) << "voice 0 plays no channel";
  EXPECT_FALSE(s.card.voices[0].playing);
}

// The watch keeps the last twenty events oldest first, the scene and the
// flags' times, and starts afresh when the trace goes back in time (a
// replay from power-on).
TEST(MachineState, TheWatchKeepsTheLastEvents) {
  host::StateWatch watch;
  for (int i = 0; i < 30; ++i) {
    std::string event = i == 3 ? "scene intro" : i == 7 ? "beat" : "e";
    if (event == "e") event += std::to_string(i);
    watch.Trace(Picos(i), event);
  }
  ASSERT_EQ(watch.EventCount(), host::kStateEvents);
  EXPECT_EQ(watch.Event(0).text, "e10");
  EXPECT_EQ(watch.Event(host::kStateEvents - 1).text, "e29");
  EXPECT_EQ(watch.Scene(), "intro");
  EXPECT_EQ(watch.SceneStart(), Picos(3));
  EXPECT_EQ(watch.BeatAt(), Picos(7));
  EXPECT_EQ(watch.CueAt(), -1);
  watch.Trace(Picos(30), "exit status 3");
  EXPECT_EQ(watch.ExitStatus(), 3);
  watch.Trace(0, "vector 00h DivideErrorHandler");
  EXPECT_EQ(watch.EventCount(), 1u);
  EXPECT_EQ(watch.Scene(), "");
  EXPECT_EQ(watch.BeatAt(), -1);
  EXPECT_EQ(watch.ExitStatus(), -1);
}

// `tanzhaus --state-at SCENE` prints the document of the scene's start on
// one line, as fast as a seek would get there.
TEST(MachineState, TheCommandPrintsOneDocument) {
  const test::TempDir dir("state-command");
  test::CommandResult r = test::RunCommand(kTanzhaus, {"--state-at", "drum", "--time-of-day", "12:00:00"}, dir.Path());
  ASSERT_EQ(r.status, 0) << r.stderrText;
  EXPECT_EQ(r.stderrText, "");
  ASSERT_EQ(r.stdoutText.find('\n'), r.stdoutText.size() - 1) << "one line";
  host::Timeline timeline = host::FindScenes(Noon(), BuiltinDataSet(), Picos(1200));
  pc::Time drum = 0;
  std::string error;
  ASSERT_TRUE(host::FindScene("drum", timeline, drum, error));
  EXPECT_EQ(r.stdoutText, StateTextAt(pc::TimeToSeconds(drum)) + "\n");
  EXPECT_EQ(Json::parse(r.stdoutText)["scene"], "drum");
}

}  // namespace
