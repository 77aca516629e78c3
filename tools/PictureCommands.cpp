// `tanzhaus-tool pdt ...` and `tanzhaus-tool plm ...`: the show's pictures to
// PNG and back. Decoding runs the show's own readers on the modelled PC and
// writes the screen as the adapter scans it out, so the PNG is what the show
// shows: an indexed PNG with the picture's colours in their order, which
// encoding keeps, so that a picture comes back as it was.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>

#include "Tool.h"
#include "machine/DisplayServices.h"
#include "media/Png.h"
#include "pc/DataSource.h"
#include "pc/Program.h"
#include "pictures/Pictures.h"
#include "recipe/HostFile.h"
#include "recipe/PdtCoding.h"
#include "recipe/PictureFormats.h"
#include "recipe/ShowScreen.h"

namespace tool {

namespace {

using namespace recipe;  // the formats' writers, host files

// Runs `draw` as the show's code on a PC of its own whose drive holds `bytes`
// as `dosName`, and gives the frame scanned out after it as the adapter's DAC
// indices with the colours of its first `colours` DAC entries; as RGB
// instead when a pixel shows an entry past them.
bool DrawScreen(const std::string& dosName, std::vector<uint8_t> bytes, const std::function<void()>& draw,
                size_t colours, media::IndexedPicture& screen, std::vector<uint8_t>& rgb, std::string& error) {
  // The run gets a drive with this one file. `bytes` is moved into it, so whatever a caller needs
  // from the data has to be worked out before the call.
  auto files = std::make_shared<pc::MemoryFiles>();
  files->Add(dosName, std::move(bytes));
  ShowScreen shown;
  // The frame is taken inside the callback, so NextScreen runs on the same modelled PC that `draw`
  // has just painted; `shown` lives outside it and carries the result out. When RunShowCode fails,
  // `screen` and `rgb` are left as they came.
  if (!RunShowCode(files, [&] {
        draw();
        shown = NextScreen();
      }, error))
    return false;
  screen.width = shown.width;
  screen.height = shown.height;
  screen.indices = std::move(shown.pixels);
  screen.palette.clear();
  // Each colour is three DAC levels, so 16 colours give 48 palette bytes and 256 give 768, widened
  // to 8 bits for the PNG.
  for (size_t i = 0; i < 3 * colours; ++i) screen.palette.push_back(media::DacLevelTo8(shown.dac[i]));
  rgb.clear();
  // One pixel past the palette turns the whole frame into RGB: with 16 colours, a pixel of 16 or
  // more has no palette entry to name. With 256 colours the test can't be true, as a uint8_t ends
  // at 255, and `rgb` stays empty.
  if (std::any_of(screen.indices.begin(), screen.indices.end(), [&](uint8_t p) { return p >= colours; }))
    media::IndexedToRgb(screen.indices.data(), screen.width, screen.height, shown.dac.data(), rgb);
  return true;
}

// An empty `rgb` is DrawScreen's sign that every index has its colour in the palette; only then
// can the indexed form be written.
bool WriteScreen(const std::string& path, const media::IndexedPicture& screen, const std::vector<uint8_t>& rgb,
                 std::string& error) {
  return rgb.empty() ? media::WriteIndexedPng(path, screen, error)
                     : media::WritePng(path, screen.width, screen.height, rgb.data(), error);
}

constexpr const char* kDitherAllowed = "none, ordered or diffusion";

// Without the option `d` keeps the caller's value, which is how the default gets through. "fs" is
// taken as another word for diffusion, though the refusal text doesn't list it.
bool TakeDither(Args& args, Dither& d) {
  std::string s;
  if (!args.Option("--dither", s)) return true;
  if (s == "none") d = Dither::None;
  else if (s == "ordered") d = Dither::Ordered;
  else if (s == "diffusion" || s == "fs") d = Dither::Diffusion;
  else return args.Refuse(BadValue("--dither", s, kDitherAllowed));
  return true;
}

// A number in min..max of `--name`, if given (then `given` is set).
bool TakeNumber(Args& args, const char* name, int min, int max, int& value, bool* given = nullptr) {
  std::string s;
  if (!args.Option(name, s)) return true;
  // This is set before the value is checked, so it tells that the option was there, not that its
  // number was good.
  if (given != nullptr) *given = true;
  const std::string allowed = "a whole number in " + std::to_string(min) + ".." + std::to_string(max);
  // Digits only and at most five of them keep std::stoi from throwing: the largest text that
  // passes is 99999, and 65535 needs all five places. A sign, a blank or a longer number with
  // leading zeros is refused.
  if (s.empty() || s.size() > 5 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return args.Refuse(BadValue(name, s, allowed));
  int n = std::stoi(s);
  if (n < min || n > max) return args.Refuse(BadValue(name, s, allowed));
  value = n;
  return true;
}

// Takes the mode in several spellings by cutting each down to its bare hex digits. "0Eh" becomes
// "0eh", then "0e"; "0x12" becomes "12"; "012h" loses its h and then its first zero. `mode` is
// written only when the text names one of the three modes.
bool ParseMode(std::string s, uint8_t& mode) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Prefix and suffix exclude each other: "0x12h" keeps its h and is refused. The zeros are
  // stripped only down to two characters, so "0e" stays whole, and the short "e" is accepted
  // beside it.
  if (s.size() > 2 && s.compare(0, 2, "0x") == 0) s = s.substr(2);
  else if (!s.empty() && s.back() == 'h') s.pop_back();
  while (s.size() > 2 && s[0] == '0') s.erase(0, 1);
  if (s == "12") mode = 0x12;
  else if (s == "0e" || s == "e") mode = 0x0E;
  else if (s == "10") mode = 0x10;
  else return false;
  return true;
}

// How many whole picture lines the reader draws from the coded data it takes.
int LinesShown(const std::vector<uint8_t>& pdt) {
  size_t end = std::min(pdt.size(), size_t(kPdtHeaderBytes) + kPdtMaxCodedBytes);
  uint64_t bytes = 0;
  for (size_t i = kPdtHeaderBytes; i < end; ++i) {
    // A byte of 0xC0 or more is a run: its low six bits are the count and the next byte is the
    // value, which is skipped here. So 0xC5 0x07 counts five bytes. A run whose value lies past
    // `end` adds nothing.
    if (pdt[i] >= 0xC0) {
      if (i + 1 < end) bytes += pdt[i] ^ 0xC0u;
      ++i;
    } else {
      ++bytes;
    }
  }
  // A picture line is four plane lines, so 80 bytes a plane line make 320 a picture line, and
  // 153,600 decoded bytes give 480 lines. The division drops a line that is only begun, and the
  // test for zero keeps it from dividing by zero.
  return pdt[50] == 0 ? 0 : static_cast<int>(bytes / (4u * pdt[50]));
}

// Why the header is none the show can show, empty when it is one: its
// plane line (byte 50) must fit the 80 bytes of the 640-pixel modes, and
// the PCX fields around it must say four planes and a line under 256 bytes,
// as every PDT picture's do. Text, a tune or noise pass these seldom.
std::string NoPdtHeader(const std::vector<uint8_t>& pdt) {
  // The plane line is read as a 16-bit number, low byte first. With 80 in byte 50 and 1 in byte 51
  // it is 336 and is turned down, although byte 50 alone would pass.
  const int planes = pdt[49], line = pdt[50] | (pdt[51] << 8);
  if (planes != 4) return "it says " + std::to_string(planes) + " planes, not 4";
  if (line < 1 || line > 80) return "it says " + std::to_string(line) + " bytes a plane line, not 1..80";
  return "";
}

// The 16-colour mode whose screen the picture's lines fill: the show's
// pictures are 200, 350 and 480 lines.
uint8_t ModeForLines(int lines) { return lines <= 200 ? 0x0E : lines <= 350 ? 0x10 : 0x12; }

// ---------------------------------------------------------------- pdt

int PdtDecode(Args& args) {
  std::string modeText;
  bool modeGiven = args.Option("--mode", modeText);
  uint8_t mode = 0;
  if (modeGiven && !ParseMode(modeText, mode)) args.Refuse(BadValue("--mode", modeText, "12h, 0Eh or 10h"));
  std::vector<std::string> files;
  if (!args.Files(files, 2)) return Usage(args);
  const std::string &in = files[0], &out = files[1];
  // The output is asked about before the input is read, so a refusal costs no work; a status other
  // than zero is passed on as the command's own.
  if (int status = MayWrite(out)) return status;
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadHostFile(in, bytes, error, size_t(kPdtHeaderBytes) + kPdtMaxCodedBytes)) return Fail(error);
  // LinesShown and NoPdtHeader index header bytes 49 to 51 without a check of their own, so a
  // short file has to stop here.
  if (bytes.size() < size_t(kPdtHeaderBytes))
    return Fail(in + ": shorter than the 112-byte header of a PDT picture");
  // Only a mode the user didn't give is worked out from the data; a given one is used even if the
  // picture's lines don't fill it.
  if (!modeGiven) mode = ModeForLines(LinesShown(bytes));
  // The steps run in this order on the modelled PC: mode, picture, then palette. The picture's 16
  // colours go to the front of ScreenPalette and just those entries are uploaded, matching the 16
  // colours that DrawScreen is asked for.
  auto draw = [mode] {
    SetPlanarMode(mode);
    ReadPdt("picture.pdt");
    std::copy(PicturePalette.begin(), PicturePalette.end(), ScreenPalette.begin());
    UploadPalette(16);
  };
  media::IndexedPicture screen;
  std::vector<uint8_t> rgb;
  // This must come before DrawScreen, which takes `bytes` away. The result doesn't stop the
  // decoding: it is kept for a warning that is printed once the PNG has been written, so a run
  // that fails reports its error alone.
  const std::string noHeader = NoPdtHeader(bytes);
  if (!DrawScreen("picture.pdt", std::move(bytes), draw, 16, screen, rgb, error)) return Fail(in + ": " + error);
  if (!WriteScreen(out, screen, rgb, error)) return Fail(error);
  if (!noHeader.empty())
    std::fprintf(stderr, "tanzhaus-tool: warning: %s has no PDT header the show can show (%s); drawn as the show would\n",
                 Shown(in).c_str(), noHeader.c_str());
  char what[64];
  std::snprintf(what, sizeof what, "%dx%d in mode %02Xh", screen.width, screen.height, mode);
  return Wrote(out, what);
}

// What the encoder works from: the PNG's own indices and colours, when it
// has at most 16 that are used, or its RGB.
struct PdtSource {
  RgbImage rgb;
  bool indexed = false;
  IndexedImage image;
  std::array<uint8_t, 48> palette8{};
};

bool ReadPdtSource(const std::string& path, PdtSource& source, std::string& error) {
  if (!LooksLikePng(path, error)) return false;
  media::IndexedPicture png;
  bool indexed = false;
  // A false result has two meanings, told apart by `error`: with a text the file couldn't be read,
  // without one it is a PNG that isn't indexed, and the RGB read below serves it.
  if (!media::ReadIndexedPng(path, png, indexed, error)) {
    if (!error.empty()) return false;
  } else if (std::all_of(png.indices.begin(), png.indices.end(), [](uint8_t i) { return i < 16; })) {
    // The test above looks at the pixels, not at the palette's length: a PNG with 256 palette
    // entries still counts as indexed here if its pixels use only 0..15.
    source.indexed = true;
    source.image.width = png.width;
    source.image.height = png.height;
    source.image.pixels = png.indices;
    // A palette shorter than 16 colours leaves the rest black: four colours copy 12 bytes and the
    // other 36 stay zero. A longer one is cut at 48 bytes.
    std::copy_n(png.palette.begin(), std::min<size_t>(48, png.palette.size()), source.palette8.begin());
  }
  // The RGB is needed for an indexed picture too: PdtEncode takes width and height from it, and
  // Reduce starts from it when colours must be lost.
  if (!media::ReadPng(path, source.rgb.width, source.rgb.height, source.rgb.rgb, error)) return false;
  return true;
}

// The picture in `colours` colours with the order that codes it smallest.
void Reduce(const RgbImage& rgb, int colours, Dither dither, IndexedImage& image, std::array<uint8_t, 48>& palette8) {
  QuantizedImage q = Quantize(rgb, colours, dither);
  image = std::move(q.image);
  // Callers may pass an array that was never set, and Quantize may give fewer colours than asked
  // for, so the entries left over are cleared first.
  palette8.fill(0);
  for (size_t i = 0; i < q.colours.size(); ++i)
    for (size_t k = 0; k < 3; ++k) palette8[i * 3 + k] = Level8(q.colours[i][k]);
  // Indices and palette are renamed together, so each pixel keeps its colour. Afterwards the image
  // is already in its smallest order, which lets WaysToFit measure it with IdentityCodes.
  RenamePdtColours(SmallestPdtCodes(image), image, palette8);
}

// Pixels are stored row after row from the top, so cutting the end of the vector drops the bottom
// lines. 640x480 cut to 400 lines keeps 256,000 pixels. A number at or above the height changes
// nothing, so the picture never grows.
void KeepLines(IndexedImage& image, int lines) {
  if (lines >= image.height) return;
  image.height = lines;
  image.pixels.resize(size_t(image.width) * size_t(lines));
}

// Counts the colours that pixels really use, not the palette's entries: pixels 0, 3, 3 and 15 give
// 3.
int UsedColours(const IndexedImage& image) {
  bool used[16] = {};
  for (uint8_t p : image.pixels) used[p & 15] = true;
  return static_cast<int>(std::count(used, used + 16, true));
}

// For a picture too large for the reader: each change of the command that
// makes it fit, tried. (`kept`: the picture's own order was kept.)
std::string WaysToFit(const PdtSource& source, const IndexedImage& image, bool kept, int colours, Dither dither,
                      int lines) {
  std::vector<std::string> ways;
  const size_t limit = kPdtMaxCodedBytes;
  // Reordering is offered only when the picture's own order was kept; otherwise the order is
  // already the smallest one. The image is just measured here, not changed.
  if (kept && PdtCodedBytes(image, SmallestPdtCodes(image)) <= limit) ways.push_back("--reorder");
  // The trials work on a copy cut to the same lines the encoder used, so a suggestion holds for
  // the command as given and not for the whole picture.
  RgbImage rgb = source.rgb;
  rgb.height = lines;
  rgb.rgb.resize(size_t(rgb.width) * size_t(lines) * 3);
  // Does the real reduction and measures its coded size, without the header, against the reader's
  // limit. Each call quantizes the picture again, which is why the search below tries few numbers.
  auto fits = [&](int n, Dither d) {
    IndexedImage reduced;
    std::array<uint8_t, 48> palette8;
    Reduce(rgb, n, d, reduced, palette8);
    return PdtCodedBytes(reduced, IdentityCodes()) <= limit;
  };
  // The most colours that fit, by halves (fewer colours code smaller).
  auto mostColours = [&](Dither d) {
    // The search starts below the colours now in use, as only fewer would be a change. With 16
    // used it tries 8; if that fits 12, if that doesn't 10, then 11. When 10 fits and 11 doesn't,
    // the answer is 10.
    int lo = 1, hi = std::min(colours, UsedColours(image)) - 1;
    while (lo < hi) {
      // Rounding up keeps the loop moving: with lo 4 and hi 5 the middle is 5, whereas rounding
      // down would give 4 again and `lo = mid` would never end.
      int mid = lo + (hi - lo + 1) / 2;
      if (fits(mid, d)) lo = mid;
      else hi = mid - 1;
    }
    // 0 means that no number was found, since --colours takes nothing below 2.
    return lo >= 2 && fits(lo, d) ? lo : 0;
  };
  if (int n = mostColours(dither)) ways.push_back("--colours " + std::to_string(n));
  if (dither != Dither::None) {
    // Giving up dithering is tried with the colours unchanged first; only if that is still too
    // large is it joined with fewer colours.
    if (fits(colours, Dither::None)) ways.push_back("--dither none");
    else if (int n = mostColours(Dither::None)) ways.push_back("--dither none --colours " + std::to_string(n));
  }
  // This way is added without a condition, so `ways` is never empty and ways[0] below exists.
  ways.push_back("--lines " + std::to_string(PdtLinesThatFit(image)));
  std::string text = "it fits with " + ways[0];
  for (size_t i = 1; i < ways.size(); ++i) text += (i + 1 == ways.size() ? ", or with " : ", with ") + ways[i];
  return text;
}

int PdtEncode(Args& args) {
  Dither dither = Dither::None;
  // 0 lines stands for "not given", which can't clash with a user's number because --lines begins
  // at 1.
  int colours = 16, lines = 0;
  TakeDither(args, dither);
  bool fewer = false;
  TakeNumber(args, "--colours", 2, 16, colours, &fewer);
  TakeNumber(args, "--lines", 1, 65535, lines);
  const bool reorder = args.Flag("--reorder");
  std::vector<std::string> files;
  if (!args.Files(files, 2)) return Usage(args);
  const std::string &in = files[0], &out = files[1];
  if (int status = MayWrite(out)) return status;
  PdtSource source;
  std::string error;
  if (!ReadPdtSource(in, source, error)) return Fail(error);
  if (source.rgb.width > kPdtMaxWidth)
    return Fail(in + ": " + std::to_string(source.rgb.width) + " pixels wide; a PDT picture has at most 640");
  if (source.rgb.width < 1 || source.rgb.height < 1) return Fail(in + ": an empty picture");
  // More lines than the picture has means all of them; from here on `lines` is 1 up to the height,
  // as the resizes below need.
  if (lines == 0 || lines > source.rgb.height) lines = source.rgb.height;
  // An indexed picture keeps its indices and its colours' order unless it
  // must lose colours; any other is reduced and ordered to code smallest.
  IndexedImage image;
  std::array<uint8_t, 48> palette8{};
  // Asking for --colours doesn't by itself cost the picture its indices: with --colours 8, one
  // that uses 6 colours is kept and one that uses 12 is reduced. The colours are counted over the
  // whole picture, before --lines cuts it.
  const bool keep = source.indexed && (!fewer || colours >= UsedColours(source.image));
  try {
    if (keep) {
      image = source.image;
      palette8 = source.palette8;
      KeepLines(image, lines);
      if (reorder) RenamePdtColours(SmallestPdtCodes(image), image, palette8);
    } else {
      // The cut is made on a copy, because WaysToFit starts again from the full source if the
      // result is too large.
      RgbImage rgb = source.rgb;
      rgb.height = lines;
      rgb.rgb.resize(size_t(rgb.width) * size_t(lines) * 3);
      Reduce(rgb, colours, dither, image, palette8);
    }
  } catch (const std::invalid_argument& e) {
    return Fail(in + ": " + e.what());
  }
  std::vector<uint8_t> pdt = EncodePdt(image, palette8);
  // The reader's limit is for the coded data alone, so the header is taken off before the two are
  // compared in the message.
  const size_t coded = pdt.size() - kPdtHeaderBytes;
  // Tested before anything is written, so a refused picture leaves no output file behind. `keep &&
  // !reorder` tells WaysToFit whether --reorder is still a choice.
  if (!PdtFitsReader(pdt))
    return Fail(in + ": the coded picture takes " + std::to_string(coded) + " bytes, more than the " +
                std::to_string(kPdtMaxCodedBytes) + " that the show's reader decodes: only " +
                std::to_string(PdtLinesThatFit(image)) + " of its " + std::to_string(image.height) +
                " lines would show; " + WaysToFit(source, image, keep && !reorder, colours, dither, lines));
  if (!WriteHostFile(out, pdt, error)) return Fail(error);
  // The file is written all the same; this is only a note. A picture 320 pixels wide has 40 bytes
  // a plane line, so two of its lines land side by side on one screen line.
  if (pdt[50] != 80)
    std::fprintf(stderr,
                 "tanzhaus-tool: note: %s has %d bytes a plane line; the show's 640-pixel modes "
                 "show 80 a line, so its lines follow one another across the screen\n",
                 out.c_str(), pdt[50]);
  char what[160];
  std::snprintf(what, sizeof what, "%dx%d, %d colours %s, %zu bytes of coded data (the reader takes %d)", image.width,
                image.height, UsedColours(image), keep && !reorder ? "in the picture's order" : "ordered to code smallest", coded,
                kPdtMaxCodedBytes);
  return Wrote(out, what);
}

// ---------------------------------------------------------------- plm

int PlmDecode(Args& args) {
  std::vector<std::string> files;
  if (!args.Files(files, 2)) return Usage(args);
  const std::string &in = files[0], &out = files[1];
  if (int status = MayWrite(out)) return status;
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadHostFile(in, bytes, error, kPlmBytes)) return Fail(error);
  // 64,768 is 320 x 200 pixels of one byte and 256 colours of three bytes: 64,000 + 768.
  if (bytes.size() < size_t(kPlmBytes))
    return Fail(in + ": " + std::to_string(bytes.size()) + " bytes; a PLM picture has 64768");
  // Unlike the PDT drawing, the whole palette is replaced and uploaded, so each of the 256 indices
  // the screen can hold has its colour and DrawScreen always gives an indexed picture.
  auto draw = [] {
    EnterUnchainedMode();
    ReadPlm("picture.plm");
    ScreenPalette = TargetPalette;
    UploadPalette(0);  // all 256 entries
  };
  media::IndexedPicture screen;
  std::vector<uint8_t> rgb;
  if (!DrawScreen("picture.plm", std::move(bytes), draw, 256, screen, rgb, error)) return Fail(in + ": " + error);
  if (!WriteScreen(out, screen, rgb, error)) return Fail(error);
  return Wrote(out, std::to_string(screen.width) + "x" + std::to_string(screen.height) + ", 256 colours");
}

