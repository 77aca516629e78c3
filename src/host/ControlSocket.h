// The control socket (--input-ipc-server PATH, as video players name it): a
// Unix socket that takes a JSON object a line and answers each with one,
// "ok": true, or "ok": false with the reason in "error". The commands:
//
//   {"command":"seek","to":12.5}        seconds, or a scene's name: "to":"drum"
//   {"command":"pause"}  {"command":"play"}
//   {"command":"step","frames":-1}      adapter frames on or back, paused (default 1)
//   {"command":"speed","factor":0.5}    1, 0.5, 0.25 or 0.125 ("1/2" ...)
//   {"command":"loop","a":12,"b":15.5}  plays a to b again and again;
//                                       {"command":"loop","clear":true} ends it
//   {"command":"inspector","shown":true}  the inspector (without "shown": toggled)
//   {"command":"volume","db":-6}        -60 to 0
//   {"command":"shot","file":"a.png"}   the picture shown ("aspect": "4:3",
//                                       "pixels" or "window" as --shot-aspect)
//   {"command":"state"}                 time, length, scene, paused, volume,
//                                       muted, sound, ended, speed, frame, loop,
//                                       inspector; with "full": true
//                                       also "machine", the machine's state
//                                       as --state-at prints it
//   {"command":"quit"}
//
// A "request_id" is given back in the answer. A bad line gets an answer
// that says why, never more.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

#include "host/Commands.h"

namespace host {

// A line read: the command it asks for and its "request_id" (as JSON, or
// empty), or (false) the answer it gets at once.
bool ParseControlLine(const std::string& line, Command& command, std::string& requestId,
                      std::string& answer);
// The answer to a command carried out, a line without its newline.
std::string ControlAnswer(const Command& command, const CommandResult& result, const PlayerState& state,
                          const std::string& requestId);

class ControlSocket {
 public:
  ControlSocket();
  ~ControlSocket();
  ControlSocket(const ControlSocket&) = delete;
  ControlSocket& operator=(const ControlSocket&) = delete;
  // Listens at `path` (a socket there that nobody answers is replaced;
  // anything else there is refused) and posts what it reads to `inbox`;
  // false with a reason.
  bool Open(const std::string& path, CommandInbox& inbox, std::string& error);

 private:
  struct Client;
  void Run();
  void Accept();
  void Read(Client& c);
  void Line(Client& c, const std::string& line);
  void Flush(Client& c);
  void Wake();

  std::string path_;
  int listener_ = -1, wakeRead_ = -1, wakeWrite_ = -1;
  CommandInbox* inbox_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;  // the answers' slots, filled by the player's thread
  std::map<int, std::unique_ptr<Client>> clients_;
  int nextClient_ = 0;
  dev_t device_ = 0;
  ino_t inode_ = 0;  // the socket made, removed at the end if still there
};

}  // namespace host
