// The whole show on damaged data: the built-in data set with one of its files
// replaced by the input (the first byte picks the file, in the order of their
// names; the rest is the file), played from start to end with nothing
// watching or listening. A show that runs past the time limit (it hangs), a
// machine fault, an exception that escapes the program or a sanitizer report
// is a finding; what the show itself does about a bad file (a runtime error,
// a refusal screen, any exit status) is not.
//
// Most files are first opened well into the show, and the show up to there
// is the same for every input. So a file opened after the start-up is played
// from a snapshot: a process that ran the show up to the moment before the
// file's first open and waits there. For each input it forks a child that
// goes on from that moment with the input in place, and hands back the
// child's coverage counters and how it ended. TANZHAUS_FUZZ_IN_PROCESS=1
// plays every input from the start in this process instead (for a debugger).
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sanitizer/common_interface_defs.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "pc/Machine.h"
#include "show/ShowSequence.h"

std::shared_ptr<pc::MemoryFiles> BuiltinDataSet();

// The coverage counters of this program (CoverageCounters.cpp).
uint8_t* CoverageCounters();
size_t CoverageCounterCount();

namespace {

// Well above the show's three minutes, and above what a damaged tune takes
// that plays a long song slowly: a tune ends once its song has come round,
// and the scenes wait for that as long as it takes.
constexpr int kLimitSeconds = 3600;

// The targets' machine, with a fixed clock.
pc::MachineSettings FuzzMachine() {
  pc::MachineSettings settings = fuzz::Settings();
  settings.timeOfDaySeconds = 12 * 3600;
  return settings;
}

// Stops at the time limit and keeps the last events of the trace, to say
// where the show was when a finding stops it.
class Watch : public pc::MachineOutputs {
 public:
  void OnFrame(pc::Machine&, const pc::VideoFrame& frame) override {
    if (frame.time > pc::Time{kLimitSeconds} * pc::kPicosPerSecond)
      Fail("the show did not end within " + std::to_string(kLimitSeconds) + " s of machine time");
  }
  bool Tracing() const override { return true; }
  void OnTrace(pc::Time t, const std::string& line) override {
    char stamp[24];
    std::snprintf(stamp, sizeof stamp, "%10.6f ", pc::TimeToSeconds(t));
    events_.push_back(stamp + line);
    if (events_.size() > 12) events_.pop_front();
  }

  [[noreturn]] void Fail(const std::string& what) const {
    std::fprintf(stderr, "==== whole show with %s replaced: %s; its last events:\n", file.c_str(),
                 what.c_str());
    for (const std::string& e : events_) std::fprintf(stderr, "  %s\n", e.c_str());
    __sanitizer_print_stack_trace();
    std::abort();
  }

  std::string file;  // the file the input replaces

 private:
  std::deque<std::string> events_;
};

// The data set, with a hook on the first open of each file.
class HookedFiles : public pc::DataSource {
 public:
  explicit HookedFiles(std::shared_ptr<pc::MemoryFiles> files) : files_(std::move(files)) {}
  pc::DosError Open(const std::vector<std::string>& path, pc::DriveFilePtr& out) override {
    const std::string key = pc::DosPathKey(path);
    if (opened_.insert(key).second && onFirstOpen) onFirstOpen(key);
    return files_->Open(path, out);
  }
  void Replace(const std::string& name, std::vector<uint8_t> bytes) {
    files_->Add(name, std::move(bytes));
  }
  std::function<void(const std::string&)> onFirstOpen;

