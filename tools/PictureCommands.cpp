// `tanzhaus-tool pdt ...` and `tanzhaus-tool plm ...`: the show's pictures to
// PNG and back. Decoding runs the show's own readers on the modelled PC and
// writes the screen as the adapter scans it out, so the PNG is what the show
// shows.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>

#include "Tool.h"
#include "media/Png.h"
#include "machine/DisplayServices.h"
#include "machine/Shared.h"
#include "pc/Machine.h"
#include "pc/Program.h"
#include "pictures/Pictures.h"
#include "recipe/HostFile.h"
#include "recipe/PictureFormats.h"

namespace tool {

namespace {

using namespace recipe;  // the formats' writers, host files

constexpr const char* kPdtUsage =
    "tanzhaus-tool pdt decode IN.PDT OUT.png [--mode 12h|0Eh|10h]\n"
    "    the 16-colour picture as the show shows it, in the given mode (default 12h)\n"
    "tanzhaus-tool pdt encode IN.png OUT.PDT [--dither none|ordered|diffusion]\n"
    "    a picture up to 640 pixels wide, reduced to 16 colours (darkest first);\n"
    "    the show's modes need 640 (narrower lines are padded to whole bytes only)";
constexpr const char* kPlmUsage =
    "tanzhaus-tool plm decode IN.plm OUT.png\n"
    "    the unchained 320x200 picture with all 256 of its colours\n"
    "tanzhaus-tool plm encode IN.png OUT.plm [--dither none|ordered|diffusion]\n"
    "    a 320x200 picture, reduced to 256 colours (darkest first)";

// Keeps the program's last console line: the reason of a fatal error.
class ToolOutputs : public pc::MachineOutputs {
 public:
  void OnConsoleLine(pc::Time, const std::string& text, uint8_t) override { lastLine = text; }
  std::string lastLine;
};

// Runs `draw` as the program on a fresh PC whose drive holds `bytes` as
// `dosName`, lets one frame be scanned out, and writes it as PNG.
bool DrawToPng(const std::string& dosName, std::vector<uint8_t> bytes,
               const std::function<void()>& draw, const std::string& pngPath, int& width,
               int& height, std::string& error) {
  auto files = std::make_shared<pc::MemoryFiles>();
  files->Add(dosName, std::move(bytes));
  pc::MachineSettings settings;
  settings.gusPresent = false;
  settings.xmsPresent = false;
  pc::Machine machine(settings, files);
  ToolOutputs outputs;
  machine.SetOutputs(&outputs);
  int status = 0;
  try {
    status = machine.RunProgram([&] {
      InitSharedData();
      InitPicturesModule();
      draw();
      // The frame that ends after the drawing carries its size.
      uint64_t before = machine.vga.LastFrame().number;
      while (machine.vga.LastFrame().number == before) pc::Pause();
    });
  } catch (const pc::MachineFault& fault) {
    error = fault.what();
    return false;
  }
  if (status != 0) {
    error = outputs.lastLine.empty() ? "the reader stopped with status " + std::to_string(status)
                                     : outputs.lastLine;
    return false;
  }
  const pc::VideoFrame& frame = machine.vga.LastFrame();
  width = frame.width;
  height = frame.height;
  std::vector<uint8_t> rgb;
  media::IndexedToRgb(machine.vga.FramePixels(), width, height, machine.vga.Dac(), rgb);
  return media::WritePng(pngPath, width, height, rgb.data(), error);
}

bool ParseDither(const std::string& s, Dither& d) {
  if (s == "none") d = Dither::None;
  else if (s == "ordered") d = Dither::Ordered;
  else if (s == "diffusion" || s == "fs") d = Dither::Diffusion;
  else return false;
  return true;
}

bool ParseMode(std::string s, uint8_t& mode) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (s.size() > 2 && s.compare(0, 2, "0x") == 0) s = s.substr(2);
  else if (!s.empty() && s.back() == 'h') s.pop_back();
  while (s.size() > 2 && s[0] == '0') s.erase(0, 1);
  if (s == "12") mode = 0x12;
  else if (s == "0e" || s == "e") mode = 0x0E;
  else if (s == "10") mode = 0x10;
  else return false;
  return true;
}

// Splits "IN OUT [--option VALUE]" with the options a command allows.
bool SplitArgs(const std::vector<std::string>& args, std::vector<std::string>& files,
               std::string& option, std::string& value, const std::string& allowed) {
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i].rfind("--", 0) == 0) {
      if (args[i] != allowed || i + 1 >= args.size() || !option.empty()) return false;
      option = args[i];
      value = args[++i];
    } else {
      files.push_back(args[i]);
    }
  }
  return files.size() == 2;
}

