// The watch on the sources of --assets: how a folder's changes are seen
// (the kernel's events, or a scan of times and sizes), and how a burst of
// them becomes one rebuild of what changed, a fault, and its mending.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <utility>

#include "host/SourceWatch.h"
#include "recipe/HostFile.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

class StepClock : public host::WallClock {
 public:
  TimePoint Now() override { return now_; }
  void Sleep(Duration d) override { now_ += d; }
  void Advance(double ms) { now_ += host::DurationOf(ms / 1000); }

 private:
  TimePoint now_{};
};

class SaidChanges : public host::FolderChanges {
 public:
  bool Take() override { return std::exchange(changed, false); }
  host::WallClock::Duration Interval() const override { return {}; }
  bool changed = false;
};

void Write(const fs::path& file, const std::string& text) {
  std::string error;
  ASSERT_TRUE(recipe::WriteHostFile(file.string(), std::vector<uint8_t>(text.begin(), text.end()), error)) << error;
}

// Each way of seeing changes sees each way a file changes, once, and
// nothing when nothing changed; the scan only at its own pace.
TEST(FolderChanges, SeeEveryKindOfSaveOnce) {
  using Watcher = std::unique_ptr<host::FolderChanges> (*)(const std::string&);
  const std::pair<const char*, Watcher> watchers[] = {{"events", host::WatchWithEvents},
                                                      {"scanning", host::WatchByScanning}};
  for (const auto& watcher : watchers) {
    const std::string name = watcher.first;
    SCOPED_TRACE(name);
    const test::TempDir dir("folder-changes");
    fs::create_directories(dir / "tunes");
    Write(dir / "tunes" / "a.tune", "one\n");
    std::unique_ptr<host::FolderChanges> changes = watcher.second(dir.File(""));
    ASSERT_TRUE(changes);
    EXPECT_FALSE(changes->Take()) << "nothing yet";
    EXPECT_EQ(changes->Interval() > host::WallClock::Duration::zero(), name == "scanning");
    const std::pair<const char*, std::function<void()>> saves[] = {
        {"written in place", [&] { Write(dir / "tunes" / "a.tune", "one two\n"); }},
        {"saved by rename", [&] {
           Write(dir / "tunes" / ".a.tune.swp", "one two three\n");
           fs::rename(dir / "tunes" / ".a.tune.swp", dir / "tunes" / "a.tune");
         }},
        {"a file in a new folder", [&] {
           fs::create_directories(dir / "figure");
           // The folder, watched from now on.
           if (name == "events") {
             EXPECT_TRUE(changes->Take());
           }
           Write(dir / "figure" / "dance.txt", "pose\n");
         }},
        {"the new folder's file written", [&] { Write(dir / "figure" / "dance.txt", "pose stand\n"); }},
        {"a file removed", [&] { fs::remove(dir / "tunes" / "a.tune"); }},
    };
    for (const auto& [how, save] : saves) {
      SCOPED_TRACE(how);
      save();
      EXPECT_TRUE(changes->Take());
      EXPECT_FALSE(changes->Take()) << "seen once";
    }
  }
}

// The watch on a copy of the project's tunes: the builder runs once the
// folder has been quiet a moment, makes the tune changed (and only that),
// keeps the last good data through a fault, which it reports until the
// source is mended.
TEST(SourceWatch, ABurstIsOneRebuildAndAFaultStandsUntilMended) {
  const test::TempDir dir("source-watch");
  const std::string assets = dir.File("assets");
  fs::copy(TANZHAUS_SOURCE_DIR "/assets", assets, fs::copy_options::recursive);
  const fs::path tune = fs::path(assets) / "tunes" / "fondrik.tune";
  std::string text, error;
  ASSERT_TRUE(recipe::ReadHostText(tune.string(), text, error)) << error;
  const size_t at = text.find("sample 1 kick volume 64");
  ASSERT_NE(at, std::string::npos);
  auto withLine = [&](const std::string& line) { return std::string(text).replace(at, 23, line); };

  recipe::SourceFolder sources(assets);
  recipe::DataSetBuilder builder(recipe::kTuneFiles);
  ASSERT_TRUE(builder.Update(sources).Ok());
  const std::shared_ptr<pc::MemoryFiles> first = builder.Files();
  auto said = std::make_unique<SaidChanges>();
  SaidChanges& changes = *said;
  StepClock clock;
  host::SourceWatch watch(assets, builder, std::move(said), clock);
  EXPECT_FALSE(watch.Poll()) << "nothing changed";

  // An editor's save: a burst of events over 30 ms.
  Write(tune, withLine("sample 1 kick volume 20"));
  changes.changed = true;
  EXPECT_FALSE(watch.Poll());
  clock.Advance(30);
  changes.changed = true;
  EXPECT_FALSE(watch.Poll());
  clock.Advance(40);
  EXPECT_FALSE(watch.Poll()) << "40 ms after the last event";
  clock.Advance(15);
  std::optional<host::DataChange> rebuilt = watch.Poll();
  ASSERT_TRUE(rebuilt);
  EXPECT_EQ(rebuilt->note.rfind("rebuilt fondrik.mod in ", 0), 0u) << rebuilt->note;
  EXPECT_EQ(rebuilt->error, "");
  ASSERT_TRUE(rebuilt->files);
  auto bytes = [](const std::shared_ptr<pc::DataSource>& files, const char* name) {
    const auto* memory = dynamic_cast<const pc::MemoryFiles*>(files.get());
    EXPECT_TRUE(memory != nullptr && memory->Files().count(name)) << name;
    return memory != nullptr && memory->Files().count(name) ? *memory->Files().at(name) : std::vector<uint8_t>();
  };
  EXPECT_NE(bytes(rebuilt->files, "fondrik.mod"), bytes(first, "fondrik.mod"));
  EXPECT_EQ(bytes(rebuilt->files, "indian.mod"), bytes(first, "indian.mod"));
  EXPECT_FALSE(watch.Poll()) << "one rebuild for the burst";

  // A fault: reported, nothing to play anew; a save that leaves it as it
  // was reports nothing more, and the last good data stays.
  auto save = [&](const std::string& line) {
    if (!line.empty()) Write(tune, withLine(line));
    changes.changed = true;
    EXPECT_FALSE(watch.Poll());
    clock.Advance(60);
    return watch.Poll();
  };
  const std::shared_ptr<pc::MemoryFiles> good = builder.Files();
  std::optional<host::DataChange> broken = save("sample 1 kick volume 99");
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->error, assets + "/tunes/fondrik.tune:15: sample volume is 0..64");
  EXPECT_EQ(broken->errors, std::vector<std::string>{broken->error});
  EXPECT_FALSE(broken->files);
  EXPECT_EQ(broken->note, "");
  EXPECT_FALSE(save("")) << "the same fault";
  EXPECT_EQ(bytes(builder.Files(), "fondrik.mod"), bytes(good, "fondrik.mod")) << "the last good data";

  // Mended as it was before the fault: no data file is new, the fault goes.
  std::optional<host::DataChange> mended = save("sample 1 kick volume 20");
  ASSERT_TRUE(mended);
  EXPECT_EQ(mended->error, "");
  EXPECT_TRUE(mended->errors.empty());
  EXPECT_FALSE(mended->files) << "nothing to play anew";
  EXPECT_EQ(mended->note.rfind("no data file changed (", 0), 0u) << mended->note;
}

}  // namespace
