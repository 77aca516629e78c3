/*
 * Checks the unchained 320 by 200 mode, the loader of PLM pictures and then the whole intro on an
 * emulated machine. The pictures are computed from formulas and put into the machine's file store,
 * so the expected value of a pixel or colour can be worked out again after the run. Code under
 * test runs inside pm.Run, whose result is the exit code. The intro test copies mode, DAC and
 * pixels at each cue and compares them once the scene has ended.
 */
#include <gtest/gtest.h>

#include "support/PictureTestSupport.h"

using picturetest::DacCopy;
using picturetest::InstallCueTimer;
using picturetest::MakePdt;
using picturetest::PictureMachine;

namespace {

// The sum wraps at 256: pixel (319, 199) is 2830 mod 256 = 14. Neighbours in a row differ by 7, so
// swapped planes would show.
uint8_t PlmPixel(int x, int y) { return static_cast<uint8_t>(x * 7 + y * 3); }

// A PLM picture of PlmPixel with colour e = (e mod 64, e / 4, 63 - e mod 64).
std::vector<uint8_t> MakePlm() {
  // Four planes of 16000 bytes, then 768 bytes of palette from offset 64000.
  std::vector<uint8_t> f(64768);
  for (int p = 0; p < 4; ++p)
    for (int y = 0; y < 200; ++y)
      for (int k = 0; k < 80; ++k) f[p * 16000 + y * 80 + k] = PlmPixel(4 * k + p, y);
  for (int e = 0; e < 256; ++e) {
    f[64000 + 3 * e] = static_cast<uint8_t>(e % 64);
    f[64000 + 3 * e + 1] = static_cast<uint8_t>(e / 4);
    f[64000 + 3 * e + 2] = static_cast<uint8_t>(63 - e % 64);
  }
  return f;
}

TEST(Unchained, ModeAddressesPixelsPlaneByPlane) {
  PictureMachine pm;
  const uint8_t* frame = nullptr;
  ASSERT_EQ(pm.Run([&] {
    EnterUnchainedMode();
    // Pixel (x, y) is byte y * 80 + x / 4 of plane x mod 4.
    pc::Out8(0x3C4, 2);
    for (int p = 0; p < 4; ++p) {
      // Sequencer register 2 is the map mask; one bit at a time sends the two pokes below to plane
      // p alone.
      pc::Out8(0x3C5, static_cast<uint8_t>(1 << p));
      // Offset 15999 is the last visible byte of a plane and holds pixels 316 to 319 of the bottom
      // line, one in each plane.
      pc::Poke8(pc::FarPtr{static_cast<uint16_t>(199 * 80 + 79), 0xA000}, static_cast<uint8_t>(0x10 + p));
      pc::Poke8(pc::FarPtr{static_cast<uint16_t>(1 * 80 + 2), 0xA000}, static_cast<uint8_t>(0x20 + p));
    }
    // Waits for the frame number to move on, so that the frame read next is not one finished
    // before the pokes.
    uint64_t n = pm.machine.vga.LastFrame().number;
    while (pm.machine.vga.LastFrame().number == n) pc::Pause();
    frame = pm.machine.vga.FramePixels();
  }), 0);
  const pc::Vga& vga = pm.machine.vga;
  // These registers make the mode: 256-colour shifting, graphics in the 64 KB window at A0000h,
  // chain-4 off in the sequencer, and byte instead of doubleword addressing in the CRTC.
  EXPECT_EQ(vga.Gc(5), 0x40);
  EXPECT_EQ(vga.Gc(6), 0x05);
  EXPECT_EQ(vga.Seq(4), 0x06);
  EXPECT_EQ(vga.Crtc(0x14), 0x00);
  EXPECT_EQ(vga.Crtc(0x17) & 0x40, 0x40);
  ASSERT_EQ(pm.machine.vga.LastFrame().width, 320);
  ASSERT_EQ(pm.machine.vga.LastFrame().height, 200);
  for (int p = 0; p < 4; ++p) {
    EXPECT_EQ(frame[199 * 320 + 316 + p], 0x10 + p);
    EXPECT_EQ(frame[1 * 320 + 8 + p], 0x20 + p);
  }
  EXPECT_EQ(frame[1 * 320 + 12], 0);
}

TEST(Unchained, PlmLoadsPlaneByPlaneWithItsPalette) {
  PictureMachine pm;
  pm.files->Add("data\\pic.plm", MakePlm());
  const uint8_t* frame = nullptr;
  ASSERT_EQ(pm.Run([&] {
    EnterUnchainedMode();
    ReadPlm("data\\pic.plm");
    pm.machine.vga.FramePixels();
    frame = pm.machine.vga.FramePixels();
  }), 0);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) ASSERT_EQ(frame[y * 320 + x], PlmPixel(x, y)) << x << "," << y;
  std::vector<uint8_t> file = MakePlm();
  for (int i = 0; i < 768; ++i) ASSERT_EQ(TargetPalette[i], file[64000 + i]) << i;
}

