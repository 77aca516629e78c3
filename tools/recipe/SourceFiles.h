// Where the recipe reads its sources from: a folder laid out as assets/ on
// the host, or files held in memory (sources handed over by a page, tests).
// Paths are relative to the sources' folder with "/" between folders
// ("tunes/indian.tune"); messages name a file as its author knows it
// ("assets/tunes/indian.tune").
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace recipe {

class SourceFiles {
 public:
  virtual ~SourceFiles() = default;
  // The file's bytes, or false with a one-line reason naming it as `Shown`
  // does ("cannot open assets/tunes/x.ins: there is no such file").
  virtual bool Read(const std::string& path, std::string& text, std::string& error) = 0;
  // The path as messages show it.
  virtual std::string Shown(const std::string& path) const = 0;
};

// The sources in a folder of the host.
class SourceFolder : public SourceFiles {
 public:
  explicit SourceFolder(std::string dir) : dir_(std::move(dir)) {}
  bool Read(const std::string& path, std::string& text, std::string& error) override;
  std::string Shown(const std::string& path) const override;
  const std::string& Dir() const { return dir_; }

 private:
  std::string dir_;
};

// Sources held in memory, shown under `name` ("dropped/tunes/indian.tune").
class SourceMemory : public SourceFiles {
 public:
  explicit SourceMemory(std::string name = "") : name_(std::move(name)) {}
  void Set(const std::string& path, std::string text) { files_[path] = std::move(text); }
  void Remove(const std::string& path) { files_.erase(path); }
  const std::map<std::string, std::string>& Files() const { return files_; }
  bool Read(const std::string& path, std::string& text, std::string& error) override;
  std::string Shown(const std::string& path) const override;

 private:
  std::string name_;
  std::map<std::string, std::string> files_;
};

// A file the recipe makes: its path in the data set, "/" between folders
// ("indian.mod", "data/handpic.PDT"), and its bytes.
struct DataFile {
  std::string name;
  std::vector<uint8_t> bytes;
};

}  // namespace recipe
