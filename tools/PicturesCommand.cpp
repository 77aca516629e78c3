// tanzhaus-tool pictures: builds the picture files alone and renders them
// for a look, while the pictures are being drawn.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Tool.h"
#include "recipe/PictureRecipe.h"

namespace tool {
namespace {

int PicturesCommand(const std::vector<std::string>& args) {
  if (args.empty()) return Usage("pictures needs a command");
  std::string error;
  if (args[0] == "build") {
    std::string assets = std::string(TANZHAUS_SOURCE_DIR) + "/assets", out;
    for (size_t i = 1; i < args.size(); ++i) {
      if (args[i] == "--assets" && i + 1 < args.size()) assets = args[++i];
      else if (out.empty()) out = args[i];
      else return Usage("pictures build takes one output folder");
    }
    if (out.empty()) return Usage("pictures build needs an output folder");
    if (!recipe::BuildPictures(assets, out, error)) return Fail(error);
    return 0;
  }
  if (args[0] == "preview") {
    if (args.size() != 3) return Usage("pictures preview DIR PNGDIR");
    if (!recipe::PreviewPictures(args[1], args[2], error)) return Fail(error);
    return 0;
  }
  if (args[0] == "render") {
    std::string assets = std::string(TANZHAUS_SOURCE_DIR) + "/assets";
    std::vector<std::string> plain;
    int variant = 0, frame = 0;
    for (size_t i = 1; i < args.size(); ++i) {
      if (args[i] == "--assets" && i + 1 < args.size()) assets = args[++i];
      else if (args[i] == "--variant" && i + 1 < args.size()) variant = std::atoi(args[++i].c_str());
      else if (args[i] == "--frame" && i + 1 < args.size()) frame = std::atoi(args[++i].c_str());
      else plain.push_back(args[i]);
    }
    if (plain.size() != 2) return Usage("pictures render SOURCE.pic OUT.png");
    std::string info;
    if (!recipe::RenderPictureSource(assets, plain[0], variant, frame, plain[1], info, error)) return Fail(error);
    std::printf("%s\n", info.c_str());
    return 0;
  }
  return Usage("unknown pictures command '" + args[0] + "'");
}

}  // namespace

TOOL_GROUP("pictures",
           "tanzhaus-tool pictures build DIR [--assets DIR]   the picture files into DIR/data\n"
           "tanzhaus-tool pictures preview DIR PNGDIR         PNG renders of DIR/data's pictures\n"
           "tanzhaus-tool pictures render SOURCE.pic OUT.png [--variant N] [--frame N] [--assets DIR]",
           PicturesCommand);

}  // namespace tool
