// The page's data set: the built-in one, with the files a visitor drops onto
// the page (or chooses) in place of the show's files of those names until
// the page is reloaded. A data file is taken as it is; a source of the
// recipe's is built by the recipe, with the show's other sources, into the
// data files it makes. What is handed is taken only when the show plays to
// its end with it; otherwise it is given back with what the show (or the
// recipe) said.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/Scenes.h"
#include "pc/DataSource.h"
#include "recipe/DataSetRecipe.h"
#include "recipe/SourceFiles.h"

namespace web {

// A name as a browser hands it over is a name, never a path: none that is
// empty, longer than 255 bytes, "." or "..", or holds '/', '\', ':' or a
// control character.
bool IsPlainName(const std::string& name);

// The entries of `paths` whose last part (after the last `separator`) is
// `name` in any case, as DOS matches names.
std::vector<std::string> NamesMatching(const std::vector<std::string>& paths, const std::string& name,
                                       char separator);

class PageFiles {
 public:
  // Larger than any file the show reads by far: a file beyond it is refused
  // before it is read into memory.
  static constexpr size_t kLargestFile = 16 << 20;

  // `files`: the data set the show plays from, changed in place when files
  // are taken. `sources`: fills a set with the show's own sources, when a
  // source is first handed over.
  using SourceLoader = std::function<void(recipe::SourceMemory&)>;
  PageFiles(std::shared_ptr<pc::MemoryFiles> files, SourceLoader sources);
  ~PageFiles();
  PageFiles(const PageFiles&) = delete;
  PageFiles& operator=(const PageFiles&) = delete;

  const std::shared_ptr<pc::MemoryFiles>& Files() const { return files_; }

  // A file handed over under `name`: kept for the next Take, as the data
  // file or the source of that name; false with a line that says why not
  // ("no data file of that name: X", "too large for the show: X").
  bool Hand(const std::string& name, std::vector<uint8_t> bytes, std::string& error);

  struct Result {
    bool taken = false;
    std::vector<std::string> files;  // the data files replaced ("indian.mod", "data\handpic.pdt")
    std::vector<std::string> words;  // why not: the recipe's faults, or what the show said as it ended
    host::Timeline timeline;         // the show's scenes and end with them
  };
  // What was handed since the last Take: its sources built, then the show
  // played with it on a machine of `settings` to its end (or to `limit`).
  // It is taken into Files() unless the recipe finds a fault or the show
  // ends otherwise than normally (a tune refused, a runtime error, a fault
  // of the machine); either way nothing stays handed.
  Result Take(const pc::MachineSettings& settings, pc::Time limit);

 private:
  bool LoadSources();

  std::shared_ptr<pc::MemoryFiles> files_;
  SourceLoader loader_;
  // The sources and the recipe's builder, made when a source is first handed.
  std::unique_ptr<recipe::SourceMemory> sources_;
  std::unique_ptr<recipe::DataSetBuilder> builder_;
  std::vector<std::string> sourceNames_;  // the sources the recipe reads ("tunes/indian.tune")
  std::map<std::string, std::vector<uint8_t>> data_;  // handed data files, by key
  std::map<std::string, std::string> handedSources_;  // handed sources, by path
};

}  // namespace web
