// tanzhaus-tool: converts, inspects and builds the show's data with the same
// readers and devices that the show uses.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Tool.h"

namespace tool {

std::vector<Group>& Groups() {
  static std::vector<Group> groups;
  return groups;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "tanzhaus-tool: %s\n", message.c_str());
  return 1;
}

int Usage(const std::string& message) {
  std::fprintf(stderr, "tanzhaus-tool: %s (see tanzhaus-tool --help)\n", message.c_str());
  return 64;
}

}  // namespace tool

namespace {
void PrintHelp() {
  auto groups = tool::Groups();
  std::sort(groups.begin(), groups.end(),
            [](const tool::Group& a, const tool::Group& b) { return std::strcmp(a.name, b.name) < 0; });
  std::printf("Usage: tanzhaus-tool GROUP COMMAND [ARGS]...\n"
              "Converts, inspects and builds the data files of Tanzhaus.\n\n");
  for (const auto& g : groups) std::printf("%s\n", g.usage);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
    PrintHelp();
    return argc < 2 ? 64 : 0;
  }
  for (const auto& g : tool::Groups()) {
    if (std::strcmp(g.name, argv[1]) == 0) {
      std::vector<std::string> args(argv + 2, argv + argc);
      return g.run(args);
    }
  }
  return tool::Usage(std::string("unknown command group '") + argv[1] + "'");
}
