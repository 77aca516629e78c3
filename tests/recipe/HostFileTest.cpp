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

TEST(HostFile, SaysWhatFailed) {
  const test::TempDir dir("host-file");
  std::vector<uint8_t> read;
  std::string error;
  EXPECT_FALSE(recipe::ReadHostFile(dir.File("none"), read, error));
  EXPECT_EQ(error, "cannot open " + dir.File("none"));
  EXPECT_FALSE(recipe::ReadHostFile(dir.Path().string(), read, error));  // a folder opens, but reads nothing
  EXPECT_EQ(error, "cannot read " + dir.Path().string());
  EXPECT_FALSE(recipe::WriteHostFile(dir.File("no/such/folder"), read, error));
  EXPECT_EQ(error, "cannot write " + dir.File("no/such/folder"));
}

}  // namespace
