/*
 * Serves player commands over a Unix socket, one JSON object a line, with one answer line for each
 * command. A thread of its own runs Run, which polls the connections; Read cuts the input into
 * lines, and Line gives each a slot and posts the command to the inbox. The player's thread
 * carries it out and calls back, which stores the answer under mutex_ and wakes the poll. Flush
 * then sends the answers in slot order, whatever order they came in. Open has to succeed before
 * any of this runs.
 */
#include "host/ControlSocket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>

#include "media/HostReason.h"

namespace host {

namespace {

using Json = nlohmann::json;

constexpr size_t kMaxLine = 64 * 1024;     // a command is a few dozen bytes
constexpr size_t kMaxPending = 1 << 20;    // answers a client leaves unread
constexpr size_t kMaxClients = 16;
constexpr const char kCommands[] = "seek, pause, play, step, speed, loop, volume, shot, inspector, state, quit";
constexpr int kMostSteps = 100000;  // frames a step may go: some 24 minutes of show

Json Refusal(const std::string& why) { return Json{{"ok", false}, {"error", why}}; }

// The fields a command takes besides "command" and "request_id".
bool OnlyFields(const Json& j, std::initializer_list<const char*> fields, std::string& error) {
  for (const auto& [key, value] : j.items()) {
    if (key == "command" || key == "request_id") continue;
    bool known = false;
    for (const char* f : fields) known |= key == f;
    if (!known) {
      error = "'" + key + "' is not a field of " + j["command"].get<std::string>();
      return false;
    }
  }
  return true;
}

// Each command's reading of its fields; false with the reason.
bool ReadCommand(const Json& j, Command& c, std::string& error) {
  using K = Command::Kind;
  // The command comes in freshly reset, so a field the sender leaves out keeps its default. On
  // false it may be half filled and is not to be used.
  const std::string name = j["command"].get<std::string>();
  if (name == "seek") {
    if (!OnlyFields(j, {"to"}, error)) return false;
    auto to = j.find("to");
    if (to == j.end()) {
      error = "seek needs \"to\": seconds, or a scene's name";
      return false;
    }
    // A string is taken as a scene's name even when it looks like a number: "to": "12" asks for a
    // scene of that name, "to": 12 for 12 seconds.
    if (to->is_string()) {
      c.kind = K::kSeekScene;
      c.text = to->get<std::string>();
      return true;
    }
    if (!to->is_number() || !(to->get<double>() >= 0 && to->get<double>() <= 86400)) {
      error = "seek \"to\" takes seconds from 0 to 86400, or a scene's name";
      return false;
    }
    c.kind = K::kSeekTo;
    c.value = to->get<double>();
    return true;
  }
  if (name == "pause" || name == "play") {
    if (!OnlyFields(j, {}, error)) return false;
    c.kind = K::kSetPaused;
    c.flag = name == "pause";
    return true;
  }
  if (name == "step") {
    if (!OnlyFields(j, {"frames"}, error)) return false;
    c.kind = K::kStep;
    c.value = 1;
    if (auto frames = j.find("frames"); frames != j.end()) {
      if (!frames->is_number_integer() || frames->get<int64_t>() == 0 || frames->get<int64_t>() < -kMostSteps ||
          frames->get<int64_t>() > kMostSteps) {
        error = "step \"frames\" is a whole number of frames, not 0, from -" + std::to_string(kMostSteps) + " to " +
                std::to_string(kMostSteps);
        return false;
      }
      c.value = static_cast<double>(frames->get<int64_t>());
    }
    return true;
  }
  if (name == "speed") {
    if (!OnlyFields(j, {"factor"}, error)) return false;
    auto factor = j.find("factor");
    double speed = 0;
    // A number goes through its text, so that ParseSpeed judges both forms: 0.5 arrives as "0.5",
    // and 1 as "1.0", since it is made a double first.
    bool good = factor != j.end() &&
                ((factor->is_string() && ParseSpeed(factor->get<std::string>(), speed)) ||
                 (factor->is_number() && ParseSpeed(Json(factor->get<double>()).dump(), speed)));
    if (!good) {
      error = "speed needs \"factor\": 1, 0.5, 0.25 or 0.125 (or \"1/2\", \"1/4\", \"1/8\")";
      return false;
    }
    c.kind = K::kSetSpeed;
    c.value = speed;
    return true;
  }
  if (name == "loop") {
    if (!OnlyFields(j, {"a", "b", "clear"}, error)) return false;
    auto a = j.find("a"), b = j.find("b"), clear = j.find("clear");
    c.kind = K::kSetLoop;
    if (clear != j.end()) {
      if (!clear->is_boolean() || !clear->get<bool>() || a != j.end() || b != j.end()) {
        error = "loop \"clear\" is true, alone";
        return false;
      }
      return true;
    }
    auto seconds = [](Json::const_iterator v, Json::const_iterator end) {
      return v != end && v->is_number() && v->get<double>() >= 0 && v->get<double>() <= 86400;
    };
    if (!seconds(a, j.end()) || !seconds(b, j.end()) || !(b->get<double>() > a->get<double>())) {
      error = "loop needs \"a\" and \"b\", seconds from 0 to 86400 with b after a, or \"clear\": true";
      return false;
    }
    c.flag = true;
    c.value = a->get<double>();
    c.until = b->get<double>();
    return true;
  }
  if (name == "inspector") {
    if (!OnlyFields(j, {"shown"}, error)) return false;
    auto shown = j.find("shown");
    if (shown == j.end()) {
      c.kind = K::kInspector;
      return true;
    }
    if (!shown->is_boolean()) {
      error = "inspector \"shown\" is true or false";
      return false;
    }
    c.kind = K::kSetInspector;
    c.flag = shown->get<bool>();
    return true;
  }
  if (name == "volume") {
    if (!OnlyFields(j, {"db"}, error)) return false;
    auto db = j.find("db");
    if (db == j.end() || !db->is_number() || !(db->get<double>() >= kMinVolumeDb && db->get<double>() <= kMaxVolumeDb)) {
      // The limits stand here as digits and have to follow kMinVolumeDb and kMaxVolumeDb.
      error = "volume needs \"db\" from -60 to 0";
      return false;
    }
    c.kind = K::kSetVolume;
    c.value = db->get<double>();
    return true;
  }
  if (name == "shot") {
    if (!OnlyFields(j, {"file", "aspect"}, error)) return false;
    auto file = j.find("file");
    if (file == j.end() || !file->is_string() || file->get<std::string>().empty()) {
      error = "shot needs \"file\": the PNG file to write";
      return false;
    }
    c.kind = K::kShot;
    c.text = file->get<std::string>();
    // Left out, the aspect stays empty and the options decide; "window" is a choice of its own,
    // with kUnset set on purpose.
    if (auto aspect = j.find("aspect"); aspect != j.end()) {
      std::string a = aspect->is_string() ? aspect->get<std::string>() : "";
      ShotAspect parsed = ShotAspect::kUnset;
      if (a == "window") c.aspect = ShotAspect::kUnset;
      else if (ParseShotAspect(a, parsed)) c.aspect = parsed;
      else {
        error = "shot \"aspect\" is \"4:3\", \"pixels\" or \"window\"";
        return false;
      }
    }
    return true;
  }
  if (name == "state") {
    if (!OnlyFields(j, {"full"}, error)) return false;
    c.kind = K::kState;
    if (auto full = j.find("full"); full != j.end()) {
      if (!full->is_boolean()) {
        error = "state \"full\" is true or false";
        return false;
      }
      c.flag = full->get<bool>();
    }
    return true;
  }
  if (name == "quit") {
    if (!OnlyFields(j, {}, error)) return false;
    c.kind = K::kQuit;
    return true;
  }
  error = "no command is called '" + name + "' (the commands: " + kCommands + ")";
  return false;
}

}  // namespace

bool ParseControlLine(const std::string& line, Command& command, std::string& requestId,
                      std::string& answer) {
  requestId.clear();
  // The last argument turns exceptions off: bad JSON comes back as a discarded value, and the line
  // gets an error answer instead of ending the thread.
  Json j = Json::parse(line, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    answer = Refusal("a line holds one JSON object, such as {\"command\":\"state\"}").dump();
    return false;
  }
  // Any JSON value serves as an id and is kept as its text, quotes included, so that 7 and "7" go
  // back as they came.
  if (auto id = j.find("request_id"); id != j.end()) requestId = id->dump();
  auto reply = [&](const std::string& why) {
    Json r = Refusal(why);
    if (!requestId.empty()) r["request_id"] = j["request_id"];
    answer = r.dump();
    return false;
  };
  auto name = j.find("command");
  if (name == j.end() || !name->is_string())
    return reply(std::string("no \"command\" (the commands: ") + kCommands + ")");
  command = Command();
  std::string error;
  if (!ReadCommand(j, command, error)) return reply(error);
  return true;
}

std::string ControlAnswer(const Command& command, const CommandResult& result, const PlayerState& state,
                          const std::string& requestId) {
  Json r = result.ok ? Json{{"ok", true}} : Refusal(result.error);
  if (result.ok && command.kind == Command::Kind::kState) {
    r["time"] = pc::TimeToSeconds(state.time);
    r["length"] = pc::TimeToSeconds(state.length);
    r["scene"] = state.scene;
    r["paused"] = state.paused;
    r["volume"] = state.volumeDb;
    r["muted"] = state.muted;
    r["sound"] = state.sound;
    r["ended"] = state.ended;
    r["speed"] = state.speed;
    r["frame"] = state.frame;
    // No mark gives null, and A alone gives its time with b null, such as {"a":12.5,"b":null}.
    r["loop"] = !state.loopA ? Json()
                : Json{{"a", pc::TimeToSeconds(*state.loopA)},
                       {"b", state.loopB ? Json(pc::TimeToSeconds(*state.loopB)) : Json()}};
    r["inspector"] = state.inspector;
    if (state.watching)
      r["data"] = Json{{"rebuilds", state.rebuilds}, {"error", state.dataError.empty() ? Json() : Json(state.dataError)}};
  }
  if (!requestId.empty()) r["request_id"] = Json::parse(requestId, nullptr, false);
  // The text ends with the object's closing brace and holds at least "ok", so a comma and one more
  // field fit in before the last character. Going through Json instead would sort the inserted
  // document's fields by name.
  std::string answer = r.dump();
  // The machine's document goes in as it was written, its fields in its order.
  if (result.ok && command.kind == Command::Kind::kState && !state.machine.empty())
    answer.insert(answer.size() - 1, ",\"machine\":" + state.machine);
  return answer;
}

// ---- the socket

struct ControlSocket::Client {
  int id = 0;
  int fd = -1;
  std::string in;          // read, not yet a whole line
  bool skipping = false;   // the rest of a line too long
  bool closed = false;     // the peer has finished sending: ends once answered
  // Answers still owed are slots - flushed. Slots count the lines in the order read, and an answer
  // that comes early waits in the map until those before it are there.
  uint64_t slots = 0;      // lines read, each with an answer to come
  uint64_t flushed = 0;    // answers moved to `out`
  std::map<uint64_t, std::string> answers;  // by slot (under the socket's lock)
  std::string out;         // being written
};

ControlSocket::ControlSocket() = default;

ControlSocket::~ControlSocket() {
  if (!thread_.joinable()) return;
  // The flag is set before the wake, so that the loop sees it when poll returns; the descriptors
  // are closed only once the thread that uses them has ended.
  stop_ = true;
  Wake();
  thread_.join();
  for (auto& [id, c] : clients_) close(c->fd);
  close(listener_);
  close(wakeRead_);
  close(wakeWrite_);
  struct stat st {};
  // The path is removed only while it still names the socket made here: another program may have
  // put its own there since.
  if (lstat(path_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_) unlink(path_.c_str());
}

bool ControlSocket::Open(const std::string& path, CommandInbox& inbox, std::string& error) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) {
    error = "cannot listen at " + path + ": a socket's path has 1 to " +
            std::to_string(sizeof address.sun_path - 1) + " bytes";
    return false;
  }
  std::memcpy(address.sun_path, path.data(), path.size());
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      error = "cannot listen at " + path + ": it exists and is not a socket";
      return false;
    }
    // A socket left by a program that has gone is replaced; one that answers is not.
    int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool answers = probe >= 0 && connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (probe >= 0) close(probe);
    if (answers) {
      error = "cannot listen at " + path + ": another program listens there";
      return false;
    }
    unlink(path.c_str());
  }
  listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  int fail = listener_ < 0 ? errno : 0;
  if (fail == 0) {
    // Only its user may connect: commands save files and end the program.
    mode_t mask = umask(0177);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) fail = errno;
    // The mask belongs to the whole process and goes back whether or not bind worked; fail has
    // kept errno by then.
    umask(mask);
  }
  if (fail == 0 && (chmod(path.c_str(), 0600) != 0 || listen(listener_, 8) != 0)) fail = errno;
  int wake[2];
  if (fail == 0 && pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0) fail = errno;
  if (fail != 0) {
    if (listener_ >= 0) close(listener_);
    listener_ = -1;
    error = "cannot listen at " + path + ": " + media::HostReason(fail);
    return false;
  }
  if (lstat(path.c_str(), &st) == 0) device_ = st.st_dev, inode_ = st.st_ino;
  // Run reads these members, so they are all set before the thread starts.
  wakeRead_ = wake[0], wakeWrite_ = wake[1];
  path_ = path;
  inbox_ = &inbox;
  thread_ = std::thread([this] { Run(); });
  return true;
}

