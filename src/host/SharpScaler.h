// The adapter's pictures at another size, sharp: what the window shows and
// what a video holds.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace host {

// Scales DAC-index pictures to a fixed size: an integer nearest-neighbour
// pre-scale to at least the target size, then a bilinear scale down to it,
// done in one pass with precomputed taps. (Without `sharp`, the bilinear
// scale alone: soft edges.)
class SharpScaler {
 public:
  explicit SharpScaler(bool sharp = true) : sharp_(sharp) {}
  // The picture as 32-bit pixels (0xFFRRGGBB) into `out`, `pitch`
  // pixels per row: what a window's streaming texture takes. Output rows that
  // repeat the one above are copied, so the cost is about one pass over the
  // distinct rows.
  // With `changedRows` (one flag per source row), only the output rows that
  // show a changed source row are written; `written` then receives the runs
  // of output rows written, as (first, count) pairs.
  void ScaleArgb(const uint8_t* pixels, int srcW, int srcH, const uint8_t* dac, int dstW, int dstH,
                 uint32_t* out, int pitch, const uint8_t* changedRows = nullptr,
                 std::vector<std::pair<int, int>>* written = nullptr);
  // The same scale with the colours of `lut` (packed Y'CbCr, see YuvLut)
  // straight into planar 4:2:0 (the Y' plane, then Cb and Cr at half size,
  // each chroma sample the rounded mean of its 2x2 pixels): the encoder's
  // own layout. The blends are linear, so scaling after the conversion gives
  // the picture of scaling before it. `dstW` and `dstH` are even.
  void ScaleI420(const uint8_t* pixels, int srcW, int srcH, const uint32_t* lut, int dstW, int dstH,
                 uint8_t* out);
  // Sets the flags of the source rows that output rows first..first+count-1
  // of that scale are made from (so that ScaleArgb writes them again).
  void MarkSourceRows(int srcW, int srcH, int dstW, int dstH, int first, int count,
                      uint8_t* changedRows);
  // The same into planes of their own, `pitches` bytes a row.
  void ScaleI420(const uint8_t* pixels, int srcW, int srcH, const uint32_t* lut, int dstW, int dstH,
                 uint8_t* const planes[3], const int pitches[3]);

 private:
  void Configure(int srcW, int srcH, int dstW, int dstH);
  void RowArgb(const uint8_t* src, const uint32_t* lut, uint32_t* out) const;
  struct Tap {
    int a, b;      // the two source texels
    uint16_t wb;   // weight of b, 0..256
  };
  static void Taps(int src, int dst, bool sharp, std::vector<Tap>& taps);
  bool sharp_;
  int srcW_ = 0, srcH_ = 0, dstW_ = 0, dstH_ = 0;
  std::vector<Tap> xt_, yt_;
  // Runs of equal horizontal taps: one colour computed per run.
  struct Run {
    Tap tap;
    int count;
  };
  std::vector<Run> xruns_;
  int uniformCount_ = 0;  // output pixels per source pixel when all runs are plain and equal
  // Scaled source rows of the picture being scaled, and which are done.
  std::vector<uint32_t> rowCache_;
  std::vector<uint8_t> rowDone_;
  // ScaleI420's few scaled source rows and its two blended output rows.
  std::vector<uint32_t> ring_, blended_;
};

// Where a picture of srcW x srcH goes in a window of ww x wh, centred.
struct Placement {
  int x = 0, y = 0, w = 1, h = 1;
  bool operator==(const Placement&) const = default;
};
// `wholeMultiples` false: the largest 4:3 rectangle. True: each source
// pixel a block of whole multiples across and down, as large as fits in that
// rectangle and within a quarter of 4:3 where whole numbers allow it (else
// as near 4:3 as they come).
Placement PlacePicture(bool wholeMultiples, int srcW, int srcH, int ww, int wh);

// 32-bit pixels (0xAARRGGBB) as 8-bit RGB, for a PNG.
void ArgbToRgb(const std::vector<uint32_t>& argb, std::vector<uint8_t>& rgb);
// The picture scaled to dstW x dstH by `scaler`, as 8-bit RGB (a shot of
// what a window shows).
void ScaledRgb(SharpScaler& scaler, const uint8_t* pixels, int srcW, int srcH, const uint8_t* dac,
               int dstW, int dstH, std::vector<uint8_t>& rgb);
// A picture as the screen showed it: 4:3, at least 640 across and every
// column of the mode kept (640x480; 720x540 for the text mode), sharp.
struct ShotSize {
  int w, h;
};
ShotSize FourThreeShotSize(int srcW);

// The DAC's colours as packed Y'CbCr (BT.709, studio range): Cb in the low
// byte, then Y', then Cr, so that one mask takes both chroma channels.
void YuvLut(const uint8_t* dac, uint32_t lut[256]);

}  // namespace host
