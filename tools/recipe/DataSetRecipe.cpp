/*
 * Builds the data files in memory as an ordered list of steps, each a closure that turns sources
 * into named byte blocks. Update hands a step a logging wrapper around the sources, stores the log
 * with the result, and next time rereads the logged paths to decide whether the step must run
 * again. A step may also take a file made by an earlier one, which is why the list order matters
 * and why such files enter the same log under a marked name. The query methods read only what the
 * steps stored, so they reflect the last Update. The free functions at the end use a fresh builder
 * for a single pass, and those given an output folder write the result there.
 */
#include "recipe/DataSetRecipe.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>

#include "recipe/FigureRecipe.h"
#include "recipe/HostFile.h"
#include "recipe/PictureRecipe.h"
#include "recipe/TuneRecipe.h"
#include "recipe/TuneText.h"

namespace recipe {

namespace {

// What a step read: a source's bytes, or nothing where there was no file to
// read (a file that appears later makes the step run again). Files taken
// from an earlier step are kept under their name after kEarlier.
using ReadLog = std::map<std::string, std::optional<std::string>>;
constexpr char kEarlier = '=';

// The sources as one step sees them: every read is logged.
class LoggedSources : public SourceFiles {
 public:
  // Holds references only, so both the sources and the log must outlive it; Update keeps all three
  // on its stack for the length of one run.
  LoggedSources(SourceFiles& sources, ReadLog& log) : sources_(sources), log_(log) {}
  bool Read(const std::string& path, std::string& text, std::string& error) override {
    if (sources_.Read(path, text, error)) {
      // A path read twice keeps the text of the later read.
      log_[path] = text;
      return true;
    }
    // A missing file is logged as nullopt, not as an empty string, so a file that turns up empty
    // still counts as a change.
    log_[path] = std::nullopt;
    return false;
  }
  std::string Shown(const std::string& path) const override { return sources_.Shown(path); }

 private:
  SourceFiles& sources_;
  ReadLog& log_;
};

// The files made so far by the steps before the one that runs.
using EarlierFiles = std::function<const DataFile*(const std::string& name)>;

using StepRun = std::function<bool(SourceFiles& sources, const EarlierFiles& earlier, ReadLog& log,
                                   std::vector<DataFile>& made, std::vector<std::string>& errors)>;

std::string Bytes(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

// Rounds to hundredths, so 0.046 gives "0.05 s".
std::string Seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", s);
  return text;
}

}  // namespace

// The fields from two runs can sit side by side here: after a failure `read` and `errors` belong
// to the failed run, while `made` is still that of the last good one.
struct DataSetBuilder::Step {
  StepRun run;
  bool ran = false;
  ReadLog read;                     // what the last run read
  std::vector<DataFile> made;       // the files of the last good run
  std::vector<std::string> errors;  // of the last run

