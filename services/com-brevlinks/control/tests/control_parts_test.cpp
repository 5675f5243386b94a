// The pure pieces of camera control: scales and conversions (in 64 bits,
// inside the pulse words), serial byte strings, the request words and the
// alarm notifications.
#include <gtest/gtest.h>

#include <cmath>

#include "services/com-brevlinks/control/alarm_notification.h"
#include "services/com-brevlinks/control/camera_request.h"
#include "services/com-brevlinks/control/camera_scales.h"
#include "services/com-brevlinks/control/serial_commands.h"

namespace tuvo::brevlinks {
namespace {

// Each conversion is pinned at the ends and middle of a scale, then a table checks the scale
// chosen for each serial camera type. ScalesOf takes the model first; the serial type matters for
// the KD-101, and the other models here pass 0.
TEST(CameraScales, ConversionsOfEveryScale) {
  const CameraScales kd104 = ScalesOf(kModelKd104, 0);
  EXPECT_EQ(PanToPulses(18000, kd104.pan), 0);  // half a turn
  EXPECT_EQ(PanToPulses(0, kd104.pan), -522);
  EXPECT_EQ(PulsesToPan(0, kd104.pan), 18000);
  EXPECT_EQ(PulsesToTilt(0, kd104.tilt), 0);
  // Serial type 102: zoom 5000 is step 700 (truncated toward zero).
  EXPECT_EQ(ZoomToSteps(5000, ScalesOf(kModelKd101, 102).zoom), 700);
  // One row per type name: the code it must map to and the scale that code must then select, with
  // zoom's ends in order because most of these scales fall.
  struct Case {
    const char* type;
    int32_t code;
    AxisScale pan, tilt, zoom;
  };
  // The last row is an unlisted name: it maps to code 0 and still gets a full scale, the same as
  // codes 100 and 104.
  for (const Case& c : {Case{"KP-204", 101, {0, 6399}, {0, 3200}, {3153, 64}},
                        Case{"KP-206", 102, {0, 2879}, {0, 720}, {1334, 64}},
                        Case{"KP-208", 103, {0, 7199}, {0, 3000}, {4, 170}},
                        Case{"KP-209", 100, {0, 6399}, {0, 3200}, {5890, 32}},
                        Case{"KR-301", 104, {0, 6399}, {0, 3200}, {5890, 32}},
                        Case{"KP-999", 0, {0, 6399}, {0, 3200}, {5890, 32}}}) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(SerialCameraTypeOf(c.type), c.code);
    const CameraScales s = ScalesOf(kModelKd101, c.code);
    EXPECT_EQ(s.pan.to, c.pan.to);
    EXPECT_EQ(s.tilt.to, c.tilt.to);
    EXPECT_EQ(s.zoom.from, c.zoom.from);
    EXPECT_EQ(s.zoom.to, c.zoom.to);
    // Every position comes back within one pulse's worth.
    for (int32_t pan = 0; pan <= kPanMax; pan += 997) {
      // One pulse covers 36000 / span units, so the allowance follows the scale: 36000 / 6399 + 1
      // = 6, but 36000 / 2879 + 1 = 13 for the coarser KP-206.
      EXPECT_LE(std::abs(PulsesToPan(PanToPulses(pan, s.pan), s.pan) - pan), 36000 / (s.pan.to - s.pan.from) + 1);
    }
  }
  EXPECT_EQ(ScalesOf(kModelKd108, 0).pan.to, 6399);
  EXPECT_EQ(ScalesOf(kModelKd107, 0).pan.to, 2879);
  // An unknown model still gets a tilt scale with a real span.
  EXPECT_EQ(ScalesOf(kModelUnknown, 0).tilt.to, 720);
}

TEST(CameraScales, ExtremeValuesNeitherOverflowNorLeaveTheWord) {
  const AxisScale pan{-522, 522};
  const AxisScale wide{0, 6399};
  // 2 * pan * span overflowed 32 bits from pan 1.03e6 on.
  EXPECT_EQ(PanToPulses(2000000, wide), 32767);
  EXPECT_EQ(PanToPulses(INT32_MAX, wide), 32767);
  EXPECT_EQ(PanToPulses(INT32_MIN, wide), -32768);
  EXPECT_EQ(TiltToPulses(INT32_MAX, ScalesOf(kModelKd104, 0).tilt), -32768);  // a falling scale
  // Pulse words of ±32767 read back exactly as 64-bit arithmetic says.
  for (int32_t pulses : {32767, -32767, -32768}) {
    // The first product alone, 32767 * 71998 = 2359158466, passes the signed 32-bit limit. The
    // expected pan is 1147865, far beyond a full turn: reading back does not clamp to the pan
    // range.
    const long double exact = (static_cast<long double>(pulses) * 71998 + pan.to - pan.from * 71999.0L) /
                              (2.0L * (pan.to - pan.from));
    EXPECT_EQ(PulsesToPan(pulses, pan), static_cast<int32_t>(std::trunc(exact))) << pulses;
  }
  // The word is two's complement: 0x8001 is 32769 - 65536 = -32767.
  EXPECT_EQ(SignedWord(0x8001), -32767);
  EXPECT_EQ(SignedWord(0x7FFF), 32767);
  EXPECT_EQ(PulsesToPan(5, AxisScale{7, 7}), 0);  // no span, no division by zero
}

TEST(SerialCommands, ByteStrings) {
  // The low digit of the first byte counts the bytes that follow it. Values above 127 are split
  // into two 7-bit groups, high one first: 200 = 1 * 128 + 72, sent as 01 48.
  EXPECT_EQ(SerialPosition(kSerialAxisZoom, 200), (SerialBytes{0x84, 0x43, 0x02, 0x01, 0x48}));
  EXPECT_EQ(SerialPosition(kSerialAxisPan, 127), (SerialBytes{0x83, 0x43, 0x04, 0x7F}));
  EXPECT_EQ(SerialPosition(kSerialAxisPan, -5), (SerialBytes{0x83, 0x43, 0x04, 0x00}));
  // Values are clamped to what two groups can hold, 127 * 128 + 127 = 16383; negative ones become
  // 0.
  EXPECT_EQ(SerialPosition(kSerialAxisTilt, 99999), (SerialBytes{0x84, 0x43, 0x05, 0x7F, 0x7F}));
  EXPECT_EQ(SerialQuery(kSerialAxisTilt), (SerialBytes{0x82, 0x03, 0x05}));
  EXPECT_EQ(SerialAutoPan(false), (SerialBytes{0x83, 0x42, 0x19, 0x00}));
  SerialTrigger t;
  // With no axis given there is nothing to send, so the result is empty.
  EXPECT_TRUE(SerialMove(t).empty());
  t.speed = 10;
  t.zoom = 1;
  t.iris = 2;
  EXPECT_EQ(SerialMove(t), (SerialBytes{0x83, 0x45, 0x0D, 3}));  // the first given axis, speed / 3
  // 0 counts as a given action, unlike an unset axis, so pan now wins over zoom; this command
  // carries no speed byte.
  t.pan = 0;
  EXPECT_EQ(SerialMove(t), (SerialBytes{0x82, 0x45, 0x02}));
  t.pan = 2;
  // Pan scales the speed differently from zoom: 10 * 16 / 10 + 16 = 32.
  EXPECT_EQ(SerialMove(t), (SerialBytes{0x83, 0x45, 0x00, 32}));
  const uint8_t five[] = {0xA0, 0x83, 0x43, 0x04, 0x22};
  const uint8_t six[] = {0xA0, 0x84, 0x43, 0x04, 0x0C, 0x40};
  const uint8_t refused[] = {0xA1, 0x83, 0x43, 0x04, 0x22};
  EXPECT_EQ(SerialPositionValue(five), 0x22);
  // The two groups are joined again: 0x0C * 128 + 0x40 = 1600.
  EXPECT_EQ(SerialPositionValue(six), 1600);
  EXPECT_EQ(SerialPositionValue(refused), std::nullopt);
  // The leading byte is the accepted one, but the data ends before the value, so no position is
  // returned.
  EXPECT_EQ(SerialPositionValue(std::span<const uint8_t>(six, 4)), std::nullopt);
}

TEST(CameraRequestWords, ActionsAndJobs) {
  EXPECT_EQ(PanAction(std::string("left")), 1);
  EXPECT_EQ(PanAction(std::string("-")), 2);
  EXPECT_EQ(TiltAction(std::string("up")), 2);
  EXPECT_EQ(ZoomAction(std::string("wide")), 1);
  EXPECT_EQ(IrisAction(std::string("close")), 2);
  EXPECT_EQ(FocusAction(std::string("+")), 2);
  EXPECT_EQ(FocusAction(std::string("near")), 1);
  EXPECT_EQ(FocusAction(std::string("auto")), 3);
  // "auto" is an action for focus only; elsewhere it gives -1, the same result as a missing
  // parameter.
  EXPECT_EQ(PanAction(std::string("auto")), -1);
  EXPECT_EQ(PanAction(std::nullopt), -1);
  EXPECT_EQ(AutoModeOf("sequence"), 3);
  // An unrecognized mode gives 0, not the -1 of the action words.
  EXPECT_EQ(AutoModeOf("anything"), 0);
  EXPECT_EQ(JobOf("SET", "ptz_abs"), kJobPanTilt);
  // One axis name is enough to select the job that reads both axes.
  EXPECT_EQ(JobOf("GET", "tilt_abs"), kJobGetPanTilt);
  EXPECT_EQ(JobOf("GET", "lens.zoom"), kJobGetZoom);
  EXPECT_EQ(JobOf("SET", "lens.iris"), kJobFunction);
  EXPECT_EQ(JobOf("GET", "position"), kJobPositionQuery);
  // The name alone does not decide: "direction" has no job under EXECUTE, nor under an unknown
  // command.
  EXPECT_EQ(JobOf("EXECUTE", "direction"), kJobNone);
  EXPECT_EQ(JobOf("PUT", "direction"), kJobNone);
}

TEST(AlarmNotifications, Fields) {
  // Words are low byte first: bytes 8 and 9, 0x34 0x12, read as event 0x1234. The address is in
  // bytes 4 to 7 and the input number starts at byte 10.
  const uint8_t input1[] = {0x07, 0x00, 0x90, 0x09, 198, 18, 0, 20, 0x34, 0x12, 0x01, 0x00, 0, 0};
  const auto n = ReadAlarmNotification(input1);
  // Must stop the test on failure, since the lines below dereference the result.
  ASSERT_TRUE(n);
  EXPECT_EQ(AlarmKey(n->address, n->channel), "198.18.0.20ch[1]");
  EXPECT_EQ(n->event, 0x1234);
  uint8_t d[14];
  std::copy(std::begin(input1), std::end(input1), d);
  // Input value 100 stands for channel 2, whereas a raw 2 is refused below.
  d[10] = 100;
  EXPECT_EQ(ReadAlarmNotification(d)->channel, 2);
  d[10] = 2;
  EXPECT_FALSE(ReadAlarmNotification(d));  // no such input
  // Back to a valid input, so that the changed code is the only reason for the next refusal.
  d[10] = 0;
  d[2] = 0x91;
  EXPECT_FALSE(ReadAlarmNotification(d));  // another code
  d[2] = 0x90;
  // Shorter than the seven words of a notification: 12 and 13 bytes were
  // taken because words 0..5 were whole.
  for (const size_t size : {11, 12, 13}) {
    EXPECT_FALSE(ReadAlarmNotification(std::span<const uint8_t>(d, size))) << size;
  }
  // The same bytes at full length are accepted, which shows that length alone caused the refusals
  // above; channel 0 is a valid result.
  EXPECT_EQ(ReadAlarmNotification(std::span<const uint8_t>(d, 14))->channel, 0);
}

}  // namespace
}  // namespace tuvo::brevlinks
