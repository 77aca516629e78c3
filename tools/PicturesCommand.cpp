// tanzhaus-tool pictures: builds the picture files alone and renders them
// for a look, while the pictures are being drawn.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Sources.h"
#include "Tool.h"
#include "recipe/PictureRecipe.h"

namespace tool {
namespace {

int Build(Args& args) {
  Sources sources(args);
  std::vector<std::string> files;
  if (!args.Files(files, 1)) return Usage(args);
  // The question is asked about DIR/data, where the files end up, while BuildPictures is given DIR
  // itself. It comes before the sources are opened, so a refusal costs no work.
  if (int status = MayWriteInto(files[0] + "/data")) return status;
  std::string assets, error;
  // A null pointer means failure, with the reason in `error`. The pointer isn't freed here, and
  // `sources` stays in scope for as long as it is used.
  recipe::SourceFiles* read = sources.Open(assets, error);
  if (read == nullptr) return Fail(error);
  if (!recipe::BuildPictures(*read, files[0], error)) return Fail(error);
  return Wrote(files[0] + "/data", "the show's pictures and sprite frames");
}

int Preview(Args& args) {
  std::vector<std::string> files;
  if (!args.Files(files, 2)) return Usage(args);
  // The folder for the PNGs is the second name; the first is only read from, so it isn't asked
  // about.
  if (int status = MayWriteInto(files[1])) return status;
  std::string error;
  if (!recipe::PreviewPictures(files[0], files[1], error)) return Fail(error);
  return Wrote(files[1], "a PNG of each picture in " + files[0] + "/data");
}

// A whole number of `--name` in 0..max, if given.
void TakeCount(Args& args, const char* name, int max, int& value) {
  std::string s;
  if (!args.Option(name, s)) return;
  // The order of the tests matters: std::stoi runs only on one to four digits, so it can't throw.
  // With a limit of 999, "0999" passes and "1000" is refused by its value.
  if (s.empty() || s.size() > 4 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
      std::stoi(s) > max) {
    args.Refuse(BadValue(name, s, "a whole number in 0.." + std::to_string(max)));
    return;
  }
  value = std::stoi(s);
}

int Render(Args& args) {
  Sources sources(args);
  int variant = 0, frame = 0;
  // Both options are taken before args.Files is asked for the two names, as in the other commands,
  // and both stay 0 when not given.
  TakeCount(args, "--variant", 999, variant);
  TakeCount(args, "--frame", 999, frame);
  std::vector<std::string> files;
  if (!args.Files(files, 2)) return Usage(args);
  if (int status = MayWrite(files[1])) return status;
  std::string assets, info, error;
  recipe::SourceFiles* read = sources.Open(assets, error);
  if (read == nullptr) return Fail(error);
  if (!recipe::RenderPictureSource(*read, files[0], variant, frame, files[1], info, error)) return Fail(error);
  // The line names what was written; what the picture uses follows it.
  std::string summary = info;
  // `info` may hold several lines; joining them with semicolons keeps the report on one, so "a\nb"
  // is told as "a;b".
  std::replace(summary.begin(), summary.end(), '\n', ';');
  return Wrote(files[1], files[0] + " drawn; " + summary);
}

}  // namespace

// The range 0..999 in the help of `render` is written out by hand and has to match the limits
// Render passes to TakeCount.
TOOL_GROUP("pictures", "the pictures' descriptions in assets/pictures, while they are drawn",
           {
               {"build", "DIR [--assets SOURCES]",
                "Draws every picture of the show and writes the picture files (the PDT\n"
                "pictures, the title picture and the sprite frames) into DIR/data.\n"
                "  --assets SOURCES  the sources' folder (default: the show's own, compiled\n"
                "                    into this program)",
                Build},
               {"preview", "DIR PNGDIR",
                "PNGs of the pictures in DIR/data at the 4:3 shape the screen shows, the\n"
                "drum picture also with the story typed in and each sprite frame in place.",
                Preview},
               {"render", "SOURCE.pic OUT.png [OPTION]...",
                "Draws one description (a path from the current directory) straight to a\n"
                "PNG, for a quick look while drawing, and tells the colours it uses and,\n"
                "for a 16-colour picture, its coded size.\n"
                "  --variant N, --frame N   the description's presets (0..999, default 0)\n"
                "  --assets DIR             where pictures/font.txt, the lettering's\n"
                "                           font, is (default: the show's own sources,\n"
                "                           compiled into this program)",
                Render},
           });

}  // namespace tool
