// tanzhaus-tool: converts, inspects and builds the show's data with the same
// readers and devices that the show uses.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <new>
#include <string>

#include "Tool.h"
#include "media/Printable.h"
#include "recipe/HostFile.h"

#ifndef TOOL_PROGRAM
// A build may define its own name here; it heads the messages and fills in the help texts.
#define TOOL_PROGRAM "tanzhaus-tool"
#endif

namespace tool {

namespace {

constexpr const char* kProgram = TOOL_PROGRAM;
// The command being run ("pdt encode"), for the hint of a usage error.
std::string gWhere;
// Null until Main has matched a command. It points into Main's own list of groups, so it is good
// only until Main returns.
const Command* gCommand = nullptr;
bool gForce = false;
// The longest line a message takes: a value in it was cut already.
constexpr size_t kLongestMessage = 4096;

bool IsHelp(const std::string& a) { return a == "--help" || a == "-h"; }

}  // namespace

// The list is made on the first call, so a Registrar in another file can add to it before main,
// whatever order the files' static objects are set up in.
std::vector<Group>& Groups() {
  static std::vector<Group> groups;
  return groups;
}

// Removes each occurrence, as a repeated flag left behind would be refused by Files as an unknown
// option.
bool Args::Flag(const std::string& name) {
  auto it = std::find(args_.begin(), args_.end(), name);
  if (it == args_.end()) return false;
  while (it != args_.end()) {
    // Erasing invalidates the iterator, hence the new search from the start.
    args_.erase(it);
    it = std::find(args_.begin(), args_.end(), name);
  }
  return true;
}

bool Args::Option(const std::string& name, std::string& value) {
  bool given = false;
  for (size_t i = 0; i < args_.size();) {
    if (args_[i] == name) {
      // The name is the last word. This returns false even if an earlier occurrence has already
      // set value; the recorded error makes Files fail later.
      if (i + 1 >= args_.size()) {
        Refuse(name + " needs a value");
        args_.erase(args_.begin() + static_cast<long>(i));
        return false;
      }
      // The next word is the value whatever it looks like, even one that begins with a dash.
      value = args_[i + 1];
      args_.erase(args_.begin() + static_cast<long>(i), args_.begin() + static_cast<long>(i) + 2);
      given = true;
    } else if (args_[i].rfind(name + "=", 0) == 0) {
      // Skips the name and the "=": for "--palette=a.PDT" the value starts at 9 + 1 = 10. Nothing
      // after the "=" gives an empty value that still counts as given.
      value = args_[i].substr(name.size() + 1);
      args_.erase(args_.begin() + static_cast<long>(i));
      given = true;
    } else {
      ++i;
    }
  }
  return given;
}

// Call it last, since any option still present counts as unknown. With most left at 0 the number
// must be exactly count. A lone "-" passes as a file, being a single character.
bool Args::Files(std::vector<std::string>& files, size_t count, size_t most) {
  if (most < count) most = count;
  for (const std::string& a : args_)
    if (a.size() > 1 && a[0] == '-') return Refuse("unknown option '" + Shown(a) + "'");
  if (!error_.empty()) return false;
  if (args_.size() < count || args_.size() > most) return false;  // the synopsis says it (Usage)
  files = args_;
  return true;
}

// Keeps the first reason, as later ones may only follow from it. The result is false each time, so
// a caller can return it directly.
bool Args::Refuse(const std::string& reason) {
  if (error_.empty()) error_ = reason;
  return false;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kProgram, media::Printable(message, kLongestMessage).c_str());
  return 1;
}

int Usage(const std::string& message) {
  // The hint follows how far Main got: "--help" alone, then "sprite --help", then "sprite encode
  // --help".
  std::fprintf(stderr, "%s: %s (see %s %s--help)\n", kProgram, media::Printable(message, kLongestMessage).c_str(),
               kProgram, gWhere.empty() ? "" : (gWhere + " ").c_str());
  return 64;
}

