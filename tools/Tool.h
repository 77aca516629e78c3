// tanzhaus-tool's command groups. Each group lives in its own file and
// registers itself with TOOL_GROUP; main() dispatches on the first argument.
#pragma once

#include <string>
#include <vector>

namespace tool {

// Runs a group with its arguments (without the group's name); returns the
// exit status: 0 done, 1 bad input (after a one-line reason), 64 bad usage.
using GroupMain = int (*)(const std::vector<std::string>& args);

struct Group {
  const char* name;
  const char* usage;  // one or more lines "tanzhaus-tool NAME ..."
  GroupMain run;
};

std::vector<Group>& Groups();

struct Registrar {
  Registrar(const char* name, const char* usage, GroupMain run) {
    Groups().push_back(Group{name, usage, run});
  }
};

// Prints "tanzhaus-tool: MESSAGE" to standard error and returns 1.
int Fail(const std::string& message);
// Prints a usage error and returns 64.
int Usage(const std::string& message);

}  // namespace tool

#define TOOL_GROUP(name, usage, fn) static ::tool::Registrar toolRegistrar_##fn(name, usage, fn)