 private:
  std::shared_ptr<pc::MemoryFiles> files_;
  std::set<std::string> opened_;
};

// Plays the show on `files` with everything a finding needs watched; returns
// the show's exit status.
int Play(std::shared_ptr<HookedFiles> files, Watch& watch) {
  fuzz::Machine machine(std::move(files), false, FuzzMachine());
  machine.SetOutputs(&watch);
  try {
    return machine.RunProgram(TanzhausMain);
  } catch (const pc::MachineFault& fault) {
    watch.Fail(std::string("the machine stopped: ") + fault.what());
  } catch (const pc::HostStop& stop) {
    watch.Fail("the host stopped the show: " + stop.reason);
  }
}

// ---- the snapshots

bool ReadAll(int fd, void* data, size_t n) {
  auto* p = static_cast<uint8_t*>(data);
  while (n > 0) {
    ssize_t got = read(fd, p, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got, n -= static_cast<size_t>(got);
  }
  return true;
}

bool WriteAll(int fd, const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    ssize_t put = write(fd, p, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    p += put, n -= static_cast<size_t>(put);
  }
  return true;
}

// What a child leaves for the fuzzer: that the show ended without a finding,
// and what it covered.
struct Report {
  int32_t ended;
  uint8_t counters[1];
};

struct Request {
  uint32_t file;
  uint32_t size;
};

struct Reply {
  int32_t waitStatus;  // of the child, as waitpid gives it; -1: the snapshot was never reached
};

// A process waiting just before the first open of a file.
struct Snapshot {
  pid_t pid = -1;
  int requests = -1, replies = -1;
  bool failed = false;  // the show never opened the file: play from the start
};

class Snapshots {
 public:
  Snapshots(const std::vector<std::string>& names, std::shared_ptr<pc::MemoryFiles> data)
      : names_(names), data_(std::move(data)) {
    size_t bytes = offsetof(Report, counters) + CoverageCounterCount();
    void* shared = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
      std::perror("whole-show fuzzer: mmap");
      std::abort();
    }
    report_ = static_cast<Report*>(shared);
  }

  // Plays the input from the snapshot `at` (the name of the file whose first
  // open it waits at); false when there is none to play from.
  bool Run(const std::string& at, uint32_t file, const uint8_t* bytes, size_t size) {
    Snapshot& s = snapshots_[at];
    if (s.pid < 0 && !s.failed) Start(at, s);
    if (s.failed) return false;
    report_->ended = 0;
    Request request{file, static_cast<uint32_t>(size)};
    Reply reply{};
    if (!WriteAll(s.requests, &request, sizeof request) || !WriteAll(s.requests, bytes, size) ||
        !ReadAll(s.replies, &reply, sizeof reply)) {
      std::fprintf(stderr, "==== whole-show fuzzer: the snapshot at %s is gone\n", at.c_str());
      std::abort();
    }
    if (reply.waitStatus == -1) {
      s.failed = true;
      return false;
    }
    if (!report_->ended || reply.waitStatus != 0) {
      bool signalled = WIFSIGNALED(reply.waitStatus);
      std::fprintf(stderr, "==== the show with %s replaced, played from before %s, ended %s %d (see above)\n",
                   names_[file].c_str(), at.c_str(), signalled ? "by signal" : "with status",
                   signalled ? WTERMSIG(reply.waitStatus) : WEXITSTATUS(reply.waitStatus));
      std::abort();
    }
    // The child's coverage is this input's.
    uint8_t* counters = CoverageCounters();
    for (size_t i = 0, n = CoverageCounterCount(); i < n; ++i) {
      unsigned sum = unsigned{counters[i]} + report_->counters[i];
      counters[i] = static_cast<uint8_t>(sum > 255 ? 255 : sum);
    }
    return true;
  }

 private:
  void Start(const std::string& at, Snapshot& s) {
    int requests[2], replies[2];
    if (pipe(requests) != 0 || pipe(replies) != 0) {
      std::perror("whole-show fuzzer: pipe");
      std::abort();
    }
    std::fflush(nullptr);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
      std::perror("whole-show fuzzer: fork");
      std::abort();
    }
    if (pid > 0) {
      close(requests[0]);
      close(replies[1]);
      s.pid = pid;
      s.requests = requests[1];
      s.replies = replies[0];
      return;
    }
    close(requests[1]);
    close(replies[0]);
    Serve(at, parent, requests[0], replies[1]);
  }

  // The snapshot's process: plays the show to the moment and answers there.
  [[noreturn]] void Serve(const std::string& at, pid_t parent, int requests, int replies) {
    DieWithParent(parent);
    // A crash here or in a child is reported through the fuzzer, not by the
    // copy of it that this process carries.
    for (int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGINT, SIGTERM, SIGALRM, SIGUSR1,
                    SIGUSR2, SIGXFSZ})
      signal(sig, SIG_DFL);
    __sanitizer_set_death_callback(nullptr);
    // The snapshot's own run is the same for every input: it counts for none.
    bool child = false;
    auto files = std::make_shared<HookedFiles>(std::make_shared<pc::MemoryFiles>(*data_));
    Watch watch;
    files->onFirstOpen = [&](const std::string& key) {
      if (key != at) return;
      for (;;) {
        Request request{};
        if (!ReadAll(requests, &request, sizeof request)) _exit(0);
        std::vector<uint8_t> bytes(request.size);
        if (!ReadAll(requests, bytes.data(), bytes.size())) _exit(0);
        std::fflush(nullptr);
        pid_t self = getpid();
        pid_t pid = fork();
        if (pid == 0) {
          DieWithParent(self);
          close(requests);
          close(replies);
          child = true;
          watch.file = names_[request.file % names_.size()];
          files->Replace(watch.file, std::move(bytes));
          std::memset(CoverageCounters(), 0, CoverageCounterCount());
          return;  // on with the show
        }
        Reply reply{-1};
        if (pid > 0) {
          while (waitpid(pid, &reply.waitStatus, 0) < 0 && errno == EINTR) {
          }
        }
        if (!WriteAll(replies, &reply, sizeof reply)) _exit(0);
      }
    };
    Play(files, watch);
    if (child) {
      std::memcpy(report_->counters, CoverageCounters(), CoverageCounterCount());
      report_->ended = 1;
      _exit(0);
    }
    // The show ended without opening the file.
    Reply reply{-1};
    for (;;) {
      Request request{};
      if (!ReadAll(requests, &request, sizeof request)) _exit(0);
      std::vector<uint8_t> bytes(request.size);
      if (!ReadAll(requests, bytes.data(), bytes.size()) || !WriteAll(replies, &reply, sizeof reply))
        _exit(0);
    }
  }

  // The fuzzer's end, or its time-out, ends its snapshots and their children.
  static void DieWithParent(pid_t parent) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(0);
  }

  const std::vector<std::string>& names_;
  std::shared_ptr<pc::MemoryFiles> data_;
  Report* report_ = nullptr;
  std::map<std::string, Snapshot> snapshots_;
};

