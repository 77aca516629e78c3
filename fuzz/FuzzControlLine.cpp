// A line on the control socket is whatever a client sends: it becomes a
// command, or an answer that refuses it, and a command's answer is JSON.
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/ControlSocket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string line(reinterpret_cast<const char*>(data), size);
  host::Command command;
  std::string id, answer;
  if (host::ParseControlLine(line, command, id, answer)) answer = host::ControlAnswer(command, {}, {}, id);
  if (answer.empty() || answer.find('\n') != std::string::npos) __builtin_trap();
  return 0;
}
