// The scenes found while the window opens: the run of the show that finds
// them (FindScenes, a tenth of a second) goes on in a process of its own,
// since the show's state is the process's, so that the first picture need
// not wait for it.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>

#include "host/Scenes.h"

namespace host {

// The scenes and the show's length, known now or found meanwhile.
class TimelineSource {
 public:
  virtual ~TimelineSource() = default;
  // The timeline once it is known (null before); with `wait`, waits until it is.
  virtual const Timeline* Get(bool wait) = 0;
};

class SceneSearch : public TimelineSource {
 public:
  // Starts the search (where no process can be made, finds them at once).
  SceneSearch(const pc::MachineSettings& settings, std::shared_ptr<pc::DataSource> files, pc::Time limit);
  ~SceneSearch() override;
  SceneSearch(const SceneSearch&) = delete;
  SceneSearch& operator=(const SceneSearch&) = delete;
  const Timeline* Get(bool wait) override;

 private:
  void Collect();
  std::optional<Timeline> found_;
  pid_t child_ = -1;
  int pipe_ = -1;
};

// The timeline as text, a line each: the status and the length, then each
// scene's start and name; and back (false for text that is not one).
std::string TimelineText(const Timeline& timeline);
bool ParseTimelineText(const std::string& text, Timeline& timeline);

}  // namespace host
