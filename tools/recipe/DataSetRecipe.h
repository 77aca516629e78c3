// The whole data set made from a folder of sources, in memory, and made again
// in part when sources change. Each data file comes from one step of the
// recipe (a tune with its instruments, the figure's rig and dance, the
// textures, one picture description with the font); a step remembers what
// it read, and runs again only when one of those sources (or a file it takes
// from an earlier step) is no longer the same.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pc/DataSource.h"
#include "recipe/SourceFiles.h"

namespace recipe {

// What one update did.
struct BuildReport {
  std::vector<std::string> rebuilt;  // the data files made afresh ("indian.mod", "data/handpic.PDT")
  std::vector<std::string> errors;   // every fault the sources have now, "FILE:LINE: what"
  double seconds = 0;                // how long the update took
  bool Ok() const { return errors.empty(); }
  // One line: "rebuilt indian.mod in 0.05 s", "nothing changed", or the
  // first error (with how many more there are).
  std::string Summary() const;
};

// The recipe's parts, for a builder of some of them.
enum RecipePart : unsigned {
  kTuneFiles = 1,     // the three tunes
  kFigureFiles = 2,   // "orgman", "anifi" and the ten texture maps
  kPictureFiles = 4,  // the seven pictures, the title and the sprite frames
  kEveryFile = 7,
};

class DataSetBuilder {
 public:
  explicit DataSetBuilder(unsigned parts = kEveryFile);
  ~DataSetBuilder();
  DataSetBuilder(const DataSetBuilder&) = delete;
  DataSetBuilder& operator=(const DataSetBuilder&) = delete;

  // Runs every step that has not run yet, and every step whose sources
  // changed since it last ran. A step that fails keeps the files of its
  // last good run, and its error stands until its sources change.
  BuildReport Update(SourceFiles& sources);
  // Every data file made, the last good one of each step, in the order of
  // the steps.
  std::vector<DataFile> DataFiles() const;
  // The same as the show's drive sees them ("data\handpic.pdt"); a new set
  // on every call.
  std::shared_ptr<pc::MemoryFiles> Files() const;
  // True when every step has made its files and none fails now.
  bool Complete() const;
  // For every data file, the sources its step read when it last ran (paths
  // among the sources, sorted).
  std::map<std::string, std::vector<std::string>> SourcesOf() const;
  // Every source some step read, sorted.
  std::vector<std::string> SourcesRead() const;

 private:
  struct Step;
  std::vector<std::unique_ptr<Step>> steps_;
};

// The whole data set built once: true with its files, or false with every
// error the sources have.
bool BuildDataSet(SourceFiles& sources, std::vector<DataFile>& files, std::vector<std::string>& errors);
// Writes `files` under `dir` (its folders made as needed).
bool WriteDataFiles(const std::vector<DataFile>& files, const std::string& dir, std::string& error);

}  // namespace recipe
