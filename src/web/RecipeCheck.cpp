// tanzhaus-recipe-check SOURCES: the data recipe as the web build compiles it
// (one thread, the web's own libraries), run under node on a folder of
// sources: their faults, one a line, and status 1; or the files it made
// against the data set compiled in, which the native recipe made from
// assets/: every file that differs named, and status 2 when one does.
#include <cstdio>

#include "BuiltinDataSet.h"
#include "recipe/DataSetRecipe.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: tanzhaus-recipe-check SOURCES\n", stderr);
    return 64;
  }
  recipe::SourceFolder sources(argv[1]);
  recipe::DataSetBuilder builder;
  const recipe::BuildReport report = builder.Update(sources);
  for (const std::string& fault : report.errors) std::fprintf(stderr, "%s\n", fault.c_str());
  if (!report.Ok()) return 1;
  const auto made = builder.Files()->Files(), builtin = BuiltinDataSet()->Files();
  int differ = 0;
  for (const auto& [name, bytes] : builtin) {
    auto it = made.find(name);
    if (it == made.end() || *it->second != *bytes) {
      std::printf("differs: %s\n", name.c_str());
      ++differ;
    }
  }
  if (made.size() != builtin.size()) ++differ;
  std::printf("%zu files made, %d unlike the built-in data set's\n", made.size(), differ);
  return differ == 0 ? 0 : 2;
}