TEST(Unchained, MissingOrShortPlmIsFatal) {
  // Size 0 stands for no file at all and must end with exit code 2; 64767 is one byte short of a
  // full picture and must end with 100.
  for (size_t size : {size_t(0), size_t(64767)}) {
    PictureMachine pm;
    pm.files->Add("data\\other.plm", MakePlm());
    if (size > 0) pm.files->Add("data\\pic.plm", std::vector<uint8_t>(size, 1));
    EXPECT_EQ(pm.Run([&] {
      EnterUnchainedMode();
      ReadPlm("data\\pic.plm");
    }), size == 0 ? 2 : 100);
  }
}

// What the screen showed while the intro waited for a cue.
struct CueView {
  uint8_t mode;
  std::vector<uint8_t> dac;
  std::vector<uint8_t> pixels;
};

TEST(Intro, ShowsThePicturesOnCuesThenBurnsTheUnchainedPictureAndFadesToBlack) {
  PictureMachine pm;
  // handpic: line 0 in colour 5, the rest of the screen colour 0;
  // molvpic is missing; prespic: colour 9 over its first line.
  std::vector<uint8_t> hand(48), pres(48);
  // The files hold 8-bit colours and the DAC 6-bit ones, hence the shift by 2 in the checks:
  // hand[i] >> 2 gives i, and pres[i] >> 2 gives 63 - i.
  for (int i = 0; i < 48; ++i) {
    hand[i] = static_cast<uint8_t>(4 * i + 1);
    pres[i] = static_cast<uint8_t>(255 - 4 * i);
  }
  // A byte with its top two bits set is a run whose length is in the low six, so 63 + 17 fills the
  // 80 bytes of one plane's line. Planes 0 and 2 set give colour 1 + 4 = 5; in prespic planes 0
  // and 3 give 1 + 8 = 9.
  pm.files->Add("data\\handpic.pdt", MakePdt(80, {0xC0 | 63, 0xFF, 0xC0 | 17, 0xFF, 0xC0 | 63, 0x00,
                                                  0xC0 | 17, 0x00, 0xC0 | 63, 0xFF, 0xC0 | 17, 0xFF,
                                                  0xC0 | 63, 0x00, 0xC0 | 17, 0x00}, hand));
  pm.files->Add("data\\prespic.pdt", MakePdt(80, {0xC0 | 63, 0xFF, 0xC0 | 17, 0xFF, 0xC0 | 63, 0x00,
                                                  0xC0 | 17, 0x00, 0xC0 | 63, 0x00, 0xC0 | 17, 0x00,
                                                  0xC0 | 63, 0xFF, 0xC0 | 17, 0xFF}, pres));
  std::vector<uint8_t> plm = MakePlm();
  pm.files->Add("data\\fondrik.plm", plm);

  std::vector<CueView> views;
  pc::FarPtr biosTimer;
  ASSERT_EQ(pm.Run([&] {
    InstallCueTimer([&] {
      pc::Vga& vga = pm.machine.vga;
      const uint8_t* px = vga.FramePixels();
      // 640 * 480 bytes are copied in every mode, so the frame buffer has to be that large even
      // when the picture is smaller; in mode 13h the rows lie 320 apart.
      views.push_back(CueView{vga.BiosMode(), DacCopy(pm.machine),
                              std::vector<uint8_t>(px, px + size_t(640) * 480)});
    });
    CueFlag = 1;
    // Has to be read before the scene runs, for the check at the end that interrupt 8 points there
    // again.
    biosTimer = SavedTimerVector;
    IntroScene();
  }), 0);

  ASSERT_EQ(views.size(), 5u);
  // The last two cues both fall in the unchained picture, before and after the fire. It counts as
  // 13h because the BIOS mode number does not show the change to unchained addressing.
  const uint8_t modes[5] = {0x12, 0x0E, 0x10, 0x13, 0x13};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(views[i].mode, modes[i]) << "cue " << i;

  // Each picture in its own colours; a missing one fades in the last colours
  // over the cleared screen.
  for (int i = 0; i < 48; ++i) {
    EXPECT_EQ(views[0].dac[i], hand[i] >> 2) << i;
    EXPECT_EQ(views[1].dac[i], hand[i] >> 2) << i;
    EXPECT_EQ(views[2].dac[i], pres[i] >> 2) << i;
  }
  EXPECT_EQ(views[0].pixels[0], 5);
  EXPECT_EQ(views[0].pixels[639], 5);
  EXPECT_EQ(views[0].pixels[640], 0);
  EXPECT_EQ(views[1].pixels[0], 0);
  EXPECT_EQ(views[2].pixels[0], 9);

  // The unchained picture in all its colours but entry 255.
  for (int i = 0; i < 765; ++i) ASSERT_EQ(views[3].dac[i], plm[64000 + i]) << i;
  // The file's value here is 255 mod 64 = 63, and the DAC must not have taken it.
  EXPECT_NE(views[3].dac[765], plm[64765]);
  for (int y = 0; y < 200; y += 7)
    for (int x = 0; x < 320; ++x) ASSERT_EQ(views[3].pixels[y * 320 + x], PlmPixel(x, y));

  // After the fire: fire colours for 0..79, the rows below 175 untouched,
  // the upper rows burnt.
  std::vector<uint8_t> fireColours = views[4].dac;
  EXPECT_EQ(fireColours[3 * 79], 63);
  EXPECT_EQ(fireColours[3 * 8 + 1], 16);
  for (int i = 240; i < 765; ++i) ASSERT_EQ(fireColours[i], plm[64000 + i]) << i;
  for (int y = 176; y < 200; ++y)
    for (int x = 0; x < 320; ++x) ASSERT_EQ(views[4].pixels[y * 320 + x], PlmPixel(x, y));
  int burnt = 0;
  for (int x = 0; x < 320; ++x) burnt += views[4].pixels[320 + x] != PlmPixel(x, 1);
  // A burnt pixel may match the old one by chance, so not all 320 of row 1 are required to differ.
  EXPECT_GT(burnt, 300);

  // The end: the music's timer gone, entries 0..254 black, 255 as the mode
  // set left it, FirePalette what the DAC showed after the fire.
  EXPECT_EQ(pm.machine.cpu.Vector(0x08), biosTimer);
  std::vector<uint8_t> dac = DacCopy(pm.machine);
  for (int i = 0; i < 765; ++i) ASSERT_EQ(dac[i], 0) << i;
  for (int i = 765; i < 768; ++i) EXPECT_EQ(dac[i], views[3].dac[i]);
  for (int i = 0; i < 765; ++i) ASSERT_EQ(FirePalette[i], fireColours[i]) << i;
  // Entry 255 in FirePalette comes from the file although the DAC never got it, so the two differ
  // there.
  EXPECT_EQ(FirePalette[765], plm[64765]);
  for (uint8_t v : ScreenPalette) ASSERT_EQ(v, 0);
}

}  // namespace