// How many whole picture lines the reader draws from the coded data it takes.
int LinesShown(const std::vector<uint8_t>& pdt) {
  size_t end = std::min(pdt.size(), size_t(kPdtHeaderBytes) + kPdtMaxCodedBytes);
  uint64_t bytes = 0;
  for (size_t i = kPdtHeaderBytes; i < end; ++i) {
    if (pdt[i] >= 0xC0) {
      if (i + 1 < end) bytes += pdt[i] ^ 0xC0u;
      ++i;
    } else {
      ++bytes;
    }
  }
  return static_cast<int>(bytes / (4u * pdt[50]));
}

bool ReadPicturePng(const std::string& path, RgbImage& image, std::string& error) {
  if (!media::ReadPng(path, image.width, image.height, image.rgb, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

int PdtDecode(const std::string& in, const std::string& out, uint8_t mode) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadHostFile(in, bytes, error, size_t(kPdtHeaderBytes) + kPdtMaxCodedBytes)) return Fail(error);
  if (bytes.size() < size_t(kPdtHeaderBytes))
    return Fail(in + ": shorter than the 112-byte header of a PDT picture");
  int width = 0, height = 0;
  auto draw = [mode] {
    SetPlanarMode(mode);
    ReadPdt("picture.pdt");
    std::copy(PicturePalette.begin(), PicturePalette.end(), ScreenPalette.begin());
    UploadPalette(16);
  };
  if (!DrawToPng("picture.pdt", std::move(bytes), draw, out, width, height, error))
    return Fail(in + ": " + error);
  std::printf("%s: %dx%d in mode %02Xh\n", out.c_str(), width, height, mode);
  return 0;
}

int PdtEncode(const std::string& in, const std::string& out, Dither dither) {
  RgbImage picture;
  std::string error;
  if (!ReadPicturePng(in, picture, error)) return Fail(error);
  if (picture.width > kPdtMaxWidth)
    return Fail(in + ": " + std::to_string(picture.width) + " pixels wide; a PDT picture has at most 640");
  std::vector<uint8_t> pdt;
  try {
    std::array<uint8_t, 48> palette8;
    IndexedImage image = QuantizeTo16(picture, dither, palette8);
    pdt = EncodePdt(image, palette8);
  } catch (const std::invalid_argument& e) {
    return Fail(in + ": " + e.what());
  }
  size_t coded = pdt.size() - kPdtHeaderBytes;
  if (!PdtFitsReader(pdt))
    return Fail(in + ": the coded picture takes " + std::to_string(coded) +
                " bytes, more than the 65521 that the reader decodes: only " +
                std::to_string(LinesShown(pdt)) + " of its " + std::to_string(picture.height) +
                " lines would show");
  if (!WriteHostFile(out, pdt, error)) return Fail(error);
  std::printf("%s: %dx%d, %zu bytes of coded data\n", out.c_str(), picture.width, picture.height,
              coded);
  if (pdt[50] != 80)
    std::fprintf(stderr,
                 "tanzhaus-tool: note: %s has %d bytes a plane line; the show's 640-pixel modes "
                 "show 80 a line, so its lines follow one another across the screen\n",
                 out.c_str(), pdt[50]);
  return 0;
}

int PlmDecode(const std::string& in, const std::string& out) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadHostFile(in, bytes, error, kPlmBytes)) return Fail(error);
  if (bytes.size() < size_t(kPlmBytes))
    return Fail(in + ": " + std::to_string(bytes.size()) + " bytes; a PLM picture has 64768");
  int width = 0, height = 0;
  auto draw = [] {
    EnterUnchainedMode();
    ReadPlm("picture.plm");
    ScreenPalette = TargetPalette;
    UploadPalette(0);  // all 256 entries
  };
  if (!DrawToPng("picture.plm", std::move(bytes), draw, out, width, height, error))
    return Fail(in + ": " + error);
  std::printf("%s: %dx%d\n", out.c_str(), width, height);
  return 0;
}

