// The data recipe on the project's own sources: the whole data set made in
// memory, and the steps that run again after one source changes, as the
// window's watch does after a save.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "recipe/DataSetRecipe.h"
#include "recipe/HostFile.h"

namespace {

namespace fs = std::filesystem;

// Every file of assets/ in memory, so that the disk takes no part.
recipe::SourceMemory ProjectSources() {
  recipe::SourceMemory sources;
  const fs::path root = fs::path(TANZHAUS_SOURCE_DIR) / "assets";
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::string text, error;
    if (e.is_regular_file() && recipe::ReadHostText(e.path().string(), text, error))
      sources.Set(fs::relative(e.path(), root).generic_string(), text);
  }
  return sources;
}

void BM_BuildDataSet(benchmark::State& state) {
  recipe::SourceMemory sources = ProjectSources();
  for (auto _ : state) {
    recipe::DataSetBuilder builder;
    const recipe::BuildReport report = builder.Update(sources);
    if (!report.Ok()) state.SkipWithError(report.errors.front().c_str());
  }
}
BENCHMARK(BM_BuildDataSet)->Unit(benchmark::kMillisecond);

// The source changed (a comment added and taken away in turn), and the
// update that follows.
const char* const kChangedSources[] = {"tunes/indian.tune",   "tunes/fondrik.ins",  "figure/dance.txt",
                                       "figure/textures/face1.txt", "pictures/girl.pic", "pictures/title.pic",
                                       "pictures/font.txt"};

void BM_RebuildAfterChange(benchmark::State& state) {
  const std::string path = kChangedSources[state.range(0)];
  state.SetLabel(path);
  recipe::SourceMemory sources = ProjectSources();
  recipe::DataSetBuilder builder;
  builder.Update(sources);
  std::string text, error;
  sources.Read(path, text, error);
  bool changed = false;
  size_t rebuilt = 0;
  for (auto _ : state) {
    changed = !changed;
    sources.Set(path, changed ? text + "\n# changed\n" : text);
    const recipe::BuildReport report = builder.Update(sources);
    if (!report.Ok()) state.SkipWithError(report.errors.front().c_str());
    rebuilt = report.rebuilt.size();
  }
  state.counters["files"] = static_cast<double>(rebuilt);
}
BENCHMARK(BM_RebuildAfterChange)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

}  // namespace
