// tanzhaus in a browser tab, or under node as a command-line program: the
// same machine and show as the native build, with a host of its own. The
// page's script (or, under node, the loader's prologue) provides
// `Module.tanzhausHost`, the JavaScript side of the calls below.
#include <emscripten.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "BuiltinDataSet.h"
#include "BuiltinSources.h"
#include "host/MachineState.h"
#include "host/Options.h"
#include "host/Outputs.h"
#include "host/Player.h"
#include "host/Resampler.h"
#include "host/Scenes.h"
#include "host/ShowRun.h"
#include "media/Png.h"
#include "pc/Machine.h"
#include "web/PageFiles.h"
#include "web/PageStates.h"

// clang-format off
EM_JS(int, WebInPage, (), { return Module.tanzhausHost.inPage ? 1 : 0; });
EM_JS(int, WebStopRequested, (), { return Module.tanzhausHost.stopRequested ? 1 : 0; });
EM_JS(int, WebAudioRate, (), { return Module.tanzhausHost.audioRate(); });
// A picture to show from show time `t` on, as RGBA.
EM_JS(void, WebPicture, (double t, int w, int h, const uint8_t* rgba), {
  Module.tanzhausHost.picture(t, w, h, HEAPU8.subarray(rgba, rgba + w * h * 4));
});
// The adapter's frame `number` at show time `t`, the one before it at
// `previous` (also when that one was not watched: the start of a seek).
EM_JS(void, WebFrame, (double t, double number, double previous), {
  Module.tanzhausHost.frame(t, number, previous);
});
// Sound at WebAudioRate(), interleaved stereo, starting at show time `t`.
EM_JS(void, WebSound, (double t, const int16_t* samples, int frames), {
  Module.tanzhausHost.sound(t, HEAP16.subarray(samples >> 1, (samples >> 1) + 2 * frames));
});
// How many seconds the machine may run on past show time `t` before it must
// wait for the listener to catch up.
EM_JS(double, WebLead, (double t), { return Module.tanzhausHost.lead(t); });
EM_ASYNC_JS(void, WebWait, (double t), { await Module.tanzhausHost.wait(t); });
// A shot or a frame file as RGBA; 0 when it could not be written.
EM_JS(int, WebShot, (const char* name, int w, int h, const uint8_t* rgba), {
  return Module.tanzhausHost.shot(UTF8ToString(name), w, h, HEAPU8.subarray(rgba, rgba + w * h * 4)) === false ? 0 : 1;
});
EM_JS(int, WebTrace, (const char* file, const char* line), {
  return Module.tanzhausHost.trace(UTF8ToString(file), UTF8ToString(line)) ? 1 : 0;
});
EM_JS(void, WebFinished, (int status), { Module.tanzhausHost.finished(status); });
// The show time the page asks to play from (a seek), or -1.
EM_JS(double, WebSeekRequest, (), {
  const host = Module.tanzhausHost;
  return host.takeSeek ? host.takeSeek() : -1;
});
// Whether that seek replays the show whatever the time (its data changed).
EM_JS(int, WebReplay, (), {
  const host = Module.tanzhausHost;
  return host.takeReplay && host.takeReplay() ? 1 : 0;
});
// The show's scenes and length, as --list-scenes prints them.
EM_JS(void, WebTimeline, (const char* text), {
  if (Module.tanzhausHost.timeline) Module.tanzhausHost.timeline(UTF8ToString(text));
});
// The page's look at its options before Play (in a worker of its own).
EM_JS(int, WebChecking, (), { return Module.tanzhausHost.checking ? 1 : 0; });
// The verdict of that look: 0, or the status a run would end with at once.
EM_JS(void, WebChecked, (int status), {
  if (Module.tanzhausHost.checked) Module.tanzhausHost.checked(status);
});
// The show is at its end, its screen shown at `t`: until the page asks for a
// seek or a stop.
EM_ASYNC_JS(void, WebHold, (double t), { await Module.tanzhausHost.hold(t); });
// clang-format on

