// `tanzhaus` as its users meet it: the status and the first words of what it
// says for command lines it must refuse, signals during a recording and
// whatever it waits on, the console's colours, and --frames from the start
// time on, their pictures and a full disk.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "host/Show.h"
#include "media/Png.h"
#include "BuiltinDataSet.h"
#include "support/Command.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

const std::string kTanzhaus = (fs::path(TANZHAUS_BINARY_DIR) / "bin" / "tanzhaus").string();

// Each refusal comes in one line, before anything is written (a start past
// the end once the show has got to its end, quietly); in a folder that holds
// "old.wav" and "old-frames/frame-000001.png". An option that does nothing in
// the mode chosen is a warning before the show, and an output asked for is
// written or the run fails saying why.
TEST(CommandLine, RefusalsAreOneLineWithTheirStatus) {
  test::TempDir dir("command-line");
  std::ofstream(dir.Path() / "old.wav") << "x";
  fs::create_directories(dir.Path() / "old-frames");
  std::ofstream(dir.Path() / "old-frames" / "frame-000001.png") << "x";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string firstWords;
    size_t lines = 1;
    std::string alsoSays = "";  // somewhere in what it prints
    std::string writes = "";    // a file it makes
  } cases[] = {
      {{"--bogus"}, 64, "tanzhaus: unknown option '--bogus'"},
      {{"--headless", "stray"}, 64, "tanzhaus: unexpected argument 'stray' (see --help)"},
      {{"--headless", "--", "--end"}, 64, "tanzhaus: unexpected argument '--end' (see --help)"},
      {{"--headless", "--no-video", "--shot", "5=a.png"}, 64, "tanzhaus: --no-video leaves no picture for --shot"},
      {{"--headless", "--no-video", "--frames", "f"}, 64, "tanzhaus: --no-video leaves no picture for --frames"},
      {{"--data", "old.wav"}, 64, "tanzhaus: old.wav is not a folder"},
      {{"--start", "inf"}, 64, "tanzhaus: bad value 'inf' for --start: seconds such as 90 or 12.5, or a scene; no scene"},
      {{"--start", "0x10"}, 64, "tanzhaus: bad value '0x10' for --start: seconds (a decimal number"},
      {{"--size", "641x480"}, 64, "tanzhaus: bad value '641x480' for --size: WIDTHxHEIGHT, even numbers in 2..8192"},
      {{"--speed", "1/3"}, 64, "tanzhaus: bad value '1/3' for --speed: 1, 1/2, 1/4 or 1/8"},
      {{"--headless", "--start", "1000"}, 64, "tanzhaus: --start 1000.00 s is past the show's end at "},
      {{"--state-at", "nowhere"}, 64, "tanzhaus: bad value 'nowhere' for --state-at: seconds such as 90 or 12.5, or a scene; no scene"},
      {{"--state-at", "-3"}, 64, "tanzhaus: bad value '-3' for --state-at: seconds (a decimal number"},
      {{"--record", "late.wav", "--frames", "late", "--start", "1000"}, 64,
       "tanzhaus: --start 1000.00 s is past the show's end at "},
      {{"--record", "old.wav"}, 64, "tanzhaus: old.wav exists; --force (or -y) replaces it"},
      {{"--headless", "--frames", "old-frames"}, 64, "tanzhaus: old-frames already holds frames"},
      {{"--record", "a.wav", "--trace", "./a.wav"}, 64, "tanzhaus: ./a.wav is named for two outputs"},
      {{"--data", "missing"}, 64, "tanzhaus: missing is not a folder"},
      {{"--headless", "--shot", "5=missing/a.png"}, 70, "tanzhaus: cannot write missing/a.png: there is no folder missing"},
      {{"--record", "missing/x.mkv"}, 70, "tanzhaus: cannot write missing/x.mkv: there is no folder missing"},
      {{"--headless", "--trace", "."}, 70, "tanzhaus: cannot write .: it is a folder"},
      {{"--headless", "--frames", "old.wav"}, 70, "tanzhaus: cannot write frames into old.wav: it is not a folder"},
      {{"--headless", "--end", "1", "--scale", "2", "--volume", "-6", "--speed", "1/2"}, 0,
       "tanzhaus: warning: --scale, --volume and --speed do nothing with --headless", 2, "tanzhaus: played 1.0"},
      {{"--record", "a.wav", "--size", "640x480", "--end", "1"}, 0,
       "tanzhaus: warning: --size does nothing with --record a.wav", 2, "", "a.wav"},
      // A shot at the end of a part is the frame shown then; one the show
      // stops before is not written, and the run fails.
      {{"--headless", "--end", "50", "--shot", "50=end.png"}, 0, "tanzhaus: played 50.0", 1, "",
       "end.png"},
      {{"--headless", "--start", "40", "--duration", "5", "--shot", "45=part.png"}, 0,
       "tanzhaus: played 5.01 s of show (40.00 s to 45.01 s) in ", 1, "", "part.png"},
      {{"--headless", "--time-limit", "5", "--shot", "50=late.png"}, 70,
       "tanzhaus: the show did not end within 5 s of show time", 2,
       "tanzhaus: cannot write late.png: the show stopped at "},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--time-of-day", "12:00:00"});
    test::CommandResult r = test::RunCommand(kTanzhaus, args, dir.Path());
    SCOPED_TRACE(c.args[0] + " " + c.args.back() + " ...: " + r.stderrText);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.FirstLine().rfind(c.firstWords, 0), 0u);
    EXPECT_EQ(r.Lines(), c.lines);
    EXPECT_NE(r.stderrText.find(c.alsoSays), std::string::npos);
    if (!c.writes.empty()) {
      EXPECT_TRUE(fs::exists(dir.Path() / c.writes));
    }
  }
  EXPECT_FALSE(fs::exists(dir.Path() / "late.png"));
  EXPECT_FALSE(fs::exists(dir.Path() / "late.wav"));
  EXPECT_FALSE(fs::exists(dir.Path() / "late"));
  // Without a display the hint names the program as it was started (with
  // one, the last second of the show plays).
  test::CommandResult noDisplay = test::RunCommand(kTanzhaus, {"--start", "162"}, dir.Path());
  if (noDisplay.status != 0) {
    EXPECT_EQ(noDisplay.status, 70);
    EXPECT_EQ(noDisplay.Lines(), 1u);
    EXPECT_NE(noDisplay.stderrText.find("run: " + kTanzhaus + " --record tanzhaus.mkv"), std::string::npos)
        << noDisplay.stderrText;
  }
  // With --force the file is replaced; a show that ran ends with its speed line.
  test::CommandResult forced =
      test::RunCommand(kTanzhaus, {"--record", "old.wav", "-y", "--start", "162"}, dir.Path());
  EXPECT_EQ(forced.status, 0) << forced.stderrText;
  EXPECT_EQ(forced.FirstLine().rfind("tanzhaus: played ", 0), 0u) << forced.stderrText;
  EXPECT_GT(fs::file_size(dir.Path() / "old.wav"), 1000u);
}

