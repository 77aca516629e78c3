// The sources of --assets watched while the window plays: a save in the
// folder builds again the data files that depend on what changed, and the
// window plays on with them from where the viewer was.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/Presenter.h"
#include "host/WallClock.h"
#include "pc/DataSource.h"
#include "recipe/DataSetRecipe.h"

namespace host {

// Whether anything in a folder (or the folders in it) changed.
class FolderChanges {
 public:
  virtual ~FolderChanges() = default;
  // True when something changed since the last call; never waits.
  virtual bool Take() = 0;
  // How often Take is worth asking (a scan of the folder costs more than a
  // look at a queue of events).
  virtual WallClock::Duration Interval() const = 0;
};

// The kernel's events for the folder and every folder under it (a save by
// rename, as many editors do, is an event of the folder); null where there
// are none to be had.
std::unique_ptr<FolderChanges> WatchWithEvents(const std::string& dir);
// The files' times and sizes looked at again on every call.
std::unique_ptr<FolderChanges> WatchByScanning(const std::string& dir);

// The watch itself: events are gathered until the folder has been quiet a
// moment (an editor's save is a burst of them), then the builder runs.
class SourceWatch : public DataWatch {
 public:
  // `builder` has built the data set from `dir` once already.
  SourceWatch(std::string dir, recipe::DataSetBuilder& builder, std::unique_ptr<FolderChanges> changes,
              WallClock& clock);
  // A rebuild, when one was due and done now; else nothing.
  std::optional<DataChange> Poll() override;
  // How the scenes of a new data set are found (a new tune's tempo moves
  // them); without it the window keeps the ones it has.
  using SceneFinder = std::function<std::unique_ptr<TimelineSource>(std::shared_ptr<pc::DataSource>)>;
  void FindScenesWith(SceneFinder finder) { finder_ = std::move(finder); }
  // How long the folder must be quiet before a rebuild.
  static constexpr double kQuietSeconds = 0.05;

 private:
  recipe::SourceFolder sources_;
  recipe::DataSetBuilder& builder_;
  std::unique_ptr<FolderChanges> changes_;
  WallClock& clock_;
  WallClock::TimePoint lastLook_{}, lastChange_{};
  bool looked_ = false, pending_ = false;
  std::string standing_;  // the fault shown now
  SceneFinder finder_;
  // The searches of the last two data sets (the window may still hold the
  // one before until it takes the newest).
  std::unique_ptr<TimelineSource> scenes_[2];
};

}  // namespace host