namespace {

pc::Time Picos(double seconds) { return static_cast<pc::Time>(seconds * pc::kPicosPerSecond); }

// The data set the show plays from: the built-in one, with what was dropped
// onto the page since it was loaded.
web::PageFiles& PageData() {
  static web::PageFiles files(BuiltinDataSet(), [](recipe::SourceMemory& sources) {
    for (const BuiltinSource& s : BuiltinSources()) sources.Set(std::string(s.path), std::string(s.bytes));
  });
  return files;
}

void ToRgba(const uint8_t* pixels, int w, int h, const uint8_t* dac, std::vector<uint8_t>& out) {
  uint32_t lut[256];
  for (int i = 0; i < 256; ++i)
    lut[i] = 0xFF000000u | (uint32_t{media::DacLevelTo8(dac[3 * i + 2])} << 16) |
             (uint32_t{media::DacLevelTo8(dac[3 * i + 1])} << 8) | media::DacLevelTo8(dac[3 * i]);
  size_t n = size_t(w) * h;
  out.resize(n * 4);
  for (size_t i = 0; i < n; ++i) std::memcpy(&out[4 * i], &lut[pixels[i]], 4);
}

// --shot and --frames, through the page's or node's hook.
bool WritePicture(const std::string& path, const host::Picture& p, std::string& error) {
  std::vector<uint8_t> rgba;
  ToRgba(p.pixels, p.frame.width, p.frame.height, p.dac, rgba);
  if (WebShot(path.c_str(), p.frame.width, p.frame.height, rgba.data())) return true;
  error = "cannot write " + path;
  return false;
}

// --shot with --shot-aspect 4:3: the picture as the screen showed it.
bool WriteScaledPicture(const std::string& path, int w, int h, const uint8_t* rgb, std::string& error) {
  std::vector<uint8_t> rgba(size_t(w) * h * 4);
  for (size_t i = 0; i < size_t(w) * h; ++i) {
    std::memcpy(&rgba[4 * i], rgb + 3 * i, 3);
    rgba[4 * i + 3] = 0xFF;
  }
  if (WebShot(path.c_str(), w, h, rgba.data())) return true;
  error = "cannot write " + path;
  return false;
}

// The page's Escape.
std::optional<pc::HostStop> StopRequested() {
  if (WebStopRequested()) return pc::HostStop{0, ""};
  return std::nullopt;
}

class TraceSink : public host::Sink {
 public:
  explicit TraceSink(const std::string& file) : file_(file) {}
  bool Tracing() const override { return true; }
  void Trace(pc::Time t, const std::string& line) override {
    if (!WebTrace(file_.c_str(), host::TraceLine(t, line).c_str())) failed_ = true;
  }
  bool Finish(std::string& error) override {
    if (failed_) error = "cannot write " + file_;
    return !failed_;
  }

 private:
  std::string file_;
  bool failed_ = false;
};

// The page: the changed pictures and the sound from the start on, every
// frame's time and state (for the frame steps and the inspector), the
// machine held back while it is far enough ahead of the listener, and the
// seeks the page asks for.
class PageSink : public host::Sink {
 public:
  PageSink(const host::Options& o, host::Player& player, const host::StateWatch& watch, web::PageStates& states)
      : player_(player), watch_(watch), states_(states), card_(o.machine.gusPresent), quitAtEnd_(o.quitAtEnd),
        resampler_(WebAudioRate()), start_(Picos(o.startSeconds)), soundEnd_(start_) {}

  void Frame(const host::Picture& p) override {
    const pc::Time previous = lastFrame_;
    lastFrame_ = p.frame.time;
    if (!p.live) return;
    if (double to = WebSeekRequest(); to >= 0) {
      if (WebReplay()) player_.Reload(nullptr, Picos(to));
      player_.Seek(Picos(to));
      return;
    }
    Show(p);
    Told(p, previous);
    const pc::VideoFrame& f = p.frame;
    // Without a sound card the page still keeps time by a stream: silence.
    if (!card_) {
      pc::Time from = std::max(soundEnd_, start_);
      if (f.time > from) {
        auto n = static_cast<size_t>(static_cast<pc::Int128>(f.time - from) * resampler_.OutRate() /
                                     pc::kPicosPerSecond);
        resampled_.assign(2 * n, 0);
        SendSound(from, n);
      }
    }
    // Ahead of what is heard: the browser gets its thread back until the
    // listener has caught up.
    double t = pc::TimeToSeconds(f.time);
    if (WebLead(t) <= 0) WebWait(t);
  }