int Usage(const Args& args) {
  // No recorded error means that Files found the wrong number of files, so the synopsis serves as
  // the message.
  if (args.Error().empty() && gCommand != nullptr) return Usage(gWhere + " takes " + gCommand->synopsis);
  return Usage(gWhere + ": " + args.Error());
}

int Wrote(const std::string& file, const std::string& what) {
  std::printf("%s: %s\n", file.c_str(), what.c_str());
  return 0;
}

std::string BadValue(const std::string& name, const std::string& value, const std::string& allowed) {
  return name + " takes " + allowed + ", not '" + Shown(value) + "'";
}

std::string Shown(const std::string& value) { return recipe::Shown(value); }

void SetForce(bool force) { gForce = force; }

int MayWrite(const std::string& path) {
  std::error_code ec;
  // With an error code passed in, a path that does not exist yields false instead of an exception,
  // and so may be written.
  if (gForce || !std::filesystem::is_regular_file(path, ec)) return 0;
  std::fprintf(stderr, "%s: %s exists; --force (or -y) replaces it\n", kProgram, Shown(path).c_str());
  return 64;
}

bool LooksLikePng(const std::string& path, std::string& error) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> head;
  if (!recipe::ReadHostFile(path, head, error, sizeof kSignature)) return false;
  // The size test has to come first: equal compares only as many bytes as head holds, so an empty
  // file would otherwise match.
  if (head.size() == sizeof kSignature && std::equal(head.begin(), head.end(), kSignature)) return true;
  error = "cannot read " + Shown(path) + ": not a PNG file";
  return false;
}

int MayWriteInto(const std::string& dir) {
  std::error_code ec;
  // is_empty returns false on an error, so a folder that cannot be listed is treated as holding
  // files.
  if (gForce || !std::filesystem::is_directory(dir, ec) || std::filesystem::is_empty(dir, ec)) return 0;
  std::fprintf(stderr, "%s: %s already holds files; --force (or -y) writes over them\n", kProgram,
               Shown(dir).c_str());
  return 64;
}

}  // namespace tool

namespace {

using tool::Command;
using tool::Group;

// Groups register in an order that can differ between builds, so help and messages use this sorted
// copy. Making a std::string of one name compares the text, not the pointers.
std::vector<Group> SortedGroups() {
  std::vector<Group> groups = tool::Groups();
  std::sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
    return std::string(a.name) < b.name;
  });
  return groups;
}

std::string Names(const std::vector<std::string>& names) {
  std::string s;
  // Three names give "a, b and c", two give "a and b".
  for (size_t i = 0; i < names.size(); ++i) s += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  return s;
}

std::string GroupNames() {
  std::vector<std::string> names;
  for (const Group& g : SortedGroups()) names.push_back(g.name);
  return Names(names);
}

std::string CommandNames(const Group& g) {
  std::vector<std::string> names;
  for (const Command& c : g.commands) names.push_back(c.name);
  return Names(names);
}

// Each line of `text` after `indent` spaces.
void PrintIndented(const char* text, int indent) {
  std::string s = text;
  for (size_t at = 0; at < s.size();) {
    size_t nl = s.find('\n', at);
    if (nl == std::string::npos) nl = s.size();
    // The width pads an empty string to make the indent; an empty line gets width 0 and so no
    // trailing spaces.
    std::printf("%*s%s\n", nl > at ? indent : 0, "", s.substr(at, nl - at).c_str());
    at = nl + 1;
  }
}