// ---- the fuzzer's side

struct Show {
  std::shared_ptr<pc::MemoryFiles> data = BuiltinDataSet();
  std::vector<std::string> names;
  // For each file, the file at whose first open its snapshot waits: files
  // first opened within a second of machine time share one; empty for those
  // opened during the start-up, which play from the start.
  std::vector<std::string> snapshotAt;
  std::unique_ptr<Snapshots> snapshots;

  Show() {
    for (const auto& [name, bytes] : data->Files()) names.push_back(name);
    snapshotAt.assign(names.size(), "");
    const char* inProcess = std::getenv("TANZHAUS_FUZZ_IN_PROCESS");
    bool fromStart = inProcess != nullptr && *inProcess != '\0' && *inProcess != '0';
    if (fromStart || CoverageCounterCount() == 0) return;
    // The show on its own data, once: when each file is first opened.
    std::map<std::string, pc::Time> firstOpen;
    auto files = std::make_shared<HookedFiles>(std::make_shared<pc::MemoryFiles>(*data));
    files->onFirstOpen = [&](const std::string& key) { firstOpen[key] = pc::Current().Now(); };
    Watch watch;
    watch.file = "nothing";
    Play(files, watch);
    std::string at;
    pc::Time atTime = 0;
    std::vector<std::pair<pc::Time, std::string>> order;
    for (const auto& [name, t] : firstOpen) order.emplace_back(t, name);
    std::sort(order.begin(), order.end());
    std::map<std::string, std::string> point;
    for (const auto& [t, name] : order) {
      if (t < pc::kPicosPerSecond) continue;
      if (at.empty() || t - atTime > pc::kPicosPerSecond) at = name, atTime = t;
      point[name] = at;
    }
    for (size_t i = 0; i < names.size(); ++i)
      if (point.count(names[i])) snapshotAt[i] = point[names[i]];
    snapshots = std::make_unique<Snapshots>(names, data);
  }
};

// The show on its own data plays once here, before the first input.
Show* gShow = nullptr;

// The data set's own files as inputs, one a file, into `dir`: the corpus to
// start from.
void WriteSeeds(const std::string& dir) {
  std::shared_ptr<pc::MemoryFiles> data = BuiltinDataSet();
  size_t index = 0;
  for (const auto& [name, bytes] : data->Files()) {
    std::string file = name;
    std::replace(file.begin(), file.end(), '\\', '-');
    char prefix[8];
    std::snprintf(prefix, sizeof prefix, "%02zu-", index);
    std::FILE* out = std::fopen((dir + "/" + prefix + file).c_str(), "wb");
    auto first = static_cast<uint8_t>(index++);
    if (out == nullptr || std::fwrite(&first, 1, 1, out) != 1 ||
        std::fwrite(bytes->data(), 1, bytes->size(), out) != bytes->size() || std::fclose(out) != 0) {
      std::fprintf(stderr, "whole-show fuzzer: cannot write the seeds into %s\n", dir.c_str());
      std::exit(1);
    }
  }
}

}  // namespace

// TANZHAUS_FUZZ_SEEDS=DIR writes the seeds and ends.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* dir = std::getenv("TANZHAUS_FUZZ_SEEDS")) {
    WriteSeeds(dir);
    std::exit(0);
  }
  gShow = new Show;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Show& show = *gShow;
  uint32_t file = data[0] % show.names.size();
  if (show.snapshots && !show.snapshotAt[file].empty() &&
      show.snapshots->Run(show.snapshotAt[file], file, data + 1, size - 1))
    return 0;
  auto files = std::make_shared<HookedFiles>(std::make_shared<pc::MemoryFiles>(*show.data));
  files->Replace(show.names[file], std::vector<uint8_t>(data + 1, data + size));
  Watch watch;
  watch.file = show.names[file];
  Play(files, watch);
  return 0;
}
