// The start calls reach a window that has them, in either form of the
// audio-to-device start, and answer -1 for a window without them.
#include "services/com-kd109/service/device_window_starts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tuvo::test {
namespace {

// Each method notes its call and the numeric ones return one of their arguments, so the test sees
// both that the arguments arrive in their places and that the result passes through unchanged.
// StartG711InStream is void to take the branch of Result that supplies the 0.
struct FullWindow {
  std::vector<std::string> calls;
  int32_t StartAlarmCtrl(int32_t index, int32_t, const std::string&) {
    calls.push_back("alarm");
    return index;
  }
  int32_t StartJpegStream(int32_t, int32_t, int32_t channel, int32_t rate, const std::string& size,
                          const std::string&) {
    calls.push_back("jpeg " + std::to_string(rate) + " " + size);
    return channel;
  }
  int32_t StartG711Stream(int32_t, int32_t, int32_t channel, int32_t assured, int32_t lowdelay, const std::string&) {
    calls.push_back("g711 " + std::to_string(assured) + std::to_string(lowdelay));
    return channel;
  }
  void StartG711InStream(int32_t, int32_t, int32_t, int32_t, int32_t, const std::string&) {
    calls.push_back("g711in with options");
  }
};

// Has only the form with four parameters, so the six-argument check fails at compile time and the
// shorter call is chosen; assured and lowdelay are dropped on the way.
struct ShortAudioInWindow {
  std::vector<std::string> calls;
  int32_t StartG711InStream(int32_t, int32_t, int32_t channel, const std::string&) {
    calls.push_back("g711in");
    return channel;
  }
};

// With no members at all, each start compiles to its plain -1 branch.
struct BareWindow {};

TEST(DeviceWindowStartsTest, CallsWhatTheWindowHas) {
  FullWindow full;
  EXPECT_EQ(device_starts::StartAlarmCtrl(full, 3, 1, "n"), 3);
  EXPECT_EQ(device_starts::StartJpegStream(full, 3, 1, 2, 15, "640x480", "n"), 2);
  EXPECT_EQ(device_starts::StartG711Stream(full, 3, 1, 10, 1, 0, "n"), 10);
  EXPECT_EQ(device_starts::StartG711InStream(full, 3, 1, 11, 0, 1, "n"), 0);  // a void start answers 0
  // In "g711 10" the digits are assured 1 followed by lowdelay 0, not the channel, which also
  // happens to be 10.
  EXPECT_EQ(full.calls, (std::vector<std::string>{"alarm", "jpeg 15 640x480", "g711 10", "g711in with options"}));

  ShortAudioInWindow shortForm;
  EXPECT_EQ(device_starts::StartG711InStream(shortForm, 3, 1, 11, 0, 1, "n"), 11);
  EXPECT_EQ(shortForm.calls, (std::vector<std::string>{"g711in"}));

  BareWindow bare;
  EXPECT_EQ(device_starts::StartAlarmCtrl(bare, 3, 1, "n"), -1);
  EXPECT_EQ(device_starts::StartJpegStream(bare, 3, 1, 2, 15, "640x480", "n"), -1);
  EXPECT_EQ(device_starts::StartG711Stream(bare, 3, 1, 10, 1, 0, "n"), -1);
  EXPECT_EQ(device_starts::StartG711InStream(bare, 3, 1, 11, 0, 1, "n"), -1);
}

}  // namespace
}  // namespace tuvo::test
