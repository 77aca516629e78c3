// `tanzhaus --data DIR` on a data folder that something is wrong with: each
// case ends at once, with the status and the line that say what it was, and
// nothing waits on a file that never ends.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "BuiltinDataSet.h"
#include "support/Command.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

const std::string kTanzhaus = (fs::path(TANZHAUS_BINARY_DIR) / "bin" / "tanzhaus").string();

// The built-in data set as a folder.
void WriteDataSet(const fs::path& dir) {
  const auto files = BuiltinDataSet();
  for (const auto& [dosName, bytes] : files->Files()) {
    std::string name = dosName;
    std::replace(name.begin(), name.end(), '\\', '/');
    fs::create_directories((dir / name).parent_path());
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
  }
}

void Replace(const fs::path& file, const std::function<void()>& make) {
  fs::remove(file);
  make();
}

TEST(HostileData, EachCaseEndsAtOnceWithItsStatusAndLine) {
  struct Case {
    const char* what;
    const char* file;
    std::function<void(const fs::path&)> make;
    std::vector<std::string> args;
    int status;
    std::string line;  // a line of the console, empty for a show that plays
  } cases[] = {
      {"a pipe", "indian.mod", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, {}, 2,
       "Runtime error 2 at Reset(indian.mod)."},
      {"a device", "orgman", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, {}, 2,
       "Runtime error 2 at Reset(orgman)."},
      {"a folder", "anifi", [](const fs::path& p) { fs::create_directory(p); }, {}, 5,
       "Runtime error 5 at Reset(anifi)."},
      // Read where the show reads it, in no time: its first 2,172 bytes.
      {"4 GB and 100 bytes, sparse", "orgman",
       [](const fs::path& p) {
         std::ofstream(p).close();
         fs::resize_file(p, (uintmax_t{4} << 30) + 100);
       },
       {"--end", "5"}, 0, ""},
      {"an empty tune, loaded at the start", "indian.mod", [](const fs::path& p) { std::ofstream(p).close(); }, {}, 1,
       "Keine g\u00fcltige .MOD - Datei !!!"},
      {"noise for a tune, loaded before the figure", "fondrik.mod",
       [](const fs::path& p) {
         std::mt19937 random(7);
         std::ofstream out(p, std::ios::binary);
         for (int i = 0; i < 5000; ++i) out.put(static_cast<char>(random()));
       },
       {}, 1, "Keine g\u00fcltige .MOD - Datei !!!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir("hostile-data");
    WriteDataSet(dir.Path());
    Replace(dir / c.file, [&] { c.make(dir / c.file); });
    std::vector<std::string> args = {"60", kTanzhaus, "--headless", "--data", dir.File("")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Run under a time-out, so that a wait for ever fails instead of hanging.
    test::CommandResult r = test::RunCommand("timeout", args, dir.Path());
    EXPECT_EQ(r.status, c.status) << r.stdoutText << r.stderrText;
    const size_t lastLine = r.stdoutText.rfind('\n', r.stdoutText.size() - 2);
    const std::string last = r.stdoutText.substr(lastLine == std::string::npos ? 0 : lastLine + 1);
    if (c.line.empty()) {
      EXPECT_EQ(r.stdoutText.find("Runtime error"), std::string::npos) << r.stdoutText;
    } else {
      EXPECT_EQ(last, c.line + "\n") << r.stdoutText;
    }
  }
}

}  // namespace