  // The screen the program left, the show's last frame: it stays, as it
  // stayed on the machine, and a seek back from it replays the show (the
  // seek unwinds from here); one to the end or past it shows it again.
  void End(const host::Picture& p) override {
    Show(p);
    Told(p, lastFrame_);
    if (quitAtEnd_) return;
    for (;;) {
      WebHold(pc::TimeToSeconds(p.frame.time));
      double to = WebSeekRequest();
      if (to < 0) return;  // the page's stop
      if (WebReplay()) player_.Reload(nullptr, Picos(to));
      // Within a millisecond of the end is the end: the page's clock rounds.
      if (Picos(to) < p.frame.time - pc::kPicosPerSecond / 1000) player_.Seek(Picos(to));
      shown_ = host::PictureChange();
      Show(p);
      Told(p, lastFrame_);
    }
  }

  void CardSound(pc::Time start, int rate, const int16_t* samples, size_t frames) override {
    if (!host::TrimBefore(start_, start, rate, samples, frames)) return;
    // At the card's own rate the browser resamples; another rate (the
    // moments before the show sets its voices) is brought to it here.
    resampled_.clear();
    if (rate == resampler_.OutRate()) resampled_.assign(samples, samples + 2 * frames);
    else resampler_.Push(rate, samples, frames, resampled_);
    SendSound(start, resampled_.size() / 2);
  }

  void Restart(pc::Time start) override {
    start_ = soundEnd_ = start;
    resampler_ = host::Resampler(resampler_.OutRate());
    shown_ = host::PictureChange();
    states_.Clear();
  }

 private:
  // Only a changed picture is handed over: a copy of 64,000 pixels or more
  // each retrace is most of the page's work otherwise.
  void Show(const host::Picture& p) {
    if (!shown_.Compare(p).Any()) return;
    shown_.Seen(p);
    const pc::VideoFrame& f = p.frame;
    ToRgba(p.pixels, f.width, f.height, p.dac, rgba_);
    WebPicture(pc::TimeToSeconds(f.time), f.width, f.height, rgba_.data());
  }

  // The frame's time and number to the page, and its state kept for it.
  void Told(const host::Picture& p, pc::Time previous) {
    if (pc::Machine* m = player_.Playing()) states_.Take(*m, watch_, p.frame.number);
    WebFrame(pc::TimeToSeconds(p.frame.time), static_cast<double>(p.frame.number), pc::TimeToSeconds(previous));
  }

  void SendSound(pc::Time start, size_t n) {
    if (n == 0) return;
    WebSound(pc::TimeToSeconds(start), resampled_.data(), static_cast<int>(n));
    soundEnd_ = start + pc::CountToTime(static_cast<int64_t>(n), resampler_.OutRate());
  }

