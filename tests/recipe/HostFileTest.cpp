// The recipe's and the tool's one helper for host files: whole files, the
// first bytes up to a reader's limit with the file's whole length, and the
// messages of what fails.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recipe/HostFile.h"
#include "support/TempDir.h"

namespace {

TEST(HostFile, ReadsWholeOrUpToALimitAndWritesOver) {
  const test::TempDir dir("host-file");
  std::string error;
  std::vector<uint8_t> bytes(200000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  ASSERT_TRUE(recipe::WriteHostFile(dir.File("a.bin"), bytes, error)) << error;

  std::vector<uint8_t> read;
  uint64_t size = 0;
  ASSERT_TRUE(recipe::ReadHostFile(dir.File("a.bin"), read, error));
  EXPECT_EQ(read, bytes);
  for (size_t limit : {size_t{0}, size_t{48}, size_t{65536}, size_t{199999}, size_t{200000}, size_t{300000}}) {
    ASSERT_TRUE(recipe::ReadHostFile(dir.File("a.bin"), read, error, limit, &size)) << limit;
    EXPECT_EQ(read, std::vector<uint8_t>(bytes.begin(), bytes.begin() + std::min(limit, bytes.size()))) << limit;
    EXPECT_EQ(size, bytes.size()) << limit;
  }

  // A shorter file replaces a longer one whole.
  ASSERT_TRUE(recipe::WriteHostFile(dir.File("a.bin"), std::string_view("text\n"), error)) << error;
  std::string text;
  ASSERT_TRUE(recipe::ReadHostText(dir.File("a.bin"), text, error));
  EXPECT_EQ(text, "text\n");
}

TEST(HostFile, SaysWhatFailedAndWhy) {
  const test::TempDir dir("host-file");
  std::vector<uint8_t> read;
  std::string error;
  EXPECT_FALSE(recipe::ReadHostFile(dir.File("none"), read, error));
  EXPECT_EQ(error, "cannot open " + dir.File("none") + ": there is no such file");
  EXPECT_FALSE(recipe::ReadHostFile(dir.Path().string(), read, error));  // a folder opens, but reads nothing
  EXPECT_EQ(error, "cannot read " + dir.Path().string() + ": it is a folder");
  EXPECT_FALSE(recipe::WriteHostFile(dir.File("no/such/folder"), read, error));
  EXPECT_EQ(error, "cannot write " + dir.File("no/such/folder") + ": there is no such file");
  // A name with a line end in it is shown escaped.
  EXPECT_FALSE(recipe::ReadHostFile(dir.File("a\nb"), read, error));
  EXPECT_EQ(error, "cannot open " + dir.File("a\\x0ab") + ": there is no such file");
}

// A file read whole is refused past its bound, so that /dev/zero or a huge
// file ends in a line, not in all the memory there is; a limit reads its
// first bytes of anything.
TEST(HostFile, WholeReadsAreBoundedAndLimitsHoldForDevices) {
  std::vector<uint8_t> read;
  std::string error;
  EXPECT_FALSE(recipe::ReadHostFile("/dev/zero", read, error));
  EXPECT_EQ(error, "cannot read /dev/zero: larger than 16 MB");
  EXPECT_TRUE(read.empty());
  uint64_t size = 0;
  ASSERT_TRUE(recipe::ReadHostFile("/dev/zero", read, error, 1000, &size)) << error;
  EXPECT_EQ(read, std::vector<uint8_t>(1000, 0));
  EXPECT_EQ(size, 1000u);  // a device has no length beyond what was read

  const test::TempDir dir("host-file");
  for (size_t bytes : {recipe::kLargestWholeFile, recipe::kLargestWholeFile + 1}) {
    ASSERT_TRUE(recipe::WriteHostFile(dir.File("big"), std::vector<uint8_t>(bytes, 7), error)) << error;
    EXPECT_EQ(recipe::ReadHostFile(dir.File("big"), read, error), bytes == recipe::kLargestWholeFile) << bytes;
    EXPECT_EQ(read.size(), bytes == recipe::kLargestWholeFile ? bytes : 0u);
  }
}

}  // namespace