int PlmEncode(Args& args) {
  Dither dither = Dither::None;
  TakeDither(args, dither);
  std::vector<std::string> files;
  if (!args.Files(files, 2)) return Usage(args);
  const std::string &in = files[0], &out = files[1];
  if (int status = MayWrite(out)) return status;
  std::string error;
  if (!LooksLikePng(in, error)) return Fail(error);
  media::IndexedPicture png;
  bool indexed = false;
  // Only a false result with an error text ends the command; false without one is a PNG that isn't
  // indexed, to be quantized below.
  if (!media::ReadIndexedPng(in, png, indexed, error) && !error.empty()) return Fail(error);
  RgbImage picture;
  // Read for an indexed PNG as well, since the size check below relies on it for both kinds.
  if (!media::ReadPng(in, picture.width, picture.height, picture.rgb, error)) return Fail(error);
  if (picture.width != kPlmWidth || picture.height != kPlmHeight)
    return Fail(in + ": " + std::to_string(picture.width) + "x" + std::to_string(picture.height) +
                "; a PLM picture is 320x200");
  std::vector<uint8_t> plm;
  try {
    // Starts as zeros, so an indexed PNG with fewer than 256 colours leaves the remaining entries
    // black.
    std::array<uint8_t, 768> palette6{};
    IndexedImage image;
    if (indexed) {
      // The picture's own indices and colours, in their order.
      image.width = png.width, image.height = png.height, image.pixels = png.indices;
      for (size_t i = 0; i < png.palette.size() && i < palette6.size(); ++i) palette6[i] = LevelOf8(png.palette[i]);
    } else {
      // The only place where --dither counts: an indexed PNG takes the branch above and ignores
      // it.
      image = QuantizeTo256(picture, dither, palette6);
    }
    plm = EncodePlm(image, palette6);
  } catch (const std::invalid_argument& e) {
    return Fail(in + ": " + e.what());
  }
  if (!WriteHostFile(out, plm, error)) return Fail(error);
  return Wrote(out, std::string("320x200, 256 colours") + (indexed ? " in the picture's order" : ""));
}

}  // namespace