// A byte in the pipe ends Run's poll, which waits without a time limit; the player's thread and
// the destructor both use it.
void ControlSocket::Wake() {
  char b = 1;
  if (write(wakeWrite_, &b, 1) < 0) {
    // Full: a wake is on its way already.
  }
}

void ControlSocket::Run() {
  std::vector<pollfd> fds;
  std::vector<Client*> polled;
  while (!stop_) {
    fds.clear();
    polled.clear();
    // Entry 0 is the pipe, 1 the listener, and i + 2 the client polled[i].
    fds.push_back({wakeRead_, POLLIN, 0});
    fds.push_back({listener_, POLLIN, 0});
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (auto& [id, c] : clients_) {
        // The end of input would count as readable at every poll, so a client that has finished
        // sending is not asked for more; likewise POLLOUT is wanted only while something waits to
        // go.
        short events = c->closed ? 0 : POLLIN;
        if (!c->out.empty()) events |= POLLOUT;
        fds.push_back({c->fd, events, 0});
        polled.push_back(c.get());
      }
    }
    if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
    if (fds[0].revents != 0) {
      char drain[64];
      // One pass empties the pipe for the wakes so far. It comes before the flush below, so an
      // answer stored after that flush leaves a byte for the next poll.
      while (read(wakeRead_, drain, sizeof drain) > 0) {
      }
    }
    if (fds[1].revents & POLLIN) Accept();
    // Clients are erased only further down, and the table holds them by pointer, so the addresses
    // in polled stay good through this loop even when Accept has added some.
    for (size_t i = 0; i < polled.size(); ++i)
      if (fds[i + 2].revents & (POLLIN | POLLHUP | POLLERR)) Read(*polled[i]);
    // Answers out, in the order of their lines; a client that has finished
    // and been answered, or that reads nothing, goes.
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = clients_.begin(); it != clients_.end();) {
      Client& c = *it->second;
      Flush(c);
      bool done = c.closed && c.flushed == c.slots && c.out.empty();
      if (done || c.out.size() > kMaxPending || c.fd < 0) {
        if (c.fd >= 0) close(c.fd);
        it = clients_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // The last answers (a quit's) go out before the socket closes.
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& [id, c] : clients_) {
    Flush(*c);
    if (!c->out.empty()) {
      // Made blocking, so that this second Flush waits for the peer to read instead of stopping at
      // a full buffer.
      int flags = fcntl(c->fd, F_GETFL);
      fcntl(c->fd, F_SETFL, flags & ~O_NONBLOCK);
      Flush(*c);
    }
  }
}

