// Runs one of the project's programs as a user would, in a folder of the
// test's own and without a display, and keeps its status and what it printed.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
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

// A program started, not yet waited for: for a test that signals it meanwhile.
struct StartedCommand {
  pid_t pid = -1;
  std::filesystem::path out, err;
};

// `program` (a path, or a name looked up in PATH) is started with `args` in
// `dir`, the signals a shell leaves to its commands at their defaults, and
// `inChild` (when given) run in the child first, before the program.
inline StartedCommand StartCommand(const std::string& program, const std::vector<std::string>& args,
                                   const std::filesystem::path& dir,
                                   const std::function<void()>& inChild = {}) {
  StartedCommand c{-1, dir / ".stdout", dir / ".stderr"};
  c.pid = fork();
  if (c.pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) unsetenv(name);
    for (int sig : {SIGHUP, SIGINT, SIGTERM, SIGPIPE}) signal(sig, SIG_DFL);
    if (!freopen(c.out.c_str(), "w", stdout) || !freopen(c.err.c_str(), "w", stderr)) _exit(127);
    if (inChild) inChild();
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(program.c_str(), argv.data());
    _exit(127);
  }
  return c;
}

// Waits for the program to end: its status (-1 when a signal killed it) and
// what it printed.
inline CommandResult FinishCommand(const StartedCommand& c) {
  CommandResult r;
  int st = 0;
  if (c.pid < 0 || waitpid(c.pid, &st, 0) != c.pid) return r;
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  auto slurp = [](const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::error_code ec;
    std::filesystem::remove(path, ec);
    return text;
  };
  r.stdoutText = slurp(c.out);
  r.stderrText = slurp(c.err);
  return r;
}

// `program` run with `args` in `dir` to its end.
inline CommandResult RunCommand(const std::string& program, const std::vector<std::string>& args,
                                const std::filesystem::path& dir, const std::function<void()>& inChild = {}) {
  return FinishCommand(StartCommand(program, args, dir, inChild));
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