void PrintToolHelp() {
  std::printf("Usage: %s GROUP COMMAND [ARGS]...\n"
              "Converts, inspects and builds the data files of Tanzhaus with the readers\n"
              "and devices that the show itself uses.\n\n",
              tool::kProgram);
  for (const Group& g : SortedGroups()) {
    std::printf("%s: %s\n", g.name, g.summary);
    for (const Command& c : g.commands) std::printf("  %s %s %s %s\n", tool::kProgram, g.name, c.name, c.synopsis);
  }
  std::printf("\n  -h, --help     this help; GROUP --help and GROUP COMMAND --help tell more\n"
              "      --version  the version\n"
              "  -y, --force    (after a command) replace output files that exist\n"
              "                 (refused otherwise)\n\n"
              "Exit status: 0 done (a command that writes files names them in a line),\n"
              "1 a file that cannot be read or written or is not what it must be,\n"
              "64 a bad command line or an output that exists without --force,\n"
              "70 out of memory.\n");
}

void PrintCommandHelp(const Group& g, const Command& c) {
  std::printf("%s %s %s %s\n", tool::kProgram, g.name, c.name, c.synopsis);
  PrintIndented(c.help, 4);
}

void PrintGroupHelp(const Group& g) {
  std::string summary = g.summary;
  // toupper is undefined for negative values, which a plain char may hold, hence the cast.
  if (!summary.empty()) summary[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(summary[0])));
  std::printf("Usage: %s %s COMMAND [ARGS]...\n%s.\n", tool::kProgram, g.name, summary.c_str());
  for (const Command& c : g.commands) {
    std::printf("\n");
    PrintCommandHelp(g, c);
  }
}

}  // namespace

// Peels the command line from the left: help or version, then group, then command. Each usage
// error lists the names that would have fitted at that point.
static int Main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return tool::Usage("no command given; the groups are " + GroupNames());
  if (tool::IsHelp(args[0])) {
    PrintToolHelp();
    return 0;
  }
  if (args[0] == "--version") {
    std::printf("%s %s\n", tool::kProgram, TANZHAUS_VERSION);
    return 0;
  }
  // This copy must outlive the command's run, because gCommand is set to point into it.
  std::vector<Group> groups = SortedGroups();
  auto group = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return args[0] == g.name; });
  if (group == groups.end()) {
    const char* what = args[0].rfind("-", 0) == 0 ? "option" : "group";
    return tool::Usage("unknown " + std::string(what) + " '" + tool::Shown(args[0]) + "'; the groups are " + GroupNames());
  }
  // Set before the checks below, so that their usage errors already point to this group's help.
  tool::gWhere = group->name;
  if (args.size() < 2) return tool::Usage("no command given; " + tool::gWhere + " has " + CommandNames(*group));
  if (tool::IsHelp(args[1])) {
    PrintGroupHelp(*group);
    return 0;
  }
  auto command = std::find_if(group->commands.begin(), group->commands.end(),
                              [&](const Command& c) { return args[1] == c.name; });
  if (command == group->commands.end())
    return tool::Usage("unknown " + tool::gWhere + " command '" + tool::Shown(args[1]) + "'; " + tool::gWhere + " has " +
                       CommandNames(*group));
  // Help asked for anywhere after the command wins over running it, even where the word stands as
  // an option's value.
  if (std::any_of(args.begin() + 2, args.end(), tool::IsHelp)) {
    std::printf("Usage: ");
    PrintCommandHelp(*group, *command);
    return 0;
  }
  tool::gWhere += std::string(" ") + command->name;
  tool::gCommand = &*command;
  tool::Args rest(std::vector<std::string>(args.begin() + 2, args.end()));
  const bool force = rest.Flag("--force");
  // Flag comes first in the condition so that "-y" is taken out even when "--force" was given too;
  // the other way round it would be skipped, and Files would refuse the leftover.
  tool::SetForce(rest.Flag("-y") || force);
  return command->run(rest);
}

int main(int argc, char** argv) {
  try {
    return Main(argc, argv);
  } catch (const std::bad_alloc&) {
    // Prints from plain C strings, since building a std::string could need memory again.
    std::fprintf(stderr, "%s: out of memory\n", tool::kProgram);
    return 70;
  }
}