  host::Player& player_;
  const host::StateWatch& watch_;
  web::PageStates& states_;
  pc::Time lastFrame_ = 0;
  bool card_;
  bool quitAtEnd_;
  host::Resampler resampler_;
  pc::Time start_, soundEnd_;
  std::vector<int16_t> resampled_;
  std::vector<uint8_t> rgba_;
  host::PictureChange shown_;
};

// What the page's TanzhausState and TanzhausInspect read: the player of the
// show playing, the watch in its outputs and the states of its frames.
host::Player* gPlayer = nullptr;
const host::StateWatch* gWatch = nullptr;
web::PageStates* gStates = nullptr;

int Run(const host::Options& options, bool page) {
  host::RunHooks hooks;
  hooks.stop = StopRequested;
  hooks.writePicture = WritePicture;
  hooks.writeScaledPicture = WriteScaledPicture;
  hooks.openTrace = [](const std::string& file, std::string&) { return std::make_unique<TraceSink>(file); };
  // In the page the show plays from its start as after a seek.
  hooks.watched = page;
  if (page)
    hooks.addOutputs = [&](host::Fanout& outputs, host::Player& player, std::string&) {
      gWatch = &outputs.Add(std::make_unique<host::StateWatch>());
      outputs.Add(std::make_unique<PageSink>(options, player, *gWatch, *gStates));
      gPlayer = &player;
      return true;
    };
  web::PageStates states;
  gStates = &states;
  host::ShowResult result = host::RunShowWith(options, PageData().Files(), hooks);
  gPlayer = nullptr;
  gWatch = nullptr;
  gStates = nullptr;
  // The speed line sums up a run; after a failure of the host the reason stands alone.
  if (options.headless && result.ran && result.status != 70)
    std::fprintf(stderr, "tanzhaus: %s\n", host::SpeedLine(result).c_str());
  return result.status;
}

// What the web build cannot do, as the native program would say it.
const char* Unavailable(const host::Options& o, bool page) {
  if (!o.dataDir.empty()) return "--data is not available in the web build";
  if (!o.assetsDir.empty()) return "--assets is not available in the web build";
  if (!o.record.empty()) return "--record is not available in the web build";
  if (page && !o.framesDir.empty()) return "--frames is not available in the page";
  if (page && !o.traceFile.empty()) return "--trace is not available in the page";
  if (page && o.StateAt()) return "--state-at is not available in the page (window.tanzhaus.machineState() is)";
  return nullptr;
}

// The scenes listed, or the start and end resolved (a scene's by a run of the
// show; under node the run itself refuses a start past the end, as
// natively); false when that is all there is to do or it went wrong, with the
// status.
bool Resolve(host::Options& o, int& status) {
  host::Timeline timeline;
  if (o.listScenes || !o.startScene.empty() || !o.endScene.empty() || !o.stateAtScene.empty())
    timeline = host::FindScenes(host::MachineSettingsOf(o), PageData().Files(), Picos(o.timeLimitSeconds));
  if (o.listScenes) {
    std::string list = host::SceneList(timeline);
    std::fputs(list.c_str(), stdout);
    WebTimeline(list.c_str());
    status = 0;
    return false;
  }
  std::string error;
  if (host::ResolveRange(o, timeline, error) && host::StartsBeforeTheEnd(o, timeline, error)) return true;
  std::fprintf(stderr, "tanzhaus: %s\n", error.c_str());
  status = 64;
  return false;
}

// --state-at under node, as natively.
int PrintStateAt(const host::Options& o) {
  std::string json, error;
  int status = host::StateAt(host::MachineSettingsOf(o), PageData().Files(), Picos(*o.stateAtSeconds), json, error);
  if (status != 0) std::fprintf(stderr, "tanzhaus: %s\n", error.c_str());
  else std::printf("%s\n", json.c_str());
  return status;
}

// The page's look before Play: the options as a run would take them (a
// start past the end refused as natively), the verdict as soon as it is
// known, and the scenes and the length for the controls.
int Check(host::Options& o) {
  std::string error;
  auto refuse = [&] {
    std::fprintf(stderr, "tanzhaus: %s\n", error.c_str());
    WebChecked(64);
    return 64;
  };
  bool names = !o.startScene.empty() || !o.endScene.empty();
  // Without scenes' names the range needs no run of the show, nor does a
  // start at 0 its end: Play comes at once, the scenes after.
  if (!names && !host::ResolveRange(o, host::Timeline(), error)) return refuse();
  bool early = !names && o.startSeconds <= 0;
  if (early) WebChecked(0);
  host::Timeline timeline =
      host::FindScenes(host::MachineSettingsOf(o), BuiltinDataSet(), Picos(o.timeLimitSeconds));
  WebTimeline(host::SceneList(timeline).c_str());
  if (early) return 0;
  if (names && !host::ResolveRange(o, timeline, error)) return refuse();
  if (!host::StartsBeforeTheEnd(o, timeline, error)) return refuse();
  WebChecked(0);
  return 0;
}

}  // namespace

