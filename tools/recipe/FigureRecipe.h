// The recipe of the figure scene's data: the base pose "orgman", the step
// records "anifi" and the ten texture maps, made from the rig, the dance and
// the texture sources in assets/figure.
#pragma once

#include <string>
#include <vector>

#include "recipe/FigureDance.h"
#include "recipe/FigureModel.h"
#include "recipe/FigureRig.h"
#include "recipe/SourceFiles.h"

namespace recipe {

// Writes "orgman" and "anifi" into outDir and the ten maps into outDir/data/.
// False with a one-line reason.
bool BuildFigureData(const std::string& assetsDir, const std::string& outDir, std::string& error);

}  // namespace recipe

namespace recipe::figure {

struct FigureDesign {
  Rig rig;
  SolvedRig solved;
  Dance dance;
  // The poses as designed, keyframes 0..kLastKeyframe; the files reach them
  // within a few units, stepping in whole units.
  std::vector<PoseArray> keyframes;
  FigureFiles files;
  std::vector<std::vector<uint8_t>> textures;  // in load order
};

bool DesignFigures(const std::string& assetsDir, FigureDesign& design, std::string& error);
// The rig, the dance and the poses and step records made of them (all of
// the design but the textures).
bool DesignDance(SourceFiles& sources, FigureDesign& design, std::string& error);

// The posed mesh of every figure for the dance's values at `key`.
PoseArray PoseAtKey(const Rig& rig, const SolvedRig& solved, const Dance& dance, int key);

// The step records that take `keyframes` (from keyframe 0) through the
// timer's stepping, each step rounded so that the error never piles up.
std::vector<PoseArray> StepRecords(const std::vector<PoseArray>& keyframes);

// The texture maps from assets/figure/textures; every map's error, each in a line.
bool BuildTextures(SourceFiles& sources, std::vector<std::vector<uint8_t>>& maps, std::vector<std::string>& errors);
// "orgman" and "anifi" as the show reads them.
std::vector<uint8_t> StepRecordBytes(const FigureFiles& files);

}  // namespace recipe::figure
