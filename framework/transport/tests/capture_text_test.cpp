/*
 * Checks the text CaptureText makes of a message header: line ends replaced, password values
 * masked, and nothing at all for a header that is too long.
 */
#include "framework/transport/capture_text.h"

#include <gtest/gtest.h>

namespace tuvo {
namespace {

// Key case is ignored, and a quoted value is masked through its closing quote, spaces included.
// Only the first two CR LF pairs become "$#"; a third stays.
TEST(CaptureText, OneLineWithPasswordValuesMasked) {
  const struct {
    const char* header;
    const char* record;
  } cases[] = {
      {"SSP/1.0 KEEP service\r\n\r\n", "SSP/1.0 KEEP service$#$#"},
      {"SSP/1.0/5 START control user=\"adm\" password=\"s3 cr=t\" x=1\r\n\r\n",
       "SSP/1.0/5 START control user=\"adm\" password=\"***\" x=1$#$#"},
      {"SSP/1.0 SET a PassWord=abc devPASSwd=x y=z\r\n length=3\r\n",
       "SSP/1.0 SET a PassWord=*** devPASSwd=*** y=z$# length=3$#"},
      {"SSP/1.0 SET a pass=\r\n\r\n", "SSP/1.0 SET a pass=***$#$#"},
      {"SSP/1.0 SET a note=\"password=open\"\r\n\r\n", "SSP/1.0 SET a note=\"password=open\"$#$#"},
      {"SSP/1.0 A b\r\n\r\n\r\n", "SSP/1.0 A b$#$#\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(CaptureText(c.header), c.record) << c.header;
}

TEST(CaptureText, AHeaderThatDoesNotFitGivesNoRecord) {
  EXPECT_EQ(CaptureText(std::string(kCaptureLimit - 1, 'a')).size(), kCaptureLimit - 1);
  // One character more than the longest accepted header yields an empty record, not a shortened
  // one.
  EXPECT_EQ(CaptureText(std::string(kCaptureLimit, 'a')), "");
}

}  // namespace
}  // namespace tuvo
