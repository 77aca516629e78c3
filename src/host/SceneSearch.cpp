/*
 * Finds the show's scenes in a forked child and takes the result back as text through a pipe. The
 * constructor returns while the child works; Get looks at the pipe, and once something is there,
 * or the caller will wait, Collect reads it, reaps the child and fills found_. From then on Get
 * answers from found_ alone. Where pipe or fork fails, the constructor runs the search itself, so
 * found_ is set before the first Get.
 */
#include "host/SceneSearch.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace host {

std::string TimelineText(const Timeline& timeline) {
  std::string out = std::to_string(timeline.status) + " " + std::to_string(timeline.length) + "\n";
  for (const Scene& s : timeline.scenes) out += std::to_string(s.start) + " " + s.name + "\n";
  return out;
}

bool ParseTimelineText(const std::string& text, Timeline& timeline) {
  std::istringstream in(text);
  Timeline t;
  if (!(in >> t.status >> t.length) || in.get() != '\n') return false;
  for (std::string line; std::getline(in, line);) {
    // The first blank ends the number, so a name may hold blanks: "1500 drum solo" gives start
    // 1500 and the name "drum solo".
    size_t blank = line.find(' ');
    if (blank == std::string::npos || blank == 0) return false;
    Scene s;
    char* end = nullptr;
    errno = 0;
    s.start = std::strtoll(line.c_str(), &end, 10);
    if (errno != 0 || end != line.c_str() + blank) return false;
    s.name = line.substr(blank + 1);
    t.scenes.push_back(std::move(s));
  }
  timeline = std::move(t);
  return true;
}

SceneSearch::SceneSearch(const pc::MachineSettings& settings, std::shared_ptr<pc::DataSource> files,
                         pc::Time limit) {
  int fds[2];
  if (pipe(fds) == 0) {
    std::fflush(nullptr);  // nothing buffered is written twice
    child_ = fork();
    if (child_ == 0) {
      // The child: finds the scenes, writes them and leaves without a word.
      // A Ctrl-C at the terminal ends it as well.
      signal(SIGINT, SIG_DFL);
      signal(SIGTERM, SIG_DFL);
      close(fds[0]);
      std::string text = TimelineText(FindScenes(settings, files, limit));
      for (size_t done = 0; done < text.size();) {
        ssize_t n = write(fds[1], text.data() + done, text.size() - done);
        if (n <= 0) _exit(1);
        done += static_cast<size_t>(n);
      }
      _exit(0);
    }
    // Were this copy of the write end left open, Collect's read would never see the end of the
    // pipe.
    close(fds[1]);
    if (child_ > 0) {
      pipe_ = fds[0];
      return;
    }
    close(fds[0]);
  }
  found_ = FindScenes(settings, std::move(files), limit);
}

SceneSearch::~SceneSearch() {
  // Collect sets child_ to -1 once it has reaped the child, so a process that later got the same
  // number is not killed.
  if (child_ > 0) {
    kill(child_, SIGKILL);
    waitpid(child_, nullptr, 0);
  }
  if (pipe_ >= 0) close(pipe_);
}

const Timeline* SceneSearch::Get(bool wait) {
  if (!found_ && pipe_ >= 0) {
    pollfd p{pipe_, POLLIN, 0};
    // The child writes only when its search is done, so reading to the end holds up the caller
    // briefly; a child that died ends the poll too.
    if (wait || poll(&p, 1, 0) > 0) Collect();
  }
  return found_ ? &*found_ : nullptr;
}

// Reads the child's answer to its end; a child that failed leaves a
// timeline that knows nothing (as one that was not run).
void SceneSearch::Collect() {
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(pipe_, buffer, sizeof buffer);
    if (n > 0) text.append(buffer, static_cast<size_t>(n));
    else if (n == 0 || errno != EINTR) break;
  }
  close(pipe_);
  pipe_ = -1;
  int status = 0;
  bool exited = waitpid(child_, &status, 0) == child_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  child_ = -1;
  Timeline t;
  if (!exited || !ParseTimelineText(text, t)) t = Timeline{};
  found_ = std::move(t);
}

}  // namespace host
