// The PNG reader: what the writers write comes back exactly, an indexed PNG
// with its indices and palette as stored; a file that is no picture, a cut
// one and a header that promises more than the format or the file holds are
// refused with a reason that names the file, the last before anything is
// allocated for it.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "media/Png.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes ReadBytes(const fs::path& path) {
  Bytes bytes(fs::file_size(path));
  std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
  return bytes;
}

void WriteBytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

uint32_t Crc(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

// The file with its header's size changed (and the header's check sum with it).
Bytes WithSize(Bytes png, uint32_t width, uint32_t height) {
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) png[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
  };
  put(16, width);
  put(20, height);
  put(29, Crc(&png[12], 17));  // the chunk's type and its 13 bytes
  return png;
}

class Png : public ::testing::Test {
 protected:
  fs::path Path(const std::string& name) const { return temp_.Path() / name; }
  const test::TempDir temp_{"png"};
};

TEST_F(Png, WhatIsWrittenReadsBackExactly) {
  std::mt19937 rng(5);
  // RGB, and indexed at 4 bits a pixel (up to 16 colours) and at 8.
  for (int entries : {0, 16, 200}) {
    SCOPED_TRACE(entries);
    const int w = 13, h = 7;
    const fs::path path = Path(std::to_string(entries) + ".png");
    std::string error;
    Bytes rgb;
    media::IndexedPicture indexed{w, h, {}, {}};
    if (entries == 0) {
      for (int i = 0; i < w * h * 3; ++i) rgb.push_back(uint8_t(rng()));
      ASSERT_TRUE(media::WritePng(path.string(), w, h, rgb.data(), error)) << error;
    } else {
      for (int i = 0; i < 3 * entries; ++i) indexed.palette.push_back(uint8_t(rng()));
      for (int i = 0; i < w * h; ++i) indexed.indices.push_back(uint8_t(rng() % unsigned(entries)));
      for (uint8_t i : indexed.indices)
        rgb.insert(rgb.end(), &indexed.palette[3 * size_t(i)], &indexed.palette[3 * size_t(i) + 3]);
      ASSERT_TRUE(media::WriteIndexedPng(path.string(), indexed, error)) << error;
    }
    media::PngPicture png;
    ASSERT_TRUE(media::ReadPngFile(path.string(), png, error)) << error;
    EXPECT_EQ(png.width, w);
    EXPECT_EQ(png.height, h);
    EXPECT_EQ(png.rgb, rgb);
    EXPECT_EQ(png.indexed, entries != 0);
    EXPECT_EQ(png.indices, indexed.indices);
    EXPECT_EQ(png.palette, indexed.palette);

    // The views of the one reader, and the same from memory.
    int rw = 0, rh = 0;
    Bytes back;
    ASSERT_TRUE(media::ReadPng(path.string(), rw, rh, back, error)) << error;
    EXPECT_EQ(back, rgb);
    media::IndexedPicture view;
    bool isIndexed = true;
    error.clear();
    EXPECT_EQ(media::ReadIndexedPng(path.string(), view, isIndexed, error), entries != 0);
    EXPECT_EQ(isIndexed, entries != 0);
    EXPECT_EQ(error, "");
    EXPECT_EQ(view.indices, indexed.indices);
    const Bytes file = ReadBytes(path);
    media::PngPicture fromMemory;
    ASSERT_TRUE(media::DecodePng(file.data(), file.size(), "x", fromMemory, error)) << error;
    EXPECT_EQ(fromMemory.rgb, rgb);
    EXPECT_EQ(fromMemory.indices, indexed.indices);
  }
}

TEST_F(Png, RefusesWhatIsNoPictureOrPromisesTooMuch) {
  std::string error;
  const Bytes grey(64 * 64 * 3, 128);
  ASSERT_TRUE(media::WritePng(Path("good.png").string(), 64, 64, grey.data(), error)) << error;
  const Bytes good = ReadBytes(Path("good.png"));
  ASSERT_GT(good.size(), 57u);
  media::IndexedPicture twoColours{4, 1, {0, 1, 2, 3}, {0, 0, 0, 255, 255, 255}};
  media::WriteIndexedPng(Path("past.png").string(), twoColours, error);

  struct Case {
    const char* name;
    Bytes bytes;  // none: the file is made above, or is missing
    const char* reason;
    bool beforeAllocation = false;
  };
  const Case cases[] = {
      {"text.png", Bytes{'n', 'o', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e', '\n'}, ""},
      {"cut.png", Bytes(good.begin(), good.begin() + long(good.size()) - 20), ""},
      // A header of 74 bytes that claims ten billion pixels, and one within
      // the sides' limit whose file could not hold a quarter of them.
      {"huge.png", WithSize(Bytes(good.begin(), good.begin() + 74), 100000, 100000),
       ": larger than 16384 pixels a side", true},
      {"tall.png", WithSize(good, 16384, 16384), ": its header promises 16384x16384 pixels, more than its ", true},
      {"past.png", {}, ": a pixel's index 2 is past the palette's 2 colours"},
      {"missing.png", {}, ": No such file or directory"},
      {"folder.png", {}, ": not a file"},
  };
  fs::create_directory(Path("folder.png"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = Path(c.name);
    if (!c.bytes.empty()) WriteBytes(path, c.bytes);
    media::PngPicture png;
    error.clear();
    EXPECT_FALSE(media::ReadPngFile(path.string(), png, error));
    const std::string start = "cannot read " + path.string();
    EXPECT_EQ(error.rfind(start, 0), 0u) << error;
    EXPECT_NE(error.find(c.reason, start.size()), std::string::npos) << error;
    if (c.beforeAllocation) {
      EXPECT_EQ(png.rgb.capacity() + png.indices.capacity(), 0u);
    }
    // From memory the file's own bytes meet the same checks.
    if (!c.bytes.empty()) {
      error.clear();
      EXPECT_FALSE(media::DecodePng(c.bytes.data(), c.bytes.size(), "memory", png, error));
      EXPECT_EQ(error.rfind("cannot read memory", 0), 0u) << error;
    }
  }
}

}  // namespace
