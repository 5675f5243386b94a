#include <gtest/gtest.h>

#include "serial_camera.h"

namespace kdsim {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes QueryFrame(std::uint8_t cmd) { return {0x82, 0x03, cmd}; }

TEST(SerialCamera, AbsoluteFramesOfTheSystemRoundTripThroughQueries) {
  struct Case {
    const char* model;
    Bytes set;  // as the system sends it
    std::uint8_t axis;
  };
  const Case cases[] = {
      {"KP-205", {0x85, 0x43, 0x04, 0x02, 0x19, 0x1F}, 0x04},  // pan 35999, three groups
      {"KP-201", {0x84, 0x43, 0x04, 0x38, 0x1F}, 0x04},        // pan 7199
      {"KP-202", {0x84, 0x43, 0x02, 0x2F, 0x68}, 0x02},        // zoom 6120
      {"KP-202", {0x83, 0x43, 0x02, 0x20}, 0x02},              // zoom 32
      {"KP-205", {0x84, 0x43, 0x05, 0x0B, 0x38}, 0x05},        // tilt 1464
      {"KR-301", {0x83, 0x43, 0x05, 0x00}, 0x05},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    SerialCamera cam(c.model);
    EXPECT_EQ(cam.Feed(c.set, 0), std::vector<Bytes>{{kSerialAccept}});
    // The reply repeats the value in the frame form of an absolute position.
    Bytes expected{kSerialAccept, c.set[0], 0x43, c.axis};
    expected.insert(expected.end(), c.set.begin() + 3, c.set.end());
    EXPECT_EQ(cam.Feed(QueryFrame(c.axis), 10), std::vector<Bytes>{expected});
  }
}

TEST(SerialCamera, RefusesWhatNoCameraCouldTake) {
  const std::pair<const char*, Bytes> cases[] = {
      {"KP-201", {0x84, 0x43, 0x04, 0x38, 0x20}},  // pan 7200: beyond the range
      {"KP-205", {0x83, 0x43, 0x04, 0x80}},        // data byte with the top bit
      {"KP-205", {0x83, 0x42, 0x04, 0x02}},        // switch value other than 0/1
      {"KP-205", {0x82, 0x47, 0x00}},              // unknown class
      {"KP-205", {0x83, 0x45, 0x02, 0x01}},        // stop with a speed
      {"KP-205", {0x83, 0x03, 0x04, 0x00}},        // query with data
  };
  for (const auto& [model, frame] : cases) {
    SerialCamera cam(model);
    EXPECT_EQ(cam.Feed(frame, 0), std::vector<Bytes>{{kSerialRefuse}});
    EXPECT_EQ(cam.refused(), 1u);
  }
}

TEST(SerialCamera, FramesSplitOrJoinedAcrossReadsAreEachAnswered) {
  SerialCamera cam("KP-205");
  const Bytes stream = {0x84, 0x43, 0x04, 0x60, 0x39, 0xA0, 0x83, 0x42, 0x04, 0x01, 0x82, 0x03, 0x04};
  std::vector<Bytes> replies;
  for (std::size_t i = 0; i < stream.size(); i += 3) {
    auto r = cam.Feed(std::span(stream).subspan(i, std::min<std::size_t>(3, stream.size() - i)), 0);
    replies.insert(replies.end(), r.begin(), r.end());
  }
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[2], (Bytes{kSerialAccept, 0x84, 0x43, 0x04, 0x60, 0x39}));  // pan 12345
  EXPECT_EQ(cam.acks(), 1u);  // the lone 0xA0 is the system's acknowledgement
  EXPECT_TRUE(cam.Status(0).wiper);
}

TEST(SerialCamera, MoveRunsUntilStopAndStaysInRange) {
  SerialCamera cam("KP-205");
  cam.Feed(Bytes{0x83, 0x45, 0x00, 0x1E}, 0);  // pan right, fastest
  const int after_one = cam.Status(1000).pan;
  EXPECT_GT(after_one, 0);
  cam.Feed(Bytes{0x82, 0x45, 0x02}, 1000);
  EXPECT_EQ(cam.Status(60000).pan, after_one);
  cam.Feed(Bytes{0x83, 0x45, 0x00, 0x1E}, 2000);
  EXPECT_EQ(cam.Status(10'000'000).pan, 35999);
}

TEST(SerialCamera, GroupsEncodeLikeTheSystemDecodes) {
  EXPECT_EQ(EncodeGroups(127), Bytes{0x7F});
  EXPECT_EQ(EncodeGroups(6120), (Bytes{0x2F, 0x68}));
  EXPECT_EQ(EncodeGroups(35999), (Bytes{0x02, 0x19, 0x1F}));
}

}  // namespace
}  // namespace kdsim