int PlmEncode(const std::string& in, const std::string& out, Dither dither) {
  RgbImage picture;
  std::string error;
  if (!ReadPicturePng(in, picture, error)) return Fail(error);
  if (picture.width != kPlmWidth || picture.height != kPlmHeight)
    return Fail(in + ": " + std::to_string(picture.width) + "x" + std::to_string(picture.height) +
                "; a PLM picture is 320x200");
  std::vector<uint8_t> plm;
  try {
    std::array<uint8_t, 768> palette6;
    IndexedImage image = QuantizeTo256(picture, dither, palette6);
    plm = EncodePlm(image, palette6);
  } catch (const std::invalid_argument& e) {
    return Fail(in + ": " + e.what());
  }
  if (!WriteHostFile(out, plm, error)) return Fail(error);
  std::printf("%s: %dx%d\n", out.c_str(), picture.width, picture.height);
  return 0;
}

int PdtMain(const std::vector<std::string>& args) {
  if (args.empty()) return Usage("pdt needs a command: decode or encode");
  std::vector<std::string> files;
  std::string option, value;
  if (args[0] == "decode") {
    if (!SplitArgs(args, files, option, value, "--mode")) return Usage("pdt decode IN.PDT OUT.png [--mode M]");
    uint8_t mode = 0x12;
    if (!option.empty() && !ParseMode(value, mode))
      return Usage("--mode takes 12h, 0Eh or 10h, not '" + value + "'");
    return PdtDecode(files[0], files[1], mode);
  }
  if (args[0] == "encode") {
    if (!SplitArgs(args, files, option, value, "--dither"))
      return Usage("pdt encode IN.png OUT.PDT [--dither none|ordered|diffusion]");
    Dither dither = Dither::None;
    if (!option.empty() && !ParseDither(value, dither))
      return Usage("--dither takes none, ordered or diffusion, not '" + value + "'");
    return PdtEncode(files[0], files[1], dither);
  }
  return Usage("unknown pdt command '" + args[0] + "'");
}

int PlmMain(const std::vector<std::string>& args) {
  if (args.empty()) return Usage("plm needs a command: decode or encode");
  std::vector<std::string> files;
  std::string option, value;
  if (args[0] == "decode") {
    if (!SplitArgs(args, files, option, value, "")) return Usage("plm decode IN.plm OUT.png");
    return PlmDecode(files[0], files[1]);
  }
  if (args[0] == "encode") {
    if (!SplitArgs(args, files, option, value, "--dither"))
      return Usage("plm encode IN.png OUT.plm [--dither none|ordered|diffusion]");
    Dither dither = Dither::None;
    if (!option.empty() && !ParseDither(value, dither))
      return Usage("--dither takes none, ordered or diffusion, not '" + value + "'");
    return PlmEncode(files[0], files[1], dither);
  }
  return Usage("unknown plm command '" + args[0] + "'");
}

}  // namespace

TOOL_GROUP("pdt", kPdtUsage, PdtMain);
TOOL_GROUP("plm", kPlmUsage, PlmMain);

}  // namespace tool
