/*
 * Watches a folder of sources and has the data files rebuilt once its changes have settled. Two
 * watchers stand behind one interface: one drains kernel events, the other compares scans of the
 * tree. SourceWatch::Poll asks the watcher whether anything changed, waits for a quiet spell, runs
 * the builder and returns a DataChange only when there is something new to tell. Poll has to be
 * called repeatedly, since both the looking and the waiting happen inside it.
 */
#include "host/SourceWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <tuple>

#include "recipe/HostFile.h"

namespace host {

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kEvents = IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE |
                             IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

class EventChanges : public FolderChanges {
 public:
  explicit EventChanges(int fd) : fd_(fd) {}
  ~EventChanges() override { ::close(fd_); }
  EventChanges(const EventChanges&) = delete;
  EventChanges& operator=(const EventChanges&) = delete;

  // The folder and the folders under it; false when not even the folder
  // itself can be watched.
  bool Add(const std::string& dir) {
    if (!AddOne(dir)) return false;
    // With an error code a folder that vanishes during the walk ends the walk instead of throwing;
    // the watches already added stay.
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec))
      if (it->is_directory(ec)) AddOne(it->path().string());
    return true;
  }

  // Reads until the non-blocking descriptor has nothing left, so a burst of events counts as one
  // change.
  bool Take() override {
    bool changed = false;
    alignas(inotify_event) char buffer[8192];
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) break;  // nothing more for now
      changed = true;
      const auto size = static_cast<size_t>(n);
      for (size_t at = 0; at + sizeof(inotify_event) <= size;) {
        inotify_event e;
        std::memcpy(&e, buffer + at, sizeof e);
        // The length covers the name and its zero padding, so it leads to the next event, while
        // the string built from the name stops at the first zero.
        const size_t name = at + sizeof(inotify_event), next = name + e.len;
        if (next > size) break;
        // A folder made among the sources is watched from now on.
        if ((e.mask & IN_ISDIR) && (e.mask & (IN_CREATE | IN_MOVED_TO)) && e.len > 0) {
          const auto where = paths_.find(e.wd);
          if (where != paths_.end()) Add((fs::path(where->second) / std::string(buffer + name)).string());
        }
        // The kernel has dropped this watch, so its descriptor no longer stands for a folder.
        if (e.mask & IN_IGNORED) paths_.erase(e.wd);
        at = next;
      }
    }
    return changed;
  }

  WallClock::Duration Interval() const override { return WallClock::Duration::zero(); }

 private:
  bool AddOne(const std::string& dir) {
    const int wd = inotify_add_watch(fd_, dir.c_str(), kEvents | IN_ONLYDIR);
    if (wd < 0) return false;
    // A folder already watched gives the same descriptor again, so after a move within the tree
    // this replaces its old path.
    paths_[wd] = dir;
    return true;
  }
  int fd_;
  std::map<int, std::string> paths_;  // each watch's folder
};

// Each file's time and size; a change of either (or a file come or gone) is a change.
class ScannedChanges : public FolderChanges {
 public:
  // The first scan is the baseline: files already there are not reported as changes.
  explicit ScannedChanges(std::string dir) : dir_(std::move(dir)) { seen_ = Scan(); }
  bool Take() override {
    auto now = Scan();
    if (now == seen_) return false;
    seen_ = std::move(now);
    return true;
  }
  WallClock::Duration Interval() const override { return std::chrono::milliseconds(100); }

 private:
  using Look = std::tuple<fs::file_time_type, uintmax_t>;
  std::map<std::string, Look> Scan() const {
    std::map<std::string, Look> files;
    // A folder that cannot be opened scans as empty, so losing it shows up as a change once files
    // had been seen.
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir_, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
      std::error_code e;
      if (!it->is_regular_file(e)) continue;
      const auto time = it->last_write_time(e);
      const auto size = it->file_size(e);
      if (!e) files[it->path().string()] = {time, size};
    }
    return files;
  }
  std::string dir_;
  std::map<std::string, Look> seen_;
};

}  // namespace

std::unique_ptr<FolderChanges> WatchWithEvents(const std::string& dir) {
  const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return nullptr;
  auto changes = std::make_unique<EventChanges>(fd);
  // When this fails, the watcher's destructor closes the descriptor.
  if (!changes->Add(dir)) return nullptr;
  return changes;
}

std::unique_ptr<FolderChanges> WatchByScanning(const std::string& dir) { return std::make_unique<ScannedChanges>(dir); }

SourceWatch::SourceWatch(std::string dir, recipe::DataSetBuilder& builder, std::unique_ptr<FolderChanges> changes,
                         WallClock& clock)
    : sources_(std::move(dir)), builder_(builder), changes_(std::move(changes)), clock_(clock) {}

std::optional<DataChange> SourceWatch::Poll() {
  const WallClock::TimePoint now = clock_.Now();
  // The first call looks at once; later ones keep to the watcher's interval, which is zero for
  // events and 100 ms for scans.
  if (!looked_ || now - lastLook_ >= changes_->Interval()) {
    looked_ = true;
    lastLook_ = now;
    if (changes_->Take()) {
      pending_ = true;
      lastChange_ = now;
    }
  }
  // Each change found restarts the wait, so a series of saves leads to one rebuild after the last
  // of them.
  if (!pending_ || now - lastChange_ < DurationOf(kQuietSeconds)) return std::nullopt;
  pending_ = false;
  // A step makes all its files again; those that came out as they were
  // need no replay (a comment edited, a texture of ten changed).
  std::map<std::string, std::vector<uint8_t>> before;
  for (recipe::DataFile& f : builder_.DataFiles()) before[f.name] = std::move(f.bytes);
  recipe::BuildReport report = builder_.Update(sources_);
  // Remembered before the list is narrowed, to tell a rebuild that gave the same bytes from one
  // that made nothing.
  const bool made = !report.rebuilt.empty();
  std::vector<std::string> changed;
  for (const recipe::DataFile& f : builder_.DataFiles()) {
    const auto was = before.find(f.name);
    if (std::find(report.rebuilt.begin(), report.rebuilt.end(), f.name) != report.rebuilt.end() &&
        (was == before.end() || was->second != f.bytes))
      changed.push_back(f.name);
  }
  report.rebuilt = changed;
  DataChange change;
  for (const std::string& e : report.errors) change.errors.push_back(recipe::Shown(e));
  change.error = recipe::Shown(report.Summary());
  if (report.Ok()) change.error.clear();
  if (!report.rebuilt.empty()) {
    change.files = builder_.Files();
    if (finder_) {
      // The caller gets a bare pointer to the scenes, so the previous set is kept for one more
      // change. Scenes handed out with one change are let go here only at the second change after
      // it that brings new files.
      scenes_[0] = std::move(scenes_[1]);
      scenes_[1] = finder_(change.files);
      change.scenes = scenes_[1].get();
    }
    // The errors are already copied into the change, so clearing them here only keeps them out of
    // the note.
    report.errors.clear();
    change.note = report.Summary();
  } else if (made) {
    char took[48];
    std::snprintf(took, sizeof took, "no data file changed (%.2f s)", report.seconds);
    change.note = took;
  }
  // The same error again, with no new files or note, is not repeated. An error that has gone away
  // is still reported, because the empty text differs from the standing one.
  if (change.files == nullptr && change.note.empty() && change.error == standing_) return std::nullopt;
  standing_ = change.error;
  return change;
}

}  // namespace host
