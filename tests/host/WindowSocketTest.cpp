// The control socket: its lines read into commands (and the answers to bad
// ones), and the window driven through it as a script drives it, the
// program itself with SDL's dummy video and audio drivers, in real time:
// a signal while paused, the end that stays, a seek's picture.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>
#include <tuple>

#include "host/ControlSocket.h"
#include "host/Scenes.h"
#include "host/ShowRun.h"
#include "media/Png.h"
#include "support/Command.h"
#include "support/TempDir.h"

// Checks the control protocol in two layers: lines are parsed and answers built in-process, and,
// where TANZHAUS_WINDOW is defined, a forked copy of the program is driven over its Unix socket.
// SocketWindow owns the child process, the connection and the bytes received but not yet used. The
// tests send a line, read an answer, and poll the state until the effect they wait for shows.
// Pictures and machine states taken through the socket are then compared with those of separate
// command-line runs, so both must use the same time of day. A test must check Connected before it
// sends.
std::shared_ptr<pc::MemoryFiles> BuiltinDataSet();

namespace {

namespace fs = std::filesystem;
using host::Command;
using K = Command::Kind;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// The child changes its folder before execv, so a relative TANZHAUS_BINARY_DIR would be looked up
// below the test's own folder and not be found.
const std::string kTanzhaus = (fs::path(TANZHAUS_BINARY_DIR) / "bin" / "tanzhaus").string();

// Each line read into its command, or refused with an answer that says why.
TEST(ControlLines, CommandsOrTheirRefusals) {
  // An accepted row is compared through a text built from the command's fields: a loop from 12 to
  // 15.5 becomes "1 12.0-15.5", that is flag, value and until. A refused row has no kind and gives
  // the beginning of the error.
  struct Case {
    std::string line;
    std::optional<K> kind;  // none: refused
    std::string detail;     // the value or text read, or the words of the refusal
  } cases[] = {
      {R"({"command":"seek","to":12.5})", K::kSeekTo, "12.5"},
      {R"({"command":"seek","to":"drum"})", K::kSeekScene, "drum"},
      {R"({"command":"pause"})", K::kSetPaused, "1"},
      {R"({"command":"play"})", K::kSetPaused, "0"},
      {R"({"command":"volume","db":-6})", K::kSetVolume, "-6.0"},
      {R"({"command":"shot","file":"a.png"})", K::kShot, "a.png"},
      {R"({"command":"state","request_id":3})", K::kState, "0"},
      {R"({"command":"state","full":true})", K::kState, "1"},
      {R"({"command":"quit"})", K::kQuit, ""},
      {R"({"command":"step"})", K::kStep, "1.0"},
      {R"({"command":"step","frames":-25})", K::kStep, "-25.0"},
      {R"({"command":"speed","factor":0.25})", K::kSetSpeed, "0.25"},
      {R"({"command":"speed","factor":"1/8"})", K::kSetSpeed, "0.125"},
      {R"({"command":"speed","factor":1})", K::kSetSpeed, "1.0"},
      {R"({"command":"loop","a":12,"b":15.5})", K::kSetLoop, "1 12.0-15.5"},
      {R"({"command":"loop","clear":true})", K::kSetLoop, "0 0.0-0.0"},
      {R"({"command":"inspector"})", K::kInspector, ""},
      {R"({"command":"inspector","shown":false})", K::kSetInspector, "0"},
      {R"(garbage)", std::nullopt, "a line holds one JSON object"},
      {R"([{"command":"quit"}])", std::nullopt, "a line holds one JSON object"},
      {R"({"command":"quit")", std::nullopt, "a line holds one JSON object"},
      {R"({"to":5})", std::nullopt, "no \"command\""},
      {R"({"command":5})", std::nullopt, "no \"command\""},
      {R"({"command":"rewind"})", std::nullopt, "no command is called 'rewind'"},
      {R"({"command":"seek"})", std::nullopt, "seek needs \"to\""},
      {R"({"command":"seek","to":-1})", std::nullopt, "seek \"to\" takes seconds from 0"},
      {R"({"command":"seek","to":1e300})", std::nullopt, "seek \"to\" takes seconds from 0"},
      {R"({"command":"seek","to":true})", std::nullopt, "seek \"to\" takes seconds"},
      {R"({"command":"seek","to":5,"by":1})", std::nullopt, "'by' is not a field of seek"},
      {R"({"command":"volume","db":3})", std::nullopt, "volume needs \"db\" from -60 to 0"},
      {R"({"command":"volume","db":"loud"})", std::nullopt, "volume needs \"db\""},
      {R"({"command":"shot"})", std::nullopt, "shot needs \"file\""},
      {R"({"command":"shot","file":"a.png","aspect":"16:9"})", std::nullopt, "shot \"aspect\" is"},
      {R"({"command":"quit","now":true})", std::nullopt, "'now' is not a field of quit"},
      {R"({"command":"state","full":1})", std::nullopt, "state \"full\" is true or false"},
      {R"({"command":"state","all":true})", std::nullopt, "'all' is not a field of state"},
      {R"({"command":"step","frames":0})", std::nullopt, "step \"frames\" is a whole number"},
      {R"({"command":"step","frames":1.5})", std::nullopt, "step \"frames\" is a whole number"},
      {R"({"command":"step","frames":100001})", std::nullopt, "step \"frames\" is a whole number"},
      {R"({"command":"step","by":1})", std::nullopt, "'by' is not a field of step"},
      {R"({"command":"speed"})", std::nullopt, "speed needs \"factor\""},
      {R"({"command":"speed","factor":2})", std::nullopt, "speed needs \"factor\""},
      {R"({"command":"speed","factor":0.3})", std::nullopt, "speed needs \"factor\""},
      {R"({"command":"speed","factor":"half"})", std::nullopt, "speed needs \"factor\""},
      {R"({"command":"loop","a":5})", std::nullopt, "loop needs \"a\" and \"b\""},
      {R"({"command":"loop","a":5,"b":5})", std::nullopt, "loop needs \"a\" and \"b\""},
      {R"({"command":"loop","a":-1,"b":5})", std::nullopt, "loop needs \"a\" and \"b\""},
      {R"({"command":"loop","a":"drum","b":5})", std::nullopt, "loop needs \"a\" and \"b\""},
      {R"({"command":"loop","clear":false})", std::nullopt, "loop \"clear\" is true, alone"},
      {R"({"command":"loop","clear":true,"a":1})", std::nullopt, "loop \"clear\" is true, alone"},
      {R"({"command":"inspector","shown":"yes"})", std::nullopt, "inspector \"shown\" is true or false"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Made anew for each row, so a field set by one line cannot make the next one pass.
    Command command;
    std::string id, answer;
    bool read = host::ParseControlLine(c.line, command, id, answer);
    // An assertion, since the kind is dereferenced below whenever the line was read. A mismatch
    // ends the test at this row, with the parser's answer in the message.
    ASSERT_EQ(read, c.kind.has_value()) << answer;
    if (read) {
      EXPECT_EQ(command.kind, *c.kind);
      // Picks the fields that matter for the kind. Json writes a double with its fraction, so -6
      // compares as "-6.0" and the factor "1/8" as "0.125"; flags become "1" or "0". Quit and the
      // bare inspector carry nothing and compare as empty.
      std::string detail =
          command.kind == K::kSeekScene || command.kind == K::kShot ? command.text
          : command.kind == K::kSetPaused || command.kind == K::kState || command.kind == K::kSetInspector
              ? std::to_string(command.flag)
          : command.kind == K::kSeekTo || command.kind == K::kSetVolume || command.kind == K::kStep ||
                  command.kind == K::kSetSpeed
              ? Json(command.value).dump()
          : command.kind == K::kSetLoop
              ? std::to_string(command.flag) + " " + Json(command.value).dump() + "-" + Json(command.until).dump()
              : "";
      EXPECT_EQ(detail, c.detail);
      continue;
    }
    // The refusal must itself be valid JSON: parse throws on anything else, and that fails the
    // test.
    Json a = Json::parse(answer);
    EXPECT_EQ(a["ok"], false);
    // rfind with position 0 matches only at the start, so the error must begin with the row's
    // words and may go on after them.
    EXPECT_EQ(a["error"].get<std::string>().rfind(c.detail, 0), 0u) << a["error"];
  }
  // The request's id comes back, in a refusal too; the state answer has its fields.
  Command command;
  std::string id, answer;
  // The parser writes this answer by itself, so it must have found the id although the command is
  // unknown.
  EXPECT_FALSE(host::ParseControlLine(R"({"command":"fly","request_id":"x"})", command, id, answer));
  EXPECT_EQ(Json::parse(answer)["request_id"], "x");
  ASSERT_TRUE(host::ParseControlLine(R"({"command":"state","request_id":[1,2]})", command, id, answer));
  host::PlayerState s;
  // Times are held in picoseconds and answered in seconds: this one comes out as 90.0.
  s.time = 90 * pc::kPicosPerSecond;
  s.scene = "figure";
  s.volumeDb = -6;
  // Taken before speed, frame and loop are set below, so the expected document still has their
  // defaults: 1.0, 0 and null.
  Json state = Json::parse(host::ControlAnswer(command, {}, s, id));
  s.speed = 0.25;
  s.frame = 6300;
  s.loopA = 88 * pc::kPicosPerSecond;
  // The whole document is compared, so a field added to the state answer has to be added here too.
  EXPECT_EQ(state, Json::parse(R"({"ok":true,"time":90.0,"length":0.0,"scene":"figure","paused":false,
      "volume":-6.0,"muted":false,"sound":false,"ended":false,"speed":1.0,"frame":0,"loop":null,
      "inspector":false,"request_id":[1,2]})"));
  Json marked = Json::parse(host::ControlAnswer(command, {}, s, id));
  EXPECT_EQ(marked["speed"], 0.25);
  EXPECT_EQ(marked["frame"], 6300);
  EXPECT_EQ(marked["loop"], Json::parse(R"({"a":88.0,"b":null})")) << "A marked, B not yet";
  // A failed result gives the error alone: no state field appears although s is filled in, and an
  // empty id leaves out request_id.
  EXPECT_EQ(Json::parse(host::ControlAnswer(command, {false, "why"}, s, "")),
            Json::parse(R"({"ok":false,"error":"why"})"));
  // In full, the machine's document comes with it.
  s.machine = R"({"time":90.013,"scene":"figure"})";
  // The command is still the one parsed without "full", so it is the text in s.machine that brings
  // the field. It goes in as a JSON object, not as a quoted string.
  Json full = Json::parse(host::ControlAnswer(command, {}, s, id));
  EXPECT_EQ(full["machine"], Json::parse(s.machine));
  EXPECT_EQ(full["ok"], true);
  EXPECT_EQ(full["request_id"], Json::parse("[1,2]"));
}

#ifdef TANZHAUS_WINDOW

// The scene search runs at the first call only; later calls in the same process get the stored
// length, in seconds.
double ShowLength() {
  static const double length = [] {
    host::Options o;
    // Noon in seconds, 43200, the same as the --time-of-day 12:00:00 that SocketWindow passes.
    // With another time here, the length would be worked out from other settings than the
    // window's.
    o.timeOfDay = 12 * 3600;
    return pc::TimeToSeconds(
        host::FindScenes(host::MachineSettingsOf(o), BuiltinDataSet(), 1200 * pc::kPicosPerSecond).length);
  }();
  return length;
}

// The program in a window of SDL's dummy driver, its control socket in a
// folder of the test's own.
class SocketWindow {
 public:
  // Starts the program and tries for up to 20 s to connect. Failure is not reported here: fd_
  // stays -1 and Connected gives false.
  SocketWindow(const test::TempDir& dir, std::vector<std::string> args) : socketPath_(dir.File("control")) {
    args.insert(args.begin(), {"--time-of-day", "12:00:00", "--scale", "1", "--input-ipc-server", socketPath_});
    // The child's branch never returns into the test: execv replaces the process, or _exit leaves
    // it without running the exit handlers and flushing the buffers copied from the parent.
    pid_ = fork();
    if (pid_ == 0) {
      // Relative file names the program is given then land in the test's folder.
      if (chdir(dir.Path().c_str()) != 0) _exit(127);
      setenv("SDL_VIDEODRIVER", "dummy", 1);
      setenv("SDL_AUDIODRIVER", "dummy", 1);
      // The redirected descriptors stay open across execv, so the program's own output goes to
      // these files.
      if (!freopen((dir / "out.txt").c_str(), "w", stdout) || !freopen((dir / "err.txt").c_str(), "w", stderr))
        _exit(127);
      // The pointers lead into kTanzhaus and args, which both live until execv takes over. The
      // list must end with a null pointer.
      std::vector<char*> argv{const_cast<char*>(kTanzhaus.c_str())};
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(kTanzhaus.c_str(), argv.data());
      _exit(127);
    }
    // Connected once the program listens.
    auto deadline = Clock::now() + std::chrono::seconds(20);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies no terminator: the zeroed address supplies it, so the path has to be shorter than
    // sun_path.
    std::memcpy(address.sun_path, socketPath_.data(), socketPath_.size());
    while (Clock::now() < deadline) {
      // A fresh socket for each try, because one whose connect has failed cannot portably be used
      // again.
      fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
      if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) break;
      close(fd_);
      // Marks the closed descriptor as gone, so that Connected tells the truth and the destructor
      // does not close it a second time.
      fd_ = -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~SocketWindow() {
    if (fd_ >= 0) close(fd_);
    // Once Ended has collected the status, the pid may belong to another process, so it must not
    // be signalled. The test for a positive pid matters as well: after a failed fork it is -1, and
    // kill would take that as every process it may reach.
    if (pid_ > 0 && status_ < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool Connected() const { return fd_ >= 0; }
  pid_t Pid() const { return pid_; }
  const std::string& SocketPath() const { return socketPath_; }

  // Sends a line, returns the answer's line ("" when none comes in 10 s).
  std::string Send(const std::string& line) {
    std::string text = line + "\n";
    // Without MSG_NOSIGNAL, writing to a program that has gone would raise SIGPIPE and end the
    // whole test run. A partial send counts as a failure.
    if (send(fd_, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) return "";
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
      // Looks at the kept bytes before waiting for more, since one recv may bring more than a
      // line. The rest stays in in_ for the next call; answers are paired with requests by their
      // order alone.
      if (size_t nl = in_.find('\n'); nl != std::string::npos) {
        std::string answer = in_.substr(0, nl);
        in_.erase(0, nl + 1);
        return answer;
      }
      pollfd p{fd_, POLLIN, 0};
      // Waits in slices of 100 ms so that the deadline is looked at even when nothing arrives.
      if (poll(&p, 1, 100) <= 0) continue;
      char buffer[4096];
      ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      // Zero means the program closed the connection, a negative count an error; neither can still
      // bring the answer.
      if (n <= 0) return "";
      in_.append(buffer, static_cast<size_t>(n));
    }
    return "";
  }
  Json Ask(const std::string& line) {
    std::string answer = Send(line);
    // Parses without throwing, so that an empty or broken answer is reported with its line. The
    // caller then gets an empty object, in which "ok" reads as null and so is not true.
    Json j = Json::parse(answer, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << line << " -> '" << answer << "'";
    return j.is_discarded() ? Json::object() : j;
  }
  // Paused, then sought to `seconds`: true once the window shows that time.
  bool PausedAt(double seconds) {
    // The pause has to come first: were the show still running, its time would move on from the
    // one sought and the exact comparison below could miss it.
    if (Ask(R"({"command":"pause"})")["ok"] != true) return false;
    if (Ask(R"({"command":"seek","to":)" + Json(seconds).dump() + "}")["ok"] != true) return false;
    return WaitFor([seconds](const Json& s) { return s["time"].get<double>() == seconds && s["frame"].get<uint64_t>() > 0; }, 10);
  }
  // Asks for the state until `until` holds it (false after `seconds`).
  bool WaitFor(const std::function<bool(const Json&)>& until, double seconds) {
    // The deadline is checked between questions only, and one Ask may itself take 10 s, so the
    // wait can last longer than asked.
    auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < deadline) {
      if (until(Ask(R"({"command":"state"})"))) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    return false;
  }
  // The exit status once the program has ended, -1 when it has not within `seconds`.
  int Ended(double seconds) {
    auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    // A status already collected is returned at once; waitpid would find no such child a second
    // time.
    while (status_ < 0 && Clock::now() < deadline) {
      int st = 0;
      // Follows the shell's rule for a death by signal: SIGTERM is 15, so 128 + 15 = 143. A
      // program that exits with 143 by itself gives the same number.
      if (waitpid(pid_, &st, WNOHANG) == pid_) status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      else std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status_;
  }

 private:
  std::string socketPath_;
  pid_t pid_ = -1;
  int fd_ = -1;
  // Stays -1 until the child has been reaped; a real status is 0 or more. Both Ended and the
  // destructor go by this.
  int status_ = -1;
  std::string in_;
};

// Ctrl-C and a polite kill while paused end the program at once, with the
// statuses a shell gives them; the socket goes with it.
TEST(ControlSocket, ASignalWhilePausedEndsAtOnceWithItsStatus) {
  // 128 plus the signal's number: 2 for SIGINT, 15 for SIGTERM.
  for (auto [sig, status] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
    SCOPED_TRACE(strsignal(sig));
    test::TempDir dir("socket-signal");
    SocketWindow w(dir, {});
    ASSERT_TRUE(w.Connected());
    struct stat st {};
    ASSERT_EQ(stat(w.SocketPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the socket is its user's alone";
    EXPECT_EQ(w.Ask(R"({"command":"pause"})")["ok"], true);
    ASSERT_TRUE(w.WaitFor([](const Json& s) { return s["paused"] == true; }, 5));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto sent = Clock::now();
    ASSERT_EQ(kill(w.Pid(), sig), 0);
    EXPECT_EQ(w.Ended(5), status);
    // The measured time includes the naps of 5 ms in Ended, which are small against the limit.
    EXPECT_LT(Clock::now() - sent, std::chrono::milliseconds(500));
    EXPECT_FALSE(fs::exists(w.SocketPath()));
  }
}

// The closing screen stays after the show's end, the state says it has
// ended, a seek ahead leaves it there and a seek back plays again; bad
// lines on the way get their answers and change nothing.
TEST(ControlSocket, TheEndStaysAndASeekBackPlays) {
  test::TempDir dir("socket-end");
  const double length = ShowLength();
  // Starts 1.5 s before the end, since the show plays in real time and the end must come within
  // the wait below.
  SocketWindow w(dir, {"--start", std::to_string(length - 1.5)});
  ASSERT_TRUE(w.Connected());
  EXPECT_EQ(w.Ask("not json")["ok"], false);
  EXPECT_EQ(w.Ask(R"({"command":"seek","to":"nowhere"})")["ok"], false);
  ASSERT_TRUE(w.WaitFor([](const Json& s) { return s["ended"] == true; }, 10));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  Json held = w.Ask(R"({"command":"state"})");
  EXPECT_EQ(held["ended"], true) << "a second after the end";
  EXPECT_NEAR(held["time"].get<double>(), length, 0.001);
  // A time past the end is a valid command: it is answered with ok, not refused.
  EXPECT_EQ(w.Ask(R"({"command":"seek","to":9999})")["ok"], true);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(w.Ask(R"({"command":"state"})")["ended"], true) << "nothing to play after the end";
  EXPECT_EQ(w.Ask(R"({"command":"seek","to":)" + std::to_string(length - 4) + "}")["ok"], true);
  Json first;
  // Both conditions are needed. The time held at the end is already greater than length - 3.9, so
  // only "ended" shows that the seek has worked; the time then shows 0.1 s played on from length -
  // 4.
  ASSERT_TRUE(w.WaitFor([&](const Json& s) { return s["ended"] == false && s["time"].get<double>() > length - 3.9; }, 10));
  first = w.Ask(R"({"command":"state"})");
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  Json later = w.Ask(R"({"command":"state"})");
  // Of the 400 ms slept, only 0.2 s of progress is required, which leaves room for a slow machine.
  EXPECT_GT(later["time"].get<double>(), first["time"].get<double>() + 0.2) << "playing again";
  EXPECT_EQ(w.Ask(R"({"command":"quit"})")["ok"], true);
  EXPECT_EQ(w.Ended(5), 0);
}

// After a seek, paused, the picture the window shows is the one --shot
// takes at that time, pixel for pixel; at the window's size and at 4:3 it
// is that picture scaled.
TEST(ControlSocket, ASeeksPictureIsAPlainRunsPicture) {
  test::TempDir dir("socket-shot");
  SocketWindow w(dir, {});
  ASSERT_TRUE(w.Connected());
  ASSERT_TRUE(w.PausedAt(62.5));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // The machine's state after the seek is a run's from power-on to its frame.
  Json full = w.Ask(R"({"command":"state","full":true})");
  ASSERT_TRUE(full["machine"].is_object()) << full;
  const double machineTime = full["machine"]["time"].get<double>();
  EXPECT_GE(machineTime, 62.5);
  char at[32];
  // Six decimals may round up: 62.5141239 would print as 62.514124, past the machine's time.
  // Taking off a microsecond first gives 62.514123, just before it, and the run must still arrive
  // at the same state, its time included.
  std::snprintf(at, sizeof at, "%.6f", machineTime - 1e-6);
  test::CommandResult stateAt =
      test::RunCommand(kTanzhaus, {"--state-at", at, "--time-of-day", "12:00:00"}, dir.Path());
  ASSERT_EQ(stateAt.status, 0) << stateAt.stderrText;
  EXPECT_EQ(full["machine"], Json::parse(stateAt.stdoutText));
  for (const char* aspect : {"pixels", "window", "4:3"}) {
    // The picture is named after its aspect, except that 4:3 becomes 43.png. The path is pasted
    // into the JSON as it is, so it must hold nothing that needs escaping.
    Json a = w.Ask(R"({"command":"shot","file":")" + dir.File(std::string(aspect) == "4:3" ? "43.png" : std::string(aspect) + ".png") +
                   R"(","aspect":")" + aspect + R"("})");
    EXPECT_EQ(a["ok"], true) << a;
  }
  EXPECT_EQ(w.Ask(R"({"command":"quit"})")["ok"], true);
  EXPECT_EQ(w.Ended(5), 0);

  // The end at 62.6 lies just after the shot, so the run reaches the picture and stops soon after.
  test::CommandResult plain = test::RunCommand(
      kTanzhaus, {"--headless", "--time-of-day", "12:00:00", "--shot", "62.5=plain.png", "--end", "62.6"},
      dir.Path());
  ASSERT_EQ(plain.status, 0) << plain.stderrText;
  test::CommandResult fourThree = test::RunCommand(
      kTanzhaus, {"--headless", "--time-of-day", "12:00:00", "--shot-aspect", "4:3", "--shot", "62.5=fourthree.png",
                  "--end", "62.6"},
      dir.Path());
  ASSERT_EQ(fourThree.status, 0) << fourThree.stderrText;
  auto read = [&](const std::string& name, int& width, int& height) {
    std::vector<uint8_t> rgb;
    std::string error;
    EXPECT_TRUE(media::ReadPng(dir.File(name), width, height, rgb, error)) << name << ": " << error;
    return rgb;
  };
  int pw, ph, ww, wh, sw, sh, fw, fh, qw, qh;
  std::vector<uint8_t> want = read("plain.png", pw, ph), pixels = read("pixels.png", sw, sh);
  EXPECT_EQ(sw, pw);
  EXPECT_EQ(sh, ph);
  // Compared inside EXPECT_TRUE, which keeps the pictures' bytes out of the failure message.
  EXPECT_TRUE(pixels == want) << "the picture of 62.5 s";
  read("window.png", ww, wh);
  EXPECT_EQ(ww, 320);
  EXPECT_EQ(wh, 240) << "the window's size";
  std::vector<uint8_t> windowed43 = read("43.png", qw, qh), headless43 = read("fourthree.png", fw, fh);
  // The 4:3 shot has its own size, 640 x 480, and does not follow the window's 320 x 240.
  EXPECT_EQ(fw, 640);
  EXPECT_EQ(fh, 480);
  EXPECT_TRUE(windowed43 == headless43) << "the window's 4:3 shot is --shot-aspect 4:3's";
}

// Through the socket, paused: a step on and a step back give the picture
// seen before, pixel for pixel; the speed, the loop and the inspector are
// set and the state tells them; with the inspector a window's shot is the
// whole window.
TEST(ControlSocket, StepsSpeedsLoopsAndTheInspector) {
  test::TempDir dir("socket-steps");
  SocketWindow w(dir, {});
  ASSERT_TRUE(w.Connected());
  ASSERT_TRUE(w.PausedAt(45));
  // The steps below are counted from this frame, so the test does not depend on which number the
  // frame at 45 s has.
  const uint64_t f0 = w.Ask(R"({"command":"state"})")["frame"].get<uint64_t>();
  auto shot = [&](const std::string& name, const char* aspect = "pixels") {
    Json a = w.Ask(R"({"command":"shot","file":")" + dir.File(name) + R"(","aspect":")" + aspect + R"("})");
    EXPECT_EQ(a["ok"], true) << a;
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    std::string error;
    EXPECT_TRUE(media::ReadPng(dir.File(name), width, height, rgb, error)) << error;
    return std::make_tuple(rgb, width, height);
  };
  // Waits for exactly this frame with the pause still on: a step that set the show playing would
  // not pass.
  auto at = [&](uint64_t frame) {
    return w.WaitFor([frame](const Json& s) { return s["frame"].get<uint64_t>() == frame && s["paused"] == true; }, 10);
  };
  auto [before, bw, bh] = shot("before.png");
  EXPECT_EQ(w.Ask(R"({"command":"step"})")["ok"], true);
  ASSERT_TRUE(at(f0 + 1));
  auto [on, ow, oh] = shot("on.png");
  EXPECT_EQ(w.Ask(R"({"command":"step","frames":-1})")["ok"], true);
  ASSERT_TRUE(at(f0));
  auto [back, kw, kh] = shot("back.png");
  EXPECT_TRUE(before == back) << "on and back: the picture of frame " << f0;
  // Guards the comparison above: if the step on had changed nothing, before and back would be
  // equal without proving anything.
  EXPECT_FALSE(before == on) << "the figure moves every frame";
  EXPECT_EQ(w.Ask(R"({"command":"step","frames":7})")["ok"], true);
  ASSERT_TRUE(at(f0 + 7));

  // The factor is given as a fraction in a string and comes back in the state as the number 0.5.
  EXPECT_EQ(w.Ask(R"({"command":"speed","factor":"1/2"})")["ok"], true);
  EXPECT_EQ(w.Ask(R"({"command":"loop","a":46,"b":47.5})")["ok"], true);
  Json st = w.Ask(R"({"command":"state"})");
  EXPECT_EQ(st["speed"], 0.5);
  EXPECT_EQ(st["loop"], Json::parse(R"({"a":46.0,"b":47.5})"));
  EXPECT_EQ(w.Ask(R"({"command":"loop","clear":true})")["ok"], true);
  EXPECT_EQ(w.Ask(R"({"command":"inspector","shown":true})")["ok"], true);
  st = w.Ask(R"({"command":"state"})");
  EXPECT_TRUE(st["loop"].is_null());
  EXPECT_EQ(st["inspector"], true);
  auto [whole, ww, wh] = shot("inspector.png", "window");
  EXPECT_EQ(ww, 320);
  EXPECT_EQ(wh, 240) << "the whole window";
  EXPECT_EQ(w.Ask(R"({"command":"quit"})")["ok"], true);
  EXPECT_EQ(w.Ended(5), 0);
}

// A path that holds something other than a socket is refused; one that
// another program listens at too.
TEST(ControlSocket, APathThatIsNoSocketIsRefused) {
  test::TempDir dir("socket-refused");
  // The temporary stream closes at the end of the statement, so the text is in the file before any
  // program sees it.
  std::ofstream(dir / "file") << "keep me";
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  test::CommandResult r = test::RunCommand(
      kTanzhaus, {"--input-ipc-server", dir.File("file"), "--headless"}, dir.Path());
  EXPECT_EQ(r.status, 64);
  EXPECT_EQ(r.FirstLine(), "tanzhaus: --input-ipc-server is the window's: it takes no --headless or --record");
  unsetenv("SDL_VIDEODRIVER");
  // Keeps listening throughout the loop, so the second path is a socket in use and not one left
  // behind.
  SocketWindow first(dir, {});
  ASSERT_TRUE(first.Connected());
  for (const std::string& path : {dir.File("file"), first.SocketPath()}) {
    SCOPED_TRACE(path);
    pid_t pid = fork();
    if (pid == 0) {
      setenv("SDL_VIDEODRIVER", "dummy", 1);
      setenv("SDL_AUDIODRIVER", "dummy", 1);
      // Opening with "w" empties the file, so the line read below comes from this run and not from
      // the path before.
      if (!freopen(dir.File("refused.txt").c_str(), "w", stderr)) _exit(127);
      execl(kTanzhaus.c_str(), kTanzhaus.c_str(), "--input-ipc-server", path.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    // 127 would mean that the redirection or execl failed, so 70 also shows that the program
    // itself ran and refused.
    EXPECT_EQ(WEXITSTATUS(st), 70);
    std::ifstream in(dir.File("refused.txt"));
    std::string line;
    std::getline(in, line);
    // Only the part up to the colon is fixed; the reason after it may differ between a plain file
    // and a socket in use.
    EXPECT_EQ(line.rfind("tanzhaus: cannot listen at " + path + ": ", 0), 0u) << line;
  }
  // The refusal must leave the file alone: a program that removed whatever is at the path before
  // listening would lose this text.
  std::ifstream kept(dir / "file");
  std::string text;
  std::getline(kept, text);
  EXPECT_EQ(text, "keep me");
  // The first window still answers, so the refused start has not cut its connection or ended it.
  EXPECT_EQ(first.Ask(R"({"command":"quit"})")["ok"], true);
  EXPECT_EQ(first.Ended(5), 0);
}

#endif

}  // namespace
