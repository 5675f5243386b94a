/*
 * Checks that config text becomes the expected units, that bad words are refused with a reason,
 * and that frame sizes parse from names and dimensions.
 */
#include <gtest/gtest.h>

#include "media.h"
#include "unit_config.h"

namespace kdsim {
namespace {

TEST(UnitConfig, LinesParseIntoUnits) {
  std::string error;
  const auto units = ParseConfigText(
      "# two units\n"
      "model=KD-109(E) http=8080 audioin=8081 alarm=8082 com1=8083 com2=8084 pass=s3 serial2=KR-301 inputs=1,3\n"
      "\n"
      "id=7 model=KD-116 addr=127.0.0.2 mcast=239.1.2.3:5004 mcast_seq=65530 picture_bytes=40000\n",
      error);
  ASSERT_TRUE(units) << error;
  ASSERT_EQ(units->size(), 2u);
  const auto& a = (*units)[0];
  // No id is given, so the first unit gets 0 although it stands on the second line.
  EXPECT_EQ(a.id, 0);
  EXPECT_EQ(a.model, "KD-109(E)");
  EXPECT_EQ(a.com_ports[1], 8084);
  EXPECT_EQ(a.serial_models[1], "KR-301");
  // Inputs 1 and 3 set bits 0 and 2.
  EXPECT_EQ(a.encoded_inputs, 0b101u);
  EXPECT_EQ(a.jpeg_port, -1);  // shares the HTTP port
  const auto& b = (*units)[1];
  EXPECT_EQ(b.id, 7);
  EXPECT_EQ(b.mcast_group, "239.1.2.3");
  EXPECT_EQ(b.mcast_seq, 65530);
  EXPECT_EQ(b.picture_bytes, 40000u);
}

TEST(UnitConfig, BadLinesSayWhy) {
  // The cases cover an unknown model, numbers out of range, a group that is not multicast, a
  // missing port, a host name instead of an address, an unknown key and a word without "=".
  for (const char* bad : {"model=KD-999", "http=70000", "mcast=10.0.0.1:5004", "mcast=239.1.1.1", "inputs=5",
                          "serial1=KP-999", "addr=localhost", "user=a:b", "colour=red", "model"}) {
    std::string error;
    EXPECT_FALSE(ParseUnitLine(bad, 0, error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

TEST(FrameSize, NamesAndDimensions) {
  EXPECT_EQ(ParseFrameSize("qvga"), std::make_pair(320, 240));
  EXPECT_EQ(ParseFrameSize("704x480"), std::make_pair(704, 480));
  for (const char* bad : {"", "x", "640x", "640x480x", "8x8", "4000x100", "-1x10"}) EXPECT_FALSE(ParseFrameSize(bad)) << bad;
}

}  // namespace
}  // namespace kdsim
