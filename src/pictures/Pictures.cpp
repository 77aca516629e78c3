// The 16-colour picture reader and the palette fades that reveal and hide
// every picture of the show.
#include <algorithm>
#include <cstring>
#include <vector>

#include "machine/DisplayServices.h"
#include "machine/Shared.h"
#include "machine/VgaAdapter.h"
#include "pc/Program.h"
#include "pictures/Pictures.h"

std::array<uint8_t, 48> PicturePalette;
uint16_t PictureSegment;

namespace {

constexpr uint16_t kHeaderBytes = 112;
// One read of coded data; whatever the file holds beyond it is never seen.
constexpr uint16_t kBufferBytes = 65521;
constexpr uint8_t kLineLengthAt = 50;
constexpr size_t kMaxNameLength = 79;
constexpr uint8_t kRunMarker = 0xC0;
constexpr int kFadeSteps = 64;
// Entries 0..49 go to the DAC after each step of the 16-colour fades.
constexpr uint16_t kFadeUploadCount = 50;

// The decoder's registers as the reader keeps them, with their widths: the
// offset wraps within the video segment, the line position within a byte.
struct PdtDecoder {
  uint16_t planeMask = 1;
  uint16_t output = 0;
  uint8_t linePosition = 0;
  uint8_t lineLength = 0;
  // The bytes of the plane line now being written, stored to video memory
  // in one block before the map mask changes: the same stores in the same
  // order as one byte at a time, since nothing else runs in between.
  uint8_t line[256];
  uint16_t lineStart = 0;
  uint16_t pending = 0;

  void Flush() {
    if (pending == 0) return;
    // A plane line that runs past the end of the segment goes on at its start.
    uint32_t first = std::min<uint32_t>(pending, 0x10000u - lineStart);
    pc::PokeBlock(pc::FarPtr{lineStart, PictureSegment}, line, first);
    if (first < pending) pc::PokeBlock(pc::FarPtr{0, PictureSegment}, line + first, pending - first);
    pending = 0;
  }

  // Puts `count` bytes of `value`, as many one-byte puts; a plane line that
  // fills up moves on to the next plane.
  void Put(uint8_t value, uint32_t count) {
    while (count > 0) {
      // Bytes left in this plane line; with a line length of 0 the 8-bit
      // position meets it again only after 256 bytes.
      uint32_t room = static_cast<uint8_t>(lineLength - linePosition);
      if (room == 0) room = 256;
      uint32_t n = std::min(count, room);
      std::memset(line + pending, value, n);
      pending = static_cast<uint16_t>(pending + n);
      output = static_cast<uint16_t>(output + n);
      linePosition = static_cast<uint8_t>(linePosition + n);
      count -= n;
      if (linePosition == lineLength) EndPlaneLine();
    }
  }

  void EndPlaneLine() {
    Flush();
    planeMask = static_cast<uint16_t>(planeMask << 1);
    if (planeMask == 16) planeMask = 1;  // the next picture line, plane 0
    else output = static_cast<uint16_t>(output - lineLength);  // same line, next plane
    pc::Cli();
    pc::Out8(kSequencerData, static_cast<uint8_t>(planeMask));
    pc::Sti();
    linePosition = 0;
    lineStart = output;
  }

  void Decode(const uint8_t* coded, uint16_t count) {
    uint8_t run = 0;
    for (uint32_t i = 0; i < count; ++i) {
      uint8_t b = coded[i];
      if (run > 0) {
        Put(b, run);
        run = 0;
      } else if (b >= kRunMarker) {
        run = static_cast<uint8_t>(b ^ kRunMarker);  // a length of 0 writes nothing
      } else {
        Put(b, 1);
      }
    }
    Flush();
  }
};

void CueWait() {
  CueFlag = 0;
  TargetPalette.fill(0);
  while (CueFlag == 0) pc::Pause();
}

void RunFade(void (*step)()) {
  for (int i = 0; i < kFadeSteps; ++i) {
    step();
    UploadPalette(kFadeUploadCount);
  }
}

void StepUp(int entries) {
  for (int i = 0; i < 3 * entries; ++i)
    if (ScreenPalette[i] != TargetPalette[i]) ScreenPalette[i] = static_cast<uint8_t>(ScreenPalette[i] + 1);
}

void StepDown(int entries) {
  for (int i = 0; i < 3 * entries; ++i)
    if (ScreenPalette[i] != TargetPalette[i]) ScreenPalette[i] = static_cast<uint8_t>(ScreenPalette[i] - 1);
}

uint8_t Toward(uint8_t v, uint8_t goal) {
  if (v < goal) return static_cast<uint8_t>(v + 1);
  if (v > goal) return static_cast<uint8_t>(v - 1);
  return v;
}

}  // namespace

void ReadPdt(const std::string& fileName) {
  pc::DosFile file;
  // A picture that is not there is skipped: the scene fades in what it has.
  // The name is a text of at most 79 characters.
  if (pc::TryReset(file, fileName.substr(0, kMaxNameLength)) != 0) return;
  pc::FarPtr buffer = pc::GetMem(kBufferBytes);
  pc::BlockRead(file, buffer, kHeaderBytes);
  PdtDecoder decoder;
  decoder.lineLength = pc::Peek8(buffer + kLineLengthAt);
  pc::Out8(kSequencerIndex, kMapMaskRegister);
  pc::Out8(kSequencerData, 1);
  for (int i = 0; i < 48; ++i) PicturePalette[i] = static_cast<uint8_t>(pc::Peek8(buffer + i) >> 2);
  uint16_t count = pc::BlockReadSome(file, buffer, kBufferBytes);
  const uint8_t* coded = pc::RamPointer(buffer, count);
  std::vector<uint8_t> copy;
  if (coded == nullptr && count > 0) {
    copy.resize(count);
    pc::PeekBlock(copy.data(), buffer, count);
    coded = copy.data();
  }
  decoder.Decode(coded, count);
  pc::Close(file);
  pc::Out8(kSequencerData, 0x0F);
  pc::FreeMem(buffer, kBufferBytes);
}

void LoadPicture(const std::string& name) {
  ReadPdt("data\\" + name + ".PDT");
  std::copy(PicturePalette.begin(), PicturePalette.end(), TargetPalette.begin());
}

void StepUp16() { StepUp(16); }
void StepUp256() { StepUp(256); }
void StepDown16() { StepDown(16); }
void StepDown256() { StepDown(256); }

void StepToColour0() {
  for (int e = 1; e < 16; ++e)
    for (int c = 0; c < 3; ++c) ScreenPalette[3 * e + c] = Toward(ScreenPalette[3 * e + c], ScreenPalette[c]);
}

void StepToTarget15() {
  for (int i = 3; i < 48; ++i) ScreenPalette[i] = Toward(ScreenPalette[i], TargetPalette[i]);
}

void FadeInOutBlack() {
  RunFade(StepUp16);
  CueWait();
  RunFade(StepDown16);
}

void FadeInDissolve() {
  RunFade(StepUp16);
  CueWait();
  RunFade(StepToColour0);
}

void BlendInDissolve() {
  RunFade(StepToTarget15);
  CueWait();
  RunFade(StepToColour0);
}

void FadeOutBlack() {
  TargetPalette.fill(0);
  RunFade(StepDown16);
}

void InitPicturesModule() {
  PicturePalette.fill(0);
  PictureSegment = 0xA000;
  FirePalette.fill(0);
}
