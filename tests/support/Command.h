// Runs one of the project's programs as a user would, in a folder of the
// test's own and without a display, and keeps its status and what it printed.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace test {

struct CommandResult {
  int status = -1;     // the exit status; -1 when it did not exit
  std::string stdoutText, stderrText;
  // The first line of standard error.
  std::string FirstLine() const { return stderrText.substr(0, stderrText.find('\n')); }
  size_t Lines() const {
    size_t n = 0;
    for (char c : stderrText) n += c == '\n';
    return n;
  }
};

// `program` (a path, or a name looked up in PATH) is run with `args` in `dir`;
// `inChild` runs in the new process first (to set a limit, say).
inline CommandResult RunCommand(const std::string& program, const std::vector<std::string>& args,
                                const std::filesystem::path& dir, void (*inChild)() = nullptr) {
  CommandResult r;
  std::filesystem::path out = dir / ".stdout", err = dir / ".stderr";
  pid_t pid = fork();
  if (pid == 0) {
    if (inChild != nullptr) inChild();
    if (chdir(dir.c_str()) != 0) _exit(127);
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) unsetenv(name);
    if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) _exit(127);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(program.c_str(), argv.data());
    _exit(127);
  }
  int st = 0;
  if (pid < 0 || waitpid(pid, &st, 0) != pid) return r;
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  auto slurp = [](const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::error_code ec;
    std::filesystem::remove(path, ec);
    return text;
  };
  r.stdoutText = slurp(out);
  r.stderrText = slurp(err);
  return r;
}

// What ffprobe says of `file` with `options` (say "-show_entries",
// "format=duration", "-of", "csv=p=0"), errors only on standard error: its
// standard output, empty when it cannot read the file.
inline std::string Probe(const std::filesystem::path& file, std::vector<std::string> options) {
  options.insert(options.begin(), {"-v", "error"});
  options.push_back(file.string());
  CommandResult r = RunCommand("ffprobe", options, file.has_parent_path() ? file.parent_path() : ".");
  return r.status == 0 ? r.stdoutText : std::string();
}

inline bool HaveFfprobe() { return std::system("ffprobe -version >/dev/null 2>&1") == 0; }

}  // namespace test