// Each entry gives the command's word, its arguments, its help and the function that runs it. The
// numbers in the help are plain text: a change to kPdtMaxCodedBytes or to the ranges in PdtEncode
// has to be made here too.
TOOL_GROUP("pdt", "the 16-colour run-length coded pictures (data\\*.PDT)",
           {
               {"decode", "IN.PDT OUT.png [--mode 12h|0Eh|10h]",
                "The picture as the show shows it, drawn by the show's own reader, as an\n"
                "indexed PNG with the picture's 16 colours in their order.\n"
                "  --mode M   the 16-colour mode to draw it in: 12h (640x480), 0Eh\n"
                "             (640x200) or 10h (640x350); by default the one whose lines\n"
                "             the picture fills",
                PdtDecode},
               {"encode", "IN.png OUT.PDT [OPTION]...",
                "A picture up to 640 pixels wide as a PDT picture. An indexed PNG of at most\n"
                "16 colours keeps its indices and the order of its colours (decode then\n"
                "encode gives the picture back); any other is reduced to 16 colours and\n"
                "its colours 1..15 are ordered so that it codes in the fewest bytes\n"
                "(colour 0, the darkest, stays: the screen shows it where the picture does\n"
                "not reach, and the show's dissolves keep it). The show's reader takes\n"
                "65,521 bytes of coded data; a picture that needs more is refused, with\n"
                "the choices below that make it fit.\n"
                "  --colours N  at most N colours (2..16)\n"
                "  --dither D   how colours are mixed when there are more than N: none\n"
                "               (the default), ordered or diffusion (larger files)\n"
                "  --lines N    only the top N lines\n"
                "  --reorder    an indexed PNG's colours 1..15 ordered to code smallest too\n"
                "               (its indices change: the drum picture's sprite frames use\n"
                "               them)\n"
                "The show's modes are 640 pixels wide; narrower lines are padded to whole\n"
                "bytes only.",
                PdtEncode},
           });
// The help promises that an indexed PNG keeps its indices and colours, which rests on PlmEncode
// copying them without going through QuantizeTo256.
TOOL_GROUP("plm", "the unchained 256-colour title picture (data\\fondrik.plm)",
           {
               {"decode", "IN.plm OUT.png",
                "The 320x200 picture as the show shows it, as an indexed PNG with all 256\n"
                "of its colours in their order.",
                PlmDecode},
               {"encode", "IN.png OUT.plm [--dither none|ordered|diffusion]",
                "A 320x200 picture as a PLM picture. An indexed PNG keeps its indices and\n"
                "colours; any other is reduced to 256 colours (darkest first).\n"
                "  --dither D   none (the default), ordered or diffusion",
                PlmEncode},
           });

}  // namespace tool
