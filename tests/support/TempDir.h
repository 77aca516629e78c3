// A folder of its own for a test that writes files: made new under the
// system's temporary folder with a name no other test or copy of the suite
// can hold at the same time, and removed with all it holds when the test is
// done with it.
#pragma once

#include <stdlib.h>

#include <cctype>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace test {

class TempDir {
 public:
  // `label` (a test's name, say) shows in the folder's name, for whoever
  // finds one left behind by a crash.
  explicit TempDir(const std::string& label = "test") {
    std::string name = "tanzhaus-";
    for (char c : label) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
    std::string pattern = (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
    std::vector<char> chars(pattern.begin(), pattern.end());
    chars.push_back('\0');
    if (::mkdtemp(chars.data()) == nullptr) throw std::runtime_error("cannot make a folder like " + pattern);
    path_ = chars.data();
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  // The path of `name` inside, as a string for the commands and the readers.
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace test
