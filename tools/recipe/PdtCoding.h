// The choices of a PDT coding that leave the picture as it is. The run-length
// coding itself has none that matter: runs of 63, a single byte below C0h as
// a literal, is already the shortest coding of a stream of plane bytes. What
// the stream holds depends on which 4-bit code each colour takes, because
// bit p of the code lands in plane p: renaming the colours (and reordering
// the palette with them) gives the same picture in fewer or more bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "recipe/PictureFormats.h"

namespace recipe {

// A renaming of the colour indices 0..15: colour c is stored as code[c].
using PdtCodes = std::array<uint8_t, 16>;
PdtCodes IdentityCodes();

// The bytes of coded data of `image` (indices 0..15, at most 640 wide)
// with its colours renamed by `codes`.
size_t PdtCodedBytes(const IndexedImage& image, const PdtCodes& codes);

// The renaming that codes `image` in the fewest bytes that a search finds:
// climbs that swap two codes while the picture gets smaller, from the order
// given, from the most frequent colours on the codes of fewest bits, and from
// a few fixed shuffles (each on a thread of its own). Colour 0 keeps code 0:
// it is what the screen shows where the picture does not reach (and in the
// padding of narrow lines), and the colour that the show's dissolves leave
// alone. The same picture gives the same answer; never more bytes than the
// order given.
PdtCodes SmallestPdtCodes(const IndexedImage& image);

// Renames the picture's indices and moves its colours (16 entries of three
// bytes) with them.
void RenamePdtColours(const PdtCodes& codes, IndexedImage& image, std::array<uint8_t, 48>& palette8);

// How many of the picture's lines (from the top) code within the
// kPdtMaxCodedBytes that the show's reader decodes.
int PdtLinesThatFit(const IndexedImage& image);

}  // namespace recipe
