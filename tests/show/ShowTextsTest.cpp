// The show's own texts keep the lengths the screens are laid out for.
#include <gtest/gtest.h>

#include <cstring>

#include "show/ShowSequence.h"

TEST(ShowTexts, BannerFillsAScreenRowAndTheClosingLineIs55) {
  ASSERT_EQ(std::strlen(kBanner), 80u);
  EXPECT_EQ(std::string(kBanner).substr(0, 9), std::string(9, ' '));
  EXPECT_EQ(std::string(kBanner).substr(71), std::string(9, ' '));
  EXPECT_NE(std::string(kBanner).find("Molvik"), std::string::npos);
  EXPECT_EQ(std::strlen(kClosingLine), 55u);
  EXPECT_NE(std::string(kClosingLine).find("Tanzhaus"), std::string::npos);
}