void ControlSocket::Accept() {
  for (;;) {
    int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (clients_.size() >= kMaxClients) {
      close(fd);
      continue;
    }
    auto c = std::make_unique<Client>();
    // The id is counted up, not taken from the descriptor, which the system uses again: a late
    // answer then finds no client rather than a newer one.
    c->id = nextClient_++;
    c->fd = fd;
    clients_[c->id] = std::move(c);
  }
}

void ControlSocket::Read(Client& c) {
  char buffer[4096];
  for (;;) {
    ssize_t n = recv(c.fd, buffer, sizeof buffer, 0);
    // A last line without its newline is dropped here; the lines before it still wait for their
    // answers.
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      c.closed = true;
      return;
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (ssize_t i = 0; i < n; ++i) {
      char ch = buffer[i];
      if (ch == '\n') {
        if (c.skipping) c.skipping = false;
        else Line(c, c.in);
        c.in.clear();
      } else if (!c.skipping) {
        c.in += ch;
        // A line of exactly 65,536 bytes is still taken; the byte after that brings one refusal in
        // the line's own slot, and the rest is skipped up to the newline, so the text held stays
        // bounded.
        if (c.in.size() > kMaxLine) {
          c.in.clear();
          c.skipping = true;
          std::lock_guard<std::mutex> lock(mutex_);
          c.answers[c.slots++] =
              Refusal("a line longer than " + std::to_string(kMaxLine) + " bytes").dump();
        }
      }
    }
  }
}