// Ctrl-C at a terminal sends SIGINT to the whole foreground process group,
// the encoder's threads included. The recording ends with status 130 and a
// file that ffprobe reads; the progress line is taken away before the
// reason is printed and never shares a line with the show's own text.
TEST(CommandLine, CtrlCDuringARecordingLeavesAValidFile) {
  if (!test::HaveFfprobe()) GTEST_SKIP() << "ffprobe is not installed";
  test::TempDir dir("command-line");
  fs::path video = dir.Path() / "cut.mkv";
  // A terminal that passes the bytes through as they are written.
  termios raw{};
  cfmakeraw(&raw);
  raw.c_lflag |= ISIG;
  int terminal = -1;
  pid_t pid = forkpty(&terminal, nullptr, &raw, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGINT, SIG_DFL);
    execl(kTanzhaus.c_str(), kTanzhaus.c_str(), "--record", video.c_str(), "--time-of-day", "12:00:00",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  // The child leads a session of its own on the terminal: its group is its pid.
  std::string transcript;
  auto readSome = [&] {
    char buf[4096];
    fd_set fds;
    FD_ZERO(&fds);
    FD_SET(terminal, &fds);
    timeval wait{0, 10000};
    if (select(terminal + 1, &fds, nullptr, nullptr, &wait) <= 0) return false;
    ssize_t n = read(terminal, buf, sizeof buf);
    if (n <= 0) return false;
    transcript.append(buf, static_cast<size_t>(n));
    return true;
  };
  // Interrupted once the show is well into the intro, with pictures encoded.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (transcript.find(" intro ") == std::string::npos && std::chrono::steady_clock::now() < deadline) readSome();
  std::error_code ec;
  while (fs::file_size(video, ec) < 20000 && std::chrono::steady_clock::now() < deadline) readSome();
  ASSERT_EQ(kill(-pid, SIGINT), 0);
  int st = 0;
  while (waitpid(pid, &st, WNOHANG) == 0) readSome();
  while (readSome()) {
  }
  close(terminal);
  ASSERT_TRUE(WIFEXITED(st)) << transcript;
  EXPECT_EQ(WEXITSTATUS(st), 130) << transcript;
  // What the terminal shows of each finished line (a carriage return starts
  // it over): never the progress line.
  size_t from = 0;
  for (size_t nl; (nl = transcript.find('\n', from)) != std::string::npos; from = nl + 1) {
    std::string line = transcript.substr(from, nl - from);
    std::string shown = line.substr(line.rfind('\r') == std::string::npos ? 0 : line.rfind('\r') + 1);
    bool progress = shown.find("x real time") != std::string::npos && shown.find("x real time)") == std::string::npos;
    EXPECT_FALSE(progress) << line;
  }
  // (The speed line, "... (20x real time), ...", comes after the reason.)
  size_t reason = transcript.find("tanzhaus: interrupted");
  ASSERT_NE(reason, std::string::npos) << transcript;
  size_t lastProgress = transcript.rfind("x real time", reason);
  ASSERT_NE(lastProgress, std::string::npos) << transcript;
  EXPECT_NE(transcript.substr(lastProgress, reason - lastProgress).find("\r\x1b[K"), std::string::npos);
  // The file: a video stream of some seconds, shorter than the show.
  EXPECT_EQ(test::Probe(video, {"-select_streams", "v", "-show_entries", "stream=codec_name", "-of", "csv=p=0"}),
            "h264\n");
  std::string duration = test::Probe(video, {"-show_entries", "format=duration", "-of", "csv=p=0"});
  ASSERT_FALSE(duration.empty());
  EXPECT_GT(std::stod(duration), 0.5);
  EXPECT_LT(std::stod(duration), 160);
}

// A recording killed outright (or cut off by a full disk) finishes nothing:
// an MP4 is written in fragments, each readable without the rest, so that
// the pictures and the sound up to the last one are still there.
TEST(CommandLine, AKilledMp4RecordingIsReadableToItsLastFragment) {
  if (!test::HaveFfprobe()) GTEST_SKIP() << "ffprobe is not installed";
  test::TempDir dir("command-line");
  fs::path video = dir.Path() / "killed.mp4";
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(127);
    execl(kTanzhaus.c_str(), kTanzhaus.c_str(), "--record", video.c_str(), "--size", "320x240", "--time-of-day",
          "12:00:00", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Killed with some fragments written, well before the end.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  auto written = [&] {
    std::error_code ec;
    uintmax_t n = fs::file_size(video, ec);
    return ec ? 0 : n;
  };
  while (written() < 300000 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  int st = 0;
  ASSERT_EQ(waitpid(pid, &st, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(st)) << "the recording ended before it was killed";
  auto frames = [&](const char* stream) {
    std::string n = test::Probe(video, {"-count_packets", "-select_streams", stream, "-show_entries",
                                        "stream=nb_read_packets", "-of", "csv=p=0"});
    return n.empty() ? 0 : std::stoi(n);
  };
  EXPECT_GT(frames("v"), 10);
  EXPECT_GT(frames("a"), 10);
  std::string duration = test::Probe(video, {"-show_entries", "format=duration", "-of", "csv=p=0"});
  ASSERT_FALSE(duration.empty());
  EXPECT_GT(std::stod(duration), 0.5);
  EXPECT_LT(std::stod(duration), 160);
}

// libav and the hundred-odd libraries it brings are loaded by a recording
// of a video alone: every other run (and --version) starts without them.
TEST(CommandLine, OnlyAVideoRecordingLoadsLibav) {
  if (std::system("readelf --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no readelf";
  std::string command = "readelf -d '" + kTanzhaus + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  ASSERT_NE(pipe, nullptr);
  std::string needed;
  char line[512];
  while (std::fgets(line, sizeof line, pipe.get()) != nullptr)
    if (std::strstr(line, "(NEEDED)") != nullptr) needed += line;
  EXPECT_NE(needed.find("libc.so"), std::string::npos) << needed;
  for (const char* lib : {"libavformat", "libavcodec", "libavutil"})
    EXPECT_EQ(needed.find(lib), std::string::npos) << needed;
}

// The sizes a WAV file's header gives: of the RIFF chunk and of the sound.
struct WavSizes {
  uint64_t file = 0;
  uint32_t riff = 0, data = 0;
};

WavSizes ReadWavSizes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  uint8_t h[44] = {};
  in.read(reinterpret_cast<char*>(h), sizeof h);
  auto get32 = [&](int at) {
    return uint32_t(h[at]) | uint32_t(h[at + 1]) << 8 | uint32_t(h[at + 2]) << 16 | uint32_t(h[at + 3]) << 24;
  };
  std::error_code ec;
  return {fs::file_size(path, ec), get32(4), get32(40)};
}

// Waits until `done` holds, for at most two minutes.
bool WaitFor(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A hang-up, Ctrl-C or a polite kill during a recording ends it with 128
// and the signal's number, its reason and the speed line, and the WAV's
// header says what it holds. A kill that cannot be caught leaves the
// header as it was last brought up to date: all but the last quarter of a
// second (48,000 bytes at most).
TEST(CommandLine, SignalsEndARecordingWithTheirStatus) {
  struct Case {
    int sig;
    int status;
    std::string line;
  } cases[] = {
      {SIGHUP, 129, "tanzhaus: hung up"},
      {SIGINT, 130, "tanzhaus: interrupted"},
      {SIGTERM, 143, "tanzhaus: terminated"},
      {SIGKILL, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sig);
    test::TempDir dir("command-line");
    fs::path wav = dir.Path() / "cut.wav";
    test::StartedCommand run =
        test::StartCommand(kTanzhaus, {"--record", "cut.wav", "--time-of-day", "12:00:00"}, dir.Path());
    std::error_code ec;
    ASSERT_TRUE(WaitFor([&] { return fs::file_size(wav, ec) > 400000 && !ec; }));
    ASSERT_EQ(kill(run.pid, c.sig), 0);
    test::CommandResult r = test::FinishCommand(run);
    EXPECT_EQ(r.status, c.status) << r.stderrText;
    WavSizes w = ReadWavSizes(wav);
    ASSERT_GT(w.file, 44u);
    EXPECT_LT(w.file, 35'000'000u) << "the show ran to its end";
    EXPECT_EQ(w.riff, w.data + 36);
    EXPECT_EQ(w.data % 4, 0u);
    if (c.line.empty()) {
      EXPECT_EQ(r.stderrText, "");
      EXPECT_LE(w.data, w.file - 44);
      EXPECT_GE(w.data + 48000, w.file - 44);
      continue;
    }
    EXPECT_EQ(w.data, w.file - 44);
    EXPECT_EQ(r.FirstLine(), c.line);
    EXPECT_EQ(r.Lines(), 2u);
    EXPECT_NE(r.stderrText.find("\ntanzhaus: played "), std::string::npos) << r.stderrText;
  }
}

// A WAV cut off by a write that fails (at the file size limit here, as on
// a full disk) says what it holds: its header gives the whole frames that
// reached the file, the one cut in two is gone, and the run ends with the
// reason in one line.
TEST(CommandLine, AWavCutOffByAFailedWriteSaysWhatItHolds) {
  test::TempDir dir("command-line");
  const rlim_t limit = (1 << 20) + 2;
  test::CommandResult r =
      test::RunCommand(kTanzhaus, {"--record", "cut.wav", "--time-of-day", "12:00:00"}, dir.Path(), [&] {
        rlimit size{limit, limit};
        if (setrlimit(RLIMIT_FSIZE, &size) != 0) _exit(126);
      });
  EXPECT_EQ(r.status, 70);
  EXPECT_EQ(r.stderrText, "tanzhaus: cannot write cut.wav: file too large\n");
  WavSizes w = ReadWavSizes(dir.Path() / "cut.wav");
  EXPECT_EQ(w.file, 44 + w.data);
  EXPECT_EQ(w.riff, 36 + w.data);
  EXPECT_EQ(w.data, (limit - 44) / 4 * 4);
}

// A signal ends the program whatever it waits on: the opening of a pipe
// that nobody reads, a write into a full one at once; a wait that no
// signal breaks off (a video encoder's thread that writes into a full
// pipe) is cut short after a few seconds.
TEST(CommandLine, ASignalEndsEveryWait) {
  struct Case {
    const char* what;
    const char* file;
    bool reader;  // someone holds the pipe open and never reads it
    std::string says;
  } cases[] = {
      {"the open of a pipe", "nobody.wav", false, "tanzhaus: terminated\n"},
      {"a write into a full pipe", "full.wav", true, "tanzhaus: terminated\n"},
      {"a thread's write into a full pipe", "full.mkv", true, "tanzhaus: terminated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir("command-line");
    fs::path pipe = dir.Path() / c.file;
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    int reader = c.reader ? open(pipe.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    std::vector<std::string> args = {"--record", c.file, "--force", "--time-of-day", "12:00:00"};
    if (fs::path(c.file).extension() == ".mkv") args.insert(args.end(), {"--size", "320x240"});
    test::StartedCommand run = test::StartCommand(kTanzhaus, args, dir.Path());
    // Waiting: in the open, as the kernel names where the child sleeps; in
    // a write, once the pipe is half full (the show fills the rest at once;
    // writes of many sizes leave parts of its pages unused).
    if (c.reader) {
      int queued = 0;
      ASSERT_TRUE(WaitFor([&] { return ioctl(reader, FIONREAD, &queued) == 0 && queued >= 32768; }));
    } else {
      std::string wchan;
      ASSERT_TRUE(WaitFor([&] {
        std::ifstream(fs::path("/proc") / std::to_string(run.pid) / "wchan") >> wchan;
        return wchan == "wait_for_partner" || wchan == "0";
      }));
      if (wchan == "0") {  // a kernel that keeps it to itself
        kill(run.pid, SIGKILL);
        test::FinishCommand(run);
        continue;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(kill(run.pid, SIGTERM), 0);
    test::CommandResult r = test::FinishCommand(run);
    if (reader >= 0) close(reader);
    EXPECT_EQ(r.status, 143);
    EXPECT_EQ(r.stderrText.rfind(c.says, 0), 0u) << r.stderrText;
  }
}

// The console's colours on a terminal, unless NO_COLOR (set and not empty)
// or a dumb terminal turns them off.
TEST(CommandLine, ColoursOnATerminalUnlessTurnedOff) {
  struct Case {
    const char* variable;
    const char* value;
    bool colours;
  } cases[] = {
      {"TERM", "xterm", true},
      {"NO_COLOR", "1", false},
      {"NO_COLOR", "", true},
      {"TERM", "dumb", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
    int terminal = -1;
    pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      setenv("TERM", "xterm", 1);
      unsetenv("NO_COLOR");
      setenv(c.variable, c.value, 1);
      execl(kTanzhaus.c_str(), kTanzhaus.c_str(), "--headless", "--end", "1", "--time-of-day", "12:00:00",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    std::string transcript;
    char buf[4096];
    for (ssize_t n; (n = read(terminal, buf, sizeof buf)) > 0;) transcript.append(buf, static_cast<size_t>(n));
    close(terminal);
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << transcript;
    ASSERT_NE(transcript.find("GUS found."), std::string::npos) << transcript;
    EXPECT_EQ(transcript.find("\x1b[") != std::string::npos, c.colours) << transcript;
  }
}

// --frames writes the frames from --start on: as many as the last 3.4 s
// show, the last one the show's last frame.
TEST(Frames, FromTheStartTimeOn) {
  test::TempDir dir("command-line");
  host::Options o;
  o.headless = true;
  o.timeOfDay = 12 * 3600;
  o.startSeconds = 161;
  o.framesDir = (dir.Path() / "frames").string();
  host::ShowResult r = host::RunShow(o, BuiltinDataSet(), nullptr);
  ASSERT_EQ(r.status, 0);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(o.framesDir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  const double period = 800.0 * 449 / 25175000;  // mode 3 and mode 13h: 70.086 Hz
  ASSERT_FALSE(names.empty());
  EXPECT_NEAR(static_cast<double>(names.size()), (r.showSeconds - o.startSeconds) / period, 2);
  char last[32];
  std::snprintf(last, sizeof last, "frame-%06llu.png", static_cast<unsigned long long>(r.frames));
  EXPECT_EQ(names.back(), last);
}

// Each frame file is an indexed PNG of the colours its picture uses (4 bits a
// pixel for up to 16) with the pixels of the RGB shot of the same frame: in
// text mode, a 16-colour picture and mode 13h.
TEST(Frames, IndexedFilesOfTheShotsPixels) {
  test::TempDir dir("frames");
  struct Case {
    double at;
    int bits;
  } cases[] = {{0.3, 4}, {8.0, 4}, {50.0, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    host::Options o;
    o.headless = true;
    o.timeOfDay = 12 * 3600;
    o.startSeconds = c.at;
    o.endSeconds = c.at + 0.1;
    o.force = true;
    o.framesDir = (dir.Path() / "frames").string();
    o.shots.push_back({c.at, (dir.Path() / "shot.png").string()});
    ASSERT_EQ(host::RunShow(o, BuiltinDataSet(), nullptr).status, 0);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(o.framesDir)) names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    ASSERT_GE(names.size(), 2u);
    std::ifstream in(names[0], std::ios::binary);
    std::vector<uint8_t> head(26);
    in.read(reinterpret_cast<char*>(head.data()), 26);
    EXPECT_EQ(head[25], 3) << "colour type: palette";
    EXPECT_EQ(head[24], c.bits);
    int w, h, sw, sh;
    std::vector<uint8_t> frame, shot;
    std::string error;
    ASSERT_TRUE(media::ReadPng(names[0], w, h, frame, error)) << error;
    ASSERT_TRUE(media::ReadPng(o.shots[0].file, sw, sh, shot, error)) << error;
    EXPECT_EQ(w, sw);
    EXPECT_EQ(h, sh);
    EXPECT_TRUE(frame == shot);
    for (const std::string& n : names) fs::remove(n);
  }
}

// A disk that fills (here a limit on the size of a file) stops the frames at
// the first that cannot be written, with its reason in one line and status
// 70; every file left is complete, and no half-written one remains.
TEST(Frames, AFullDiskStopsAtTheFirstFileThatFailsAndLeavesNoneCut) {
  test::TempDir dir("frames");
  test::CommandResult r = test::RunCommand(
      kTanzhaus, {"--headless", "--time-of-day", "12:00:00", "--end", "8", "--frames", "frames"}, dir.Path(), [] {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{4000, 4000};
        setrlimit(RLIMIT_FSIZE, &limit);
      });
  EXPECT_EQ(r.status, 70);
  EXPECT_EQ(r.Lines(), 1u) << r.stderrText;
  EXPECT_EQ(r.FirstLine().rfind("tanzhaus: cannot write frames/frame-", 0), 0u) << r.stderrText;
  EXPECT_NE(r.FirstLine().find(".png: file too large"), std::string::npos) << r.stderrText;
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir.Path() / "frames")) {
    std::string name = e.path().filename().string();
    EXPECT_EQ(name.rfind("frame-", 0), 0u) << name;
    int w, h;
    std::vector<uint8_t> rgb;
    std::string error;
    EXPECT_TRUE(media::ReadPng(e.path().string(), w, h, rgb, error)) << error;
    ++files;
  }
  EXPECT_GT(files, 20u) << "the start-up's small frames fit";
  EXPECT_LT(files, 400u) << "none after the first that failed";
}

}  // namespace