  // Whether anything the last run read is no longer what it was.
  bool Changed(SourceFiles& sources, const EarlierFiles& earlier) const {
    // Compares whole contents, not times or sizes, and stops at the first difference. These reads
    // go to the plain sources, so checking leaves the log as it was.
    for (const auto& [path, was] : read) {
      std::optional<std::string> now;
      // "=data/girl1.PDT" is looked up as "data/girl1.PDT" among the earlier steps' files. If no
      // step before this one has made it, `now` stays empty, which matches a log entry of nullopt.
      if (!path.empty() && path[0] == kEarlier) {
        if (const DataFile* f = earlier(path.substr(1))) now = Bytes(f->bytes);
      } else {
        std::string text, ignored;
        if (sources.Read(path, text, ignored)) now = std::move(text);
      }
      if (now != was) return true;
    }
    return false;
  }
};

namespace {

// One of the three tunes and the instrument files it names.
StepRun TuneStep(const std::string& name) {
  // The name is captured by value, because the closure lives on in its Step after this function
  // has returned.
  return [name](SourceFiles& sources, const EarlierFiles&, ReadLog&, std::vector<DataFile>& made,
                std::vector<std::string>& errors) {
    std::vector<uint8_t> mod;
    std::string error;
    if (!BuildMod(sources, "tunes/" + name + ".tune", mod, error)) {
      errors.push_back(error);
      return false;
    }
    made.push_back({name + ".mod", std::move(mod)});
    return true;
  };
}

bool FigureStep(SourceFiles& sources, const EarlierFiles&, ReadLog&, std::vector<DataFile>& made,
                std::vector<std::string>& errors) {
  figure::FigureDesign design;
  std::string error;
  if (!figure::DesignDance(sources, design, error)) {
    errors.push_back(error);
    return false;
  }
  // Both files come from one design, so the base pose and the step records that are applied to it
  // are always replaced together.
  made.push_back({"orgman", figure::PoseBytes(design.files.base)});
  made.push_back({"anifi", figure::StepRecordBytes(design.files)});
  return true;
}

bool TextureStep(SourceFiles& sources, const EarlierFiles&, ReadLog&, std::vector<DataFile>& made,
                 std::vector<std::string>& errors) {
  std::vector<std::vector<uint8_t>> maps;
  // Takes the whole error list, so one run can report several texture faults, where the other
  // steps add one at a time.
  if (!figure::BuildTextures(sources, maps, errors)) return false;
  // Map t is stored under name t, so the maps must come back in the order of kTextureNames.
  for (int t = 0; t < figure::kTextureCount; ++t)
    made.push_back({"data/" + std::string(figure::kTextureNames[t]) + ".txm", std::move(maps[size_t(t)])});
  return true;
}

// One picture description; the drum picture also keeps the first girl's
// colour 0, which stays on screen into the drum scene.
StepRun PictureStep(const std::string& source) {
  return [source](SourceFiles& sources, const EarlierFiles& earlier, ReadLog& log, std::vector<DataFile>& made,
                  std::vector<std::string>& errors) {
    StrokeFont font;
    std::string error;
    // The font is read for each picture, so it lands in every picture step's log and a change to
    // it reruns them all.
    if (!ReadStrokeFont(sources, font, error) || !BuildPictureFiles(sources, source, font, made, error)) {
      errors.push_back(error);
      return false;
    }
    if (source == "drumpic.pic") {
      const std::string girl1 = "data/girl1.PDT";
      // Finds the file only if girl1's step stands before this one in PictureSources(); otherwise
      // the result is null and the colour check is skipped.
      const DataFile* g = earlier(girl1);
      // Logged by hand because this read bypasses LoggedSources. The null case is logged too, so
      // the step runs again once girl1 exists.
      log[kEarlier + girl1] = g ? std::optional<std::string>(Bytes(g->bytes)) : std::nullopt;
      if (g && !KeepsColourZero(g->bytes, made.front().bytes)) {
        errors.push_back(sources.Shown("pictures/" + source) +
                         ": colour 0 must be girl1's, which stays on screen through the drum scene");
        return false;
      }
    }
    return true;
  };
}

}  // namespace

// The steps are fixed here and run later in the order they are added. `parts` is a bit mask: 5
// gives the tunes and the pictures but no figure files.
DataSetBuilder::DataSetBuilder(unsigned parts) {
  auto add = [&](StepRun run) {
    steps_.push_back(std::make_unique<Step>());
    steps_.back()->run = std::move(run);
  };
  if (parts & kTuneFiles)
    for (const char* name : {"indian", "fondrik", "diving"}) add(TuneStep(name));
  if (parts & kFigureFiles) {
    add(FigureStep);
    add(TextureStep);
  }
  if (parts & kPictureFiles)
    for (const std::string& source : PictureSources()) add(PictureStep(source));
}

// Defined here because destroying the unique_ptrs needs the complete Step type, which the header
// only declares.
DataSetBuilder::~DataSetBuilder() = default;

BuildReport DataSetBuilder::Update(SourceFiles& sources) {
  // A steady clock keeps the duration right even if the system time is set during the update.
  const auto start = std::chrono::steady_clock::now();
  BuildReport report;
  // Steps run in order, so that a step finds the files of the ones before it
  // as they are now.
  size_t current = 0;
  // Captures `current` by reference, so the search always ends just before the running step. The
  // pointer leads into that earlier step's `made`, which stays put while a later step runs.
  const EarlierFiles earlier = [&](const std::string& name) -> const DataFile* {
    for (size_t s = 0; s < current; ++s)
      for (const DataFile& f : steps_[s]->made)
        if (f.name == name) return &f;
    return nullptr;
  };
  for (current = 0; current < steps_.size(); ++current) {
    Step& step = *steps_[current];
    // `ran` is tested first because a step that has never run has an empty log, and an empty log
    // never looks changed.
    if (!step.ran || step.Changed(sources, earlier)) {
      ReadLog log;
      LoggedSources logged(sources, log);
      std::vector<DataFile> made;
      step.errors.clear();
      step.ran = true;
      if (step.run(logged, earlier, log, made, step.errors)) {
        // Replaced only on success; files made before a failure are dropped with the local `made`,
        // so a step's files never mix two runs.
        step.made = std::move(made);
        for (const DataFile& f : step.made) report.rebuilt.push_back(f.name);
      }
      // Stored after a failure as well; otherwise a broken source would be compared with an old
      // log and the step would run again on every update.
      step.read = std::move(log);
    }
    // Also repeats the errors of steps that did not run this time, so a standing fault stays in
    // each report until it is cured.
    report.errors.insert(report.errors.end(), step.errors.begin(), step.errors.end());
  }
  report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return report;
}

std::vector<DataFile> DataSetBuilder::DataFiles() const {
  std::vector<DataFile> files;
  for (const auto& step : steps_) files.insert(files.end(), step->made.begin(), step->made.end());
  return files;
}

std::shared_ptr<pc::MemoryFiles> DataSetBuilder::Files() const {
  auto files = std::make_shared<pc::MemoryFiles>();
  for (const auto& step : steps_)
    for (const DataFile& f : step->made) {
      // "data/girl1.PDT" is added as "data\girl1.PDT", while DataFiles() keeps the forward slash.
      std::string dos = f.name;
      std::replace(dos.begin(), dos.end(), '/', '\\');
      files->Add(dos, f.bytes);
    }
  return files;
}

// Old files alone are not enough: a step that failed after a good run still has `made`, but its
// errors make this false.
bool DataSetBuilder::Complete() const {
  return std::all_of(steps_.begin(), steps_.end(),
                     [](const auto& step) { return step->ran && step->errors.empty() && !step->made.empty(); });
}

std::map<std::string, std::vector<std::string>> DataSetBuilder::SourcesOf() const {
  std::map<std::string, std::vector<std::string>> sources;
  for (const auto& step : steps_) {
    std::vector<std::string> read;
    // Drops the "=" entries, which name made files and not sources.
    for (const auto& [path, text] : step->read)
      if (path.empty() || path[0] != kEarlier) read.push_back(path);
    for (const DataFile& f : step->made) sources[f.name] = read;
  }
  return sources;
}

std::vector<std::string> DataSetBuilder::SourcesRead() const {
  std::set<std::string> read;
  for (const auto& [file, from] : SourcesOf()) read.insert(from.begin(), from.end());
  return {read.begin(), read.end()};
}

// Errors win over rebuilt files, even when both are present: three errors give the first and "(and
// 2 more)".
std::string BuildReport::Summary() const {
  if (!errors.empty())
    return errors.front() + (errors.size() > 1 ? " (and " + std::to_string(errors.size() - 1) + " more)" : "");
  if (rebuilt.empty()) return "nothing changed";
  std::string what;
  // Up to three names are listed; four or more become a count, as in "rebuilt 4 files in 0.05 s".
  if (rebuilt.size() > 3) {
    what = std::to_string(rebuilt.size()) + " files";
  } else {
    for (const std::string& name : rebuilt) what += (what.empty() ? "" : ", ") + name;
  }
  return "rebuilt " + what + " in " + Seconds(seconds);
}

namespace {

// A part of the data set built from `sources` into `outDir`; false with the
// first error.
bool BuildPart(unsigned part, SourceFiles& sources, const std::string& outDir, std::string& error) {
  // A new builder has run nothing, so this one Update runs every step of the part. Any error
  // returns before the first write, leaving the folder untouched.
  DataSetBuilder builder(part);
  const BuildReport report = builder.Update(sources);
  if (!report.errors.empty()) {
    error = report.errors.front();
    return false;
  }
  return WriteDataFiles(builder.DataFiles(), outDir, error);
}

}  // namespace

bool BuildTunes(const std::string& assetsDir, const std::string& outDir, std::string& error) {
  SourceFolder sources(assetsDir);
  return BuildPart(kTuneFiles, sources, outDir, error);
}

bool BuildFigureData(const std::string& assetsDir, const std::string& outDir, std::string& error) {
  SourceFolder sources(assetsDir);
  return BuildPart(kFigureFiles, sources, outDir, error);
}

bool BuildPictures(const std::string& assetsDir, const std::string& outDir, std::string& error) {
  SourceFolder sources(assetsDir);
  return BuildPictures(sources, outDir, error);
}

bool BuildPictures(SourceFiles& sources, const std::string& outDir, std::string& error) {
  return BuildPart(kPictureFiles, sources, outDir, error);
}

bool BuildDataSet(SourceFiles& sources, std::vector<DataFile>& files, std::vector<std::string>& errors) {
  DataSetBuilder builder;
  BuildReport report = builder.Update(sources);
  errors = std::move(report.errors);
  // Filled even when errors are returned, with the files of the steps that succeeded.
  files = builder.DataFiles();
  return errors.empty();
}

// Writes in list order and stops at the first failure; files written before it stay on disk.
bool WriteDataFiles(const std::vector<DataFile>& files, const std::string& dir, std::string& error) {
  namespace fs = std::filesystem;
  for (const DataFile& f : files) {
    const fs::path path = fs::path(dir) / f.name;
    std::error_code ec;
    // An existing folder is no error here, so this can run for each file without a check first.
    fs::create_directories(path.parent_path(), ec);
    if (ec) {
      error = "cannot create " + Shown(path.parent_path().string()) + ": " + HostReason(ec.value());
      return false;
    }
    if (!WriteHostFile(path.string(), f.bytes, error)) return false;
  }
  return true;
}

}  // namespace recipe
