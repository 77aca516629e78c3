#include "figure/Figure.h"
#include "pc/Program.h"

std::array<TextureEntry, 256> TextureTable;
uint16_t TextureCount;
uint16_t TextureEnd;
pc::FarPtr TextureBufferBlock;
const uint8_t* TextureBuffer;

// Vertex k of a textured face takes corner k: the whole map, once.
const TexCoord CornerTable[4][4] = {
    {{0, 0}, {127, 0}, {127, 127}, {0, 127}},
    {{0, 0}, {63, 0}, {63, 63}, {0, 63}},
    {{0, 0}, {31, 0}, {31, 31}, {0, 31}},
    {{0, 0}, {15, 0}, {15, 15}, {0, 15}},
};

namespace {
constexpr uint16_t kTextureBufferBytes = 65535;
}

void LoadTexture(const std::string& name) {
  pc::DosFile f;
  pc::Reset(f, "data\\" + name + ".txm");
  // Only the room left in the buffer is read, so that a long file cannot
  // run past its end.
  uint16_t room = static_cast<uint16_t>(kTextureBufferBytes - TextureEnd);
  uint16_t c = pc::BlockReadSome(f, TextureBufferBlock + TextureEnd, room);
  pc::Close(f);
  // The four map sizes give their classes; any other length gets the
  // largest map that its bytes fill.
  uint16_t sizeClass = c >= 16384 ? 0 : c >= 4096 ? 1 : c >= 1024 ? 2 : 3;
  if (TextureCount < TextureTable.size()) TextureTable[TextureCount] = TextureEntry{sizeClass, TextureEnd};
  TextureEnd = static_cast<uint16_t>(TextureEnd + c);
  TextureCount = static_cast<uint16_t>(TextureCount + 1);
}
