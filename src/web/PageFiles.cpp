#include "web/PageFiles.h"

#include <algorithm>

#include "media/Cp437.h"
#include "media/Printable.h"

namespace web {

namespace {

bool SameInAnyCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && pc::LowerAscii(a) == pc::LowerAscii(b);
}

// A data file's name in the recipe's form ("data/handpic.PDT") as the drive
// keys it ("data\handpic.pdt").
std::string DriveKey(const std::string& recipeName) {
  std::string key = pc::LowerAscii(recipeName);
  std::replace(key.begin(), key.end(), '/', '\\');
  return key;
}

}  // namespace

bool IsPlainName(const std::string& name) {
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || c == ':' || u < 0x20 || u == 0x7F) return false;
  }
  return true;
}

std::vector<std::string> NamesMatching(const std::vector<std::string>& paths, const std::string& name,
                                       char separator) {
  std::vector<std::string> found;
  for (const std::string& p : paths) {
    const size_t cut = p.rfind(separator);
    if (SameInAnyCase(cut == std::string::npos ? p : p.substr(cut + 1), name)) found.push_back(p);
  }
  return found;
}

PageFiles::PageFiles(std::shared_ptr<pc::MemoryFiles> files, SourceLoader sources)
    : files_(std::move(files)), loader_(std::move(sources)) {}

PageFiles::~PageFiles() = default;

bool PageFiles::LoadSources() {
  if (builder_) return true;
  if (!loader_) return false;
  sources_ = std::make_unique<recipe::SourceMemory>();
  loader_(*sources_);
  builder_ = std::make_unique<recipe::DataSetBuilder>();
  // The show's own data set first, so that a later update makes again only
  // what the handed sources change.
  if (!builder_->Update(*sources_).Ok()) {
    builder_.reset();
    return false;
  }
  sourceNames_ = builder_->SourcesRead();
  return true;
}

bool PageFiles::Hand(const std::string& name, std::vector<uint8_t> bytes, std::string& error) {
  const std::string shown = media::Printable(name);
  if (!IsPlainName(name)) {
    error = "not a file's name: " + shown;
    return false;
  }
  if (bytes.size() > kLargestFile) {
    error = "too large for the show: " + shown;
    return false;
  }
  std::vector<std::string> keys;
  for (const auto& [key, content] : files_->Files()) keys.push_back(key);
  std::vector<std::string> found = NamesMatching(keys, name, '\\');
  if (found.size() == 1) {
    data_[found[0]] = std::move(bytes);
    return true;
  }
  // Not a data file's name: perhaps one of the sources the recipe reads.
  if (found.empty() && LoadSources()) found = NamesMatching(sourceNames_, name, '/');
  if (found.size() != 1) {
    error = "no data file of that name: " + shown;
    return false;
  }
  handedSources_[found[0]] = std::string(bytes.begin(), bytes.end());
  return true;
}

PageFiles::Result PageFiles::Take(const pc::MachineSettings& settings, pc::Time limit) {
  Result result;
  std::map<std::string, std::vector<uint8_t>> data = std::move(data_);
  std::map<std::string, std::string> handed = std::move(handedSources_);
  data_.clear();
  handedSources_.clear();
  auto candidate = std::make_shared<pc::MemoryFiles>(*files_);
  for (auto& [key, bytes] : data) {
    candidate->Add(key, std::move(bytes));
    result.files.push_back(key);
  }

  // The sources handed over, each in place of the show's; given back (as
  // they were) when the recipe finds a fault in them.
  std::map<std::string, std::string> before;
  if (!handed.empty()) {
    for (const auto& [path, text] : handed) {
      before[path] = sources_->Files().at(path);
      sources_->Set(path, text);
    }
    const recipe::BuildReport report = builder_->Update(*sources_);
    if (!report.Ok()) {
      for (const auto& [path, text] : before) sources_->Set(path, text);
      for (const std::string& fault : report.errors) result.words.push_back(media::Printable(fault, 512));
      return result;
    }
    for (const recipe::DataFile& made : builder_->DataFiles()) {
      if (std::find(report.rebuilt.begin(), report.rebuilt.end(), made.name) == report.rebuilt.end()) continue;
      const std::string key = DriveKey(made.name);
      candidate->Add(key, made.bytes);
      if (std::find(result.files.begin(), result.files.end(), key) == result.files.end()) result.files.push_back(key);
    }
  }

  result.timeline = host::FindScenes(settings, candidate, limit);
  // A show that ends normally takes the files; so does one stopped at the
  // time limit, as the run itself would be. A refusal, a runtime error or a
  // fault gives them back, with the show's words.
  const bool stopped = result.timeline.status < 0 && result.timeline.words.empty();
  if (result.timeline.status != 0 && !stopped) {
    const std::string& said = result.timeline.words;
    result.words.push_back(said.empty() ? "the show ended with status " + std::to_string(result.timeline.status)
                                        : media::Printable(media::Cp437ToUtf8(said), 512));
    for (const auto& [path, text] : before) sources_->Set(path, text);
    return result;
  }
  *files_ = *candidate;  // the same files, the taken ones' bytes shared
  result.taken = true;
  return result;
}

}  // namespace web
