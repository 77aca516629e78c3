// `tanzhaus` as its users meet it: the status and the first words of what it
// says for command lines it must refuse, Ctrl-C during a recording, and
// --frames from the start time on, their pictures and a full disk.
#include <gtest/gtest.h>

#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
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
// "old.wav" and "old-frames/frame-000001.png".
TEST(CommandLine, RefusalsAreOneLineWithTheirStatus) {
  test::TempDir dir("command-line");
  std::ofstream(dir.Path() / "old.wav") << "x";
  fs::create_directories(dir.Path() / "old-frames");
  std::ofstream(dir.Path() / "old-frames" / "frame-000001.png") << "x";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string firstWords;
  } cases[] = {
      {{"--bogus"}, 64, "tanzhaus: unknown option '--bogus'"},
      {{"--start", "inf"}, 64, "tanzhaus: bad value 'inf' for --start: seconds such as 90 or 12.5, or a scene; no scene"},
      {{"--start", "0x10"}, 64, "tanzhaus: bad value '0x10' for --start: seconds (a decimal number"},
      {{"--size", "641x480"}, 64, "tanzhaus: bad value '641x480' for --size: WIDTHxHEIGHT, even numbers in 2..8192"},
      {{"--headless", "--start", "1000"}, 64, "tanzhaus: --start 1000.00 s is past the show's end at "},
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
  };
  for (const Case& c : cases) {
    test::CommandResult r = test::RunCommand(kTanzhaus, c.args, dir.Path());
    SCOPED_TRACE(c.args[0] + " ...: " + r.stderrText);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.FirstLine().rfind(c.firstWords, 0), 0u);
    EXPECT_EQ(r.Lines(), 1u);
  }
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