// The machine's state now, as --state-at prints it, for the page's
// inspector (window.tanzhaus.machineState()); "null" while no show plays.
// The text lives until the next call.
extern "C" EMSCRIPTEN_KEEPALIVE const char* TanzhausState() {
  static std::string json;
  json = gPlayer != nullptr && gWatch != nullptr ? host::StateJson(*gPlayer, *gWatch) : "null";
  return json.c_str();
}

// The inspector's document of frame `frame` (the nearest before it that is
// kept), with its pattern's rows unless the page holds version `knownRows`
// of them; "null" while no show plays. The text lives until the next call.
extern "C" EMSCRIPTEN_KEEPALIVE const char* TanzhausInspect(double frame, int knownRows) {
  // A frame number from the page, within what converts to one.
  if (gStates == nullptr || !(frame >= 0 && frame <= 0x1p53)) return "null";
  return gStates->Document(static_cast<uint64_t>(frame), knownRows).c_str();
}

// The DAC's levels of frame `frame` unless the page holds version `knownDac`
// of them ("null" then, and while no show plays). The text lives until the
// next call.
extern "C" EMSCRIPTEN_KEEPALIVE const char* TanzhausDac(double frame, int knownDac) {
  if (gStates == nullptr || !(frame >= 0 && frame <= 0x1p53)) return "null";
  return gStates->DacDocument(static_cast<uint64_t>(frame), knownDac).c_str();
}

// A file dropped onto the page (or chosen), `size` bytes at `bytes`: kept
// for TanzhausTake as the data file or the source of that name, "" then;
// else why not, in a line. The text lives until the next call.
extern "C" EMSCRIPTEN_KEEPALIVE const char* TanzhausHand(const char* name, const uint8_t* bytes, int size) {
  static std::string error;
  error.clear();
  std::vector<uint8_t> content;
  if (size > 0) content.assign(bytes, bytes + size);
  if (!PageData().Hand(name, std::move(content), error) && error.empty()) error = "not taken";
  return error.c_str();
}

// The files handed since the last call, built and tried by a run of the show
// with the page's options (`args`, one a line): {"taken", "files", "words",
// "scenes" (as --list-scenes prints them)}. Taken, a seek with a replay
// plays the show with them. The text lives until the next call.
extern "C" EMSCRIPTEN_KEEPALIVE const char* TanzhausTake(const char* args) {
  static std::string text;
  std::vector<std::string> words{"tanzhaus"};
  for (std::string_view rest = args; !rest.empty();) {
    const size_t end = rest.find('\n');
    words.emplace_back(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  host::Options options;
  std::string error;
  // The page's options were checked before Play; these are the same.
  host::ParseOptions(static_cast<int>(argv.size()), argv.data(), options, error);
  const web::PageFiles::Result r =
      PageData().Take(host::MachineSettingsOf(options), Picos(options.timeLimitSeconds));
  nlohmann::json doc = {{"taken", r.taken}, {"files", r.files}, {"words", r.words}};
  if (r.taken) doc["scenes"] = host::SceneList(r.timeline);
  text = doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return text.c_str();
}

int main(int argc, char** argv) {
  bool page = WebInPage() != 0;
  bool check = WebChecking() != 0;
  host::Options options;
  std::string error;
  int status = 0;
  if (!host::ParseOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "tanzhaus: %s\n", error.c_str());
    status = 64;
  } else if (options.help) {
    std::fputs(host::HelpText().c_str(), stdout);
  } else if (options.version) {
    std::printf("tanzhaus %s\n", TANZHAUS_VERSION);
  } else if (const char* why = Unavailable(options, page || check)) {
    std::fprintf(stderr, "tanzhaus: %s\n", why);
    status = 64;
  } else if (check) {
    status = Check(options);
  } else if (!Resolve(options, status)) {
  } else if (options.StateAt()) {
    status = PrintStateAt(options);
  } else if (!page && !options.headless) {
    std::fprintf(stderr,
                 "tanzhaus: no display available under node; to play the show without one, "
                 "run: node tanzhaus.js --headless\n");
    status = 70;
  } else {
    status = Run(options, page && !options.headless);
  }
  std::fflush(stdout);
  WebFinished(status);
  return status;
}
