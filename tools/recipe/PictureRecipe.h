// The recipe of the show's pictures: the seven 16-colour PDT pictures, the
// 256-colour title picture that the intro's fire burns, and the three sprite
// frames of the drum hit, drawn from the descriptions in assets/pictures.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "recipe/PictureScript.h"
#include "recipe/SourceFiles.h"

namespace recipe {

// Where the drum sprite lies in the drum picture (pixels of the 640x350 mode).
constexpr int kSpriteX = 216, kSpriteY = 150, kSpriteWidth = 176, kSpriteHeight = 70;
constexpr int kSpriteFileSize = kSpriteWidth / 8 * 4 * kSpriteHeight;  // 6,160
// The fire burns rows 1..175 of the title picture; the rows below stay.
constexpr int kFireLastRow = 175;

// Writes every picture file into outDir/data/. False with a one-line reason.
bool BuildPictures(const std::string& assetsDir, const std::string& outDir, std::string& error);
bool BuildPictures(SourceFiles& sources, const std::string& outDir, std::string& error);

// The descriptions in assets/pictures that files are drawn from, in order.
const std::vector<std::string>& PictureSources();
// The pictures' stroke font, from pictures/font.txt.
constexpr const char* kFontSource = "pictures/font.txt";
bool ReadStrokeFont(SourceFiles& sources, StrokeFont& font, std::string& error);
// Draws one of them (a name of PictureSources) and codes the files made from
// it into `files` ("data/girl1.PDT", ...).
bool BuildPictureFiles(SourceFiles& sources, const std::string& source, const StrokeFont& font,
                       std::vector<DataFile>& files, std::string& error);
// Colour 0 of the first picture of the drum scene stays on screen through the
// others, whose fades never change it: true when the PDT file `pdt` has
// `girl1`'s.
bool KeepsColourZero(const std::vector<uint8_t>& girl1, const std::vector<uint8_t>& pdt);

// Renders the files that BuildPictures wrote in dataDir (the folder holding
// data/) as PNGs at the 4:3 shape the screen shows them in, plus the drum
// picture with each sprite frame in place and a sample of typed text.
bool PreviewPictures(const std::string& dataDir, const std::string& pngDir, std::string& error);

// Draws one description (`source`, a path as given, relative to the current
// directory) straight to a PNG at the 4:3 shape, for a quick look while
// drawing, with the stroke font of assetsDir/pictures; `info` tells the
// colours used and, for 16-colour pictures, the coded size.
bool RenderPictureSource(SourceFiles& sources, const std::string& source, int variant, int frame,
                         const std::string& png, std::string& info, std::string& error);

}  // namespace recipe
