/*
 * Runs the show once on a machine of its own to learn when its scenes start and when it ends, then
 * answers questions from that timeline. SceneMarks listens to the machine's outputs during the
 * run, and FindScenes moves what it gathered into a Timeline. ResolveRange uses FindScene to turn
 * scene names in the options into seconds; StartsBeforeTheEnd reads those seconds, so for a start
 * given by name it must come after.
 */
#include "host/Scenes.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "show/ShowSequence.h"

namespace host {

namespace {

// Collects the scene marks; stops the show at the limit.
class SceneMarks : public pc::MachineOutputs {
 public:
  explicit SceneMarks(pc::Time limit) : limit_(limit) {}
  void OnFrame(pc::Machine&, const pc::VideoFrame& f) override {
    // The throw leaves the running show from inside its own output call and is caught in
    // FindScenes. A frame exactly at the limit still passes.
    if (f.time > limit_) throw pc::HostStop{70, ""};
  }
  bool Tracing() const override { return true; }
  void OnTrace(pc::Time t, const std::string& line) override {
    std::string name = SceneMarked(line);
    if (!name.empty()) scenes.push_back(Scene{name, t});
  }
  void OnConsoleLine(pc::Time, const std::string& text, uint8_t) override {
    // Lines of blanks alone are passed over, so that an empty last line does not hide the words
    // before it.
    if (text.find_first_not_of(' ') != std::string::npos) lastLine = text;
  }
  std::vector<Scene> scenes;
  std::string lastLine;

 private:
  pc::Time limit_;
};

std::string Lower(std::string s) {
  // tolower is undefined for negative values other than EOF, which a plain char above 127 can be,
  // hence the cast.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

int Timeline::SceneAt(pc::Time t) const {
  int at = -1;
  // Relies on the scenes being in time order. With starts 0, 10 and 20, t = 10 gives index 1,
  // since a scene already plays at its own start.
  for (size_t i = 0; i < scenes.size() && scenes[i].start <= t; ++i) at = static_cast<int>(i);
  return at;
}

std::string SceneMarked(const std::string& traceLine) {
  constexpr std::string_view kPrefix = "scene ";
  if (traceLine.compare(0, kPrefix.size(), kPrefix) != 0) return {};
  return traceLine.substr(kPrefix.size());
}

Timeline FindScenes(const pc::MachineSettings& settings, std::shared_ptr<pc::DataSource> files,
                    pc::Time limit) {
  SceneMarks marks(limit);
  pc::Machine m(settings, std::move(files));
  m.SetOutputs(&marks);
  // Nothing is listened to: the card moves its voices without mixing them.
  if (m.gus) m.gus->SkipMixingBefore(INT64_MAX);
  Timeline t;
  try {
    // Only a program that returns sets the status; a stop or a fault jumps past the assignment and
    // leaves it at -1.
    t.status = m.RunProgram(TanzhausMain);
  } catch (const pc::HostStop&) {
  } catch (const pc::MachineFault& fault) {
    t.words = std::string("the machine stopped: ") + fault.what();
  }
  if (t.words.empty()) t.words = std::move(marks.lastLine);
  t.scenes = std::move(marks.scenes);
  // After a stop or a fault this is the time the run had reached, not the show's full length.
  t.length = m.Now();
  return t;
}

bool FindScene(const std::string& name, const Timeline& timeline, pc::Time& start,
               std::string& error) {
  const std::string want = Lower(name);
  const Scene* found = nullptr;
  int prefixes = 0;
  for (const Scene& s : timeline.scenes) {
    std::string have = Lower(s.name);
    if (have == want) {
      found = &s;
      // A whole name wins over prefixes counted before it: with scenes "ending" and "end", the
      // name "end" finds the second and is not ambiguous.
      prefixes = 1;
      break;
    }
    // Every name starts with the empty string, so an empty name is kept from matching them all.
    if (!want.empty() && have.compare(0, want.size(), want) == 0) {
      found = &s;
      ++prefixes;
    }
  }
  if (found != nullptr && prefixes == 1) {
    start = found->start;
    return true;
  }
  std::string names;
  for (const Scene& s : timeline.scenes) names += (names.empty() ? "" : ", ") + s.name;
  error = (prefixes > 1 ? "more than one scene starts with '" : "no scene is called '") + name +
          "' (the scenes: " + names + ")";
  return false;
}

bool ResolveRange(Options& o, const Timeline& timeline, std::string& error) {
  pc::Time t;
  // A time that is no number is a scene's name; the reason says both.
  auto refuse = [&](const char* option, const std::string& name) {
    error = "bad value '" + name + "' for " + option + ": seconds such as 90 or 12.5, or a scene; " + error;
    return false;
  };
  // The start is settled first because a duration is counted from it below.
  if (!o.startScene.empty()) {
    if (!FindScene(o.startScene, timeline, t, error)) return refuse("--start", o.startScene);
    o.startSeconds = pc::TimeToSeconds(t);
  }
  if (!o.endScene.empty()) {
    if (!FindScene(o.endScene, timeline, t, error)) return refuse("--end", o.endScene);
    o.endSeconds = pc::TimeToSeconds(t);
  }
  if (!o.stateAtScene.empty()) {
    if (!FindScene(o.stateAtScene, timeline, t, error)) return refuse("--state-at", o.stateAtScene);
    o.stateAtSeconds = pc::TimeToSeconds(t);
  }
  // A duration replaces an end given as well: start 90 and duration 12.5 end at 102.5.
  if (o.durationSeconds) o.endSeconds = o.startSeconds + *o.durationSeconds;
  if (o.endSeconds && *o.endSeconds <= o.startSeconds) {
    error = "the end (--end or --duration) must come after the start";
    return false;
  }
  return true;
}

bool StartsBeforeTheEnd(const Options& options, const Timeline& timeline, std::string& error) {
  if (timeline.status != 0) return true;
  if (static_cast<pc::Time>(options.startSeconds * pc::kPicosPerSecond) < timeline.length) return true;
  error = PastTheEnd(options.startSeconds, timeline.length);
  return false;
}

std::string PastTheEnd(double startSeconds, pc::Time length) {
  return "--start " + FormatSeconds(startSeconds) + " is past the show's end at " +
         FormatSeconds(pc::TimeToSeconds(length));
}

std::string SceneList(const Timeline& timeline) {
  std::string out;
  char line[160];
  for (const Scene& s : timeline.scenes) {
    std::snprintf(line, sizeof line, "%8.3f  %s\n", pc::TimeToSeconds(s.start), s.name.c_str());
    out += line;
  }
  std::snprintf(line, sizeof line, "%8.3f  (end)\n", pc::TimeToSeconds(timeline.length));
  return out + line;
}

}  // namespace host
