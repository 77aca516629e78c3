// tanzhaus-tool's command groups. Each group lives in a file of its own and
// registers itself and its commands with TOOL_GROUP; main() finds the
// command, answers --help and --version, and says the same things the same
// way for every command:
//   0   done; a command that writes files says what it wrote in one line on
//       standard output, a command that shows something prints it there
//   1   a file that cannot be read or written, or is not what it must be
//       (Fail: one line on standard error)
//   64  a bad command line (Usage: one line on standard error), or an
//       output that exists without -y/--force (MayWrite)
//   70  out of memory
// Values from the command line or a file are shown through Shown(): their
// unprintable bytes escaped, a long one cut.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tool {

// A command's arguments (after its name): options are taken out by name as
// the command asks for them, the files are what is left.
class Args {
 public:
  explicit Args(std::vector<std::string> args) : args_(std::move(args)) {}
  // Takes out `--name`; true if it was given.
  bool Flag(const std::string& name);
  // Takes out `--name VALUE` or `--name=VALUE`; true if it was given (a
  // missing value is a usage error, see Error()). The last one counts.
  bool Option(const std::string& name, std::string& value);
  // The files, after every option has been taken: exactly `count` of them
  // (or `count` to `most`), and no other option; false with a usage error.
  bool Files(std::vector<std::string>& files, size_t count, size_t most = 0);
  // The first usage error found, empty when none.
  const std::string& Error() const { return error_; }
  // Records a usage error of the command's own (a bad value, say).
  bool Refuse(const std::string& reason);

 private:
  std::vector<std::string> args_;
  std::string error_;
};

using CommandMain = int (*)(Args& args);

struct Command {
  const char* name;
  const char* synopsis;  // the arguments, as "IN.PDT OUT.png [--mode 12h|0Eh|10h]"
  const char* help;      // what it does, then its options: lines of at most 76 columns
  CommandMain run;
};

struct Group {
  const char* name;
  const char* summary;  // one line: what the group works on
  std::vector<Command> commands;
};

std::vector<Group>& Groups();

struct Registrar {
  explicit Registrar(Group group) { Groups().push_back(std::move(group)); }
};

// Prints "tanzhaus-tool: MESSAGE" to standard error and returns 1.
int Fail(const std::string& message);
// Prints "tanzhaus-tool: MESSAGE (see tanzhaus-tool GROUP COMMAND --help)"
// to standard error and returns 64.
int Usage(const std::string& message);
// The usage error of `args`, or, when it has none, "GROUP COMMAND takes
// SYNOPSIS": returns 64.
int Usage(const Args& args);
// Prints "FILE: WHAT" on standard output, the line a command that wrote a
// file ends with, and returns 0.
int Wrote(const std::string& file, const std::string& what);
// "--name takes ALLOWED, not 'VALUE'": the reason for a bad option value.
std::string BadValue(const std::string& name, const std::string& value, const std::string& allowed);
// A value as a message shows it (a path, a word of the command line).
std::string Shown(const std::string& value);

// Outputs are not replaced unless -y or --force was given (main takes it
// from any command's arguments). 0 when `path` may be written: it does not
// exist, it is no plain file (a device such as /dev/null is written to, not
// replaced), or --force was given; else "PATH exists; --force (or -y)
// replaces it" on standard error, and 64.
int MayWrite(const std::string& path);
// The same for a folder a command writes files into: 0 when it does not
// exist, holds nothing, or --force was given.
int MayWriteInto(const std::string& dir);
void SetForce(bool force);

// False with "cannot read PATH: not a PNG file" (or why it cannot be read)
// unless the file begins as a PNG file does: the reason a PNG reader's own
// words would not give.
bool LooksLikePng(const std::string& path, std::string& error);

}  // namespace tool

#define TOOL_GROUP_NAME2(line) toolGroup_##line
#define TOOL_GROUP_NAME(line) TOOL_GROUP_NAME2(line)
#define TOOL_GROUP(...) static ::tool::Registrar TOOL_GROUP_NAME(__LINE__)(::tool::Group{__VA_ARGS__})
