// The show's scenes as the show itself marks them: a trace line "scene NAME"
// at each scene's start. A run of the show with nothing mixed or scanned out
// finds them all, and the length of the show, in a fraction of a second.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/Options.h"
#include "pc/DataSource.h"
#include "pc/Machine.h"

namespace host {

struct Scene {
  std::string name;
  pc::Time start = 0;
};

struct Timeline {
  std::vector<Scene> scenes;  // in time order
  pc::Time length = 0;        // when the program ended
  int status = -1;            // its exit status; -1 for a stop or a fault (or no run)
  // The last line the program wrote to the console (code page 437), or the
  // fault that stopped the machine: what it said as it ended.
  std::string words;
  // The index of the scene playing at `t`, -1 before the first.
  int SceneAt(pc::Time t) const;
};

// The scene whose start a trace line marks, or an empty name.
std::string SceneMarked(const std::string& traceLine);

// Plays the show on a machine of its own to its end (or to `limit`) as fast
// as it goes, and collects its scene marks.
Timeline FindScenes(const pc::MachineSettings& settings, std::shared_ptr<pc::DataSource> files,
                    pc::Time limit);

// The start of the scene called `name`: its whole name or the start of
// exactly one name, in any case ("drum", "end"). False with a one-line
// reason naming the scenes there are.
bool FindScene(const std::string& name, const Timeline& timeline, pc::Time& start,
               std::string& error);

// The options' start, end and --state-at in seconds: scenes' names looked
// up in `timeline`, a duration counted from the start; false with a reason.
bool ResolveRange(Options& options, const Timeline& timeline, std::string& error);

// False with a reason when the start lies at or past the end of a show that
// ends normally: nothing would play. A show that fails on its way, or one not
// run, is left to say so when it plays.
bool StartsBeforeTheEnd(const Options& options, const Timeline& timeline, std::string& error);
// The reason: the start, and the end of the show of `length`.
std::string PastTheEnd(double startSeconds, pc::Time length);

// The scenes as `--list-scenes` prints them: a line each, start in seconds,
// then the name; last the show's end, "(end)".
std::string SceneList(const Timeline& timeline);

}  // namespace host