void ControlSocket::Line(Client& c, const std::string& read) {
  std::string line = read;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.find_first_not_of(" \t") == std::string::npos) return;  // a blank line asks nothing
  Command command;
  std::string requestId, answer;
  uint64_t slot;
  const int id = c.id;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Taken before the command is posted, so that the slots follow the order of the lines.
    slot = c.slots++;
  }
  // No wake is needed for a refusal: Run flushes the clients later in the same pass.
  if (!ParseControlLine(line, command, requestId, answer)) {
    std::lock_guard<std::mutex> lock(mutex_);
    c.answers[slot] = answer;
    return;
  }
  // Carried out by the player in its own thread, which hands the answer back here.
  inbox_->Post({command, [this, id, slot, command, requestId](const CommandResult& r, const PlayerState& s) {
                  // Runs later, in the player's thread, when the client may be gone: it looks the
                  // client up by id, and drops the answer if it finds none. It holds the socket's
                  // own address, so the socket must outlive it.
                  std::string text = ControlAnswer(command, r, s, requestId);
                  {
                    std::lock_guard<std::mutex> lock(mutex_);
                    auto it = clients_.find(id);
                    if (it != clients_.end()) it->second->answers[slot] = std::move(text);
                  }
                  Wake();
                }});
}

// Under the lock: the answers whose turn has come into `out`, and as much
// of it written as the peer takes.
void ControlSocket::Flush(Client& c) {
  // Example: with flushed at 0, answers 1 and 2 stay in the map; once 0 is there, all three move
  // in one go.
  for (auto it = c.answers.find(c.flushed); it != c.answers.end(); it = c.answers.find(c.flushed)) {
    c.out += it->second;
    c.out += '\n';
    c.answers.erase(it);
    ++c.flushed;
  }
  while (!c.out.empty() && c.fd >= 0) {
    // MSG_NOSIGNAL makes a vanished peer an error code; the SIGPIPE sent otherwise would end the
    // program by default.
    ssize_t n = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
    if (n > 0) {
      c.out.erase(0, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // A full buffer keeps the rest in out until poll reports room. Any other error closes the
      // connection, and the -1 tells Run to erase the client without closing it again.
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        close(c.fd);
        c.fd = -1;
      }
      return;
    }
  }
}

}  // namespace host
