/*
 * Checks how a camera command is turned into what a device is sent, by calling the translation
 * directly with no device, session or network behind it. Small builders fill a CameraCommand, Sent
 * translates it for one model with fixed speeds and presets and flattens the result into a line,
 * and the tests compare that line with the expected text. A large table runs each request against
 * one model of each of the four groups; the other two tests cover differences between models of a
 * group and the number conversions at their limits. The tests share no state, so each can be run
 * or changed alone.
 */
#include "services/device-family/control/camera_request.h"

#include <gtest/gtest.h>

namespace tuvo {
namespace {

// Command and name select the kind of request. The builders below set only the fields their kind
// uses and leave the rest at the defaults, which count as not given.
CameraCommand Cmd(const char* command, const char* name) {
  CameraCommand c;
  c.command = command;
  c.name = name;
  return c;
}
CameraCommand Get(const char* name) { return Cmd("GET", name); }
CameraCommand Direction(int32_t pan, int32_t tilt) {
  CameraCommand c = Cmd("SET", "direction");
  c.pan = pan;
  c.tilt = tilt;
  return c;
}
CameraCommand Lens(int32_t zoom) {
  CameraCommand c = Cmd("SET", "lens");
  c.zoom = zoom;
  return c;
}
CameraCommand Position(int32_t num) {
  CameraCommand c = Cmd("SET", "position");
  c.num = num;
  return c;
}
// An alarm output of -1 asks for none, and an empty auto mode likewise. So Function("pan") is
// refused by the output-pin models, which look only at the alarm output.
CameraCommand Function(std::optional<std::string> autoMode, int32_t alarmOut = -1) {
  CameraCommand c = Cmd("SET", "function");
  c.autoMode = std::move(autoMode);
  c.alarmOut = alarmOut;
  return c;
}
// Sets one of three optional switches, so "off" (false) stays different from "not given". The name
// is wrapped in std::string because == on two char pointers would compare addresses.
CameraCommand Switch(const char* which, bool on) {
  CameraCommand c = Cmd("SET", "function");
  if (std::string(which) == "wiper") c.wiper = on;
  if (std::string(which) == "defroster") c.defroster = on;
  if (std::string(which) == "light") c.light = on;
  return c;
}
// The value is stored unchecked, which lets a test pair an axis with a move it does not have:
// Trigger("pan", "up") must be refused. Without a speed the default of that axis applies.
CameraCommand Trigger(const char* axis, const char* value, std::optional<int32_t> speed = std::nullopt) {
  CameraCommand c = Cmd("EXECUTE", "trigger");
  const std::string a(axis);
  if (a == "pan") c.panMove = value;
  if (a == "tilt") c.tiltMove = value;
  if (a == "focus") c.focusMove = value;
  if (a == "zoom") c.zoomMove = value;
  c.speed = speed;
  return c;
}

// What the object would send, as one line: "code text [x y]" for HTTP
// cameras, "code a b" for serial ones, "refused" when nothing.
std::string Sent(const char* service, const CameraCommand& c, bool easyAf = false) {
  const CameraGroup group = CameraGroupOf(service);
  // Pan, tilt and zoom get different defaults so that a result shows which one was used. A given
  // speed is added as speed - 5: tilt 0 gives 8 - 5 = 3, zoom 6 gives 4 + 1 = 5, and tilt 10 gives
  // 13, held at 10.
  TriggerSpeeds speeds{.general = 7, .pan = 6, .tilt = 8, .zoom = 4};
  // Only numbers 0 and 3 are stored. The HTTP groups with presets need the stored position and
  // refuse number 9, while the serial camera is just sent the number, so 9 goes through as "6 9
  // 0".
  CameraPresetTable presets;
  // Number 0 is special on the degree cameras: they are told to go to their own position(0), and
  // the stored coordinates are not sent. The step cameras do use the stored zeros, giving x=1278
  // y=0.
  presets[0] = StoredPosition{"Home", 0, 0, 0};
  presets[3] = StoredPosition{"Gate", 12345, 100, 0};
  // The KD-115 is in the same group as the KD-113, so the group alone cannot tell them apart; the
  // flag is taken from the service name.
  TranslateOptions options{.kd115 = std::string(service).find("kd-115") != std::string::npos, .easyAf = easyAf};
  const auto d = TranslateCameraRequest(group, c, speeds, presets, options);
  if (!d) return "refused";
  // Serial results carry numbers instead of text: for a direction, a is the pan and b the tilt,
  // passed on unscaled.
  if (group == CameraGroup::kSerial) {
    return std::to_string(d->code) + " " + std::to_string(d->a) + " " + std::to_string(d->b);
  }
  std::string line = std::to_string(d->code) + " " + d->text;
  // x and y are the pan and tilt steps of a step camera's preset, whose text holds only the zoom;
  // they are meant for the second request. The suffix appears when either is not zero, so preset 3
  // shows x=0 y=12.
  if (d->x != 0 || d->y != 0) line += " x=" + std::to_string(d->x) + " y=" + std::to_string(d->y);
  return line;
}

// One request and the line expected from each group, in the column order in which the loop below
// checks them.
struct Row {
  const char* what;
  CameraCommand request;
  const char* serial;   // tuvo.com.kd-109
  const char* degree;   // tuvo.com.kd-113
  const char* step;     // tuvo.com.kd-116
  const char* pin;      // tuvo.com.kd-110
};

// Every request of the interface against every model group.
TEST(CameraRequestTest, EveryRequestForEveryModelGroup) {
  // The leading number is the request's code. Serial and HTTP cameras use different codes for the
  // same request, 4 and 19 for a direction, while the three HTTP columns share theirs. Pan 12345
  // is 123.45 in degrees but s0 in steps: 12345 / 8 = 1543 is more than the 1278 it is taken from,
  // so the result is held at 0. Tilt 100 / 8 is cut down to 12.
  const Row rows[] = {
      {"pan query", Get("direction.pan"), "1 0 0", "16 param?camera.motion.pan", "16 param?camera.motion.pan", "refused"},
      {"tilt query", Get("direction.tilt"), "2 0 0", "17 param?camera.motion.tilt", "17 param?camera.motion.tilt",
       "refused"},
      {"zoom query", Get("lens.zoom"), "3 0 0", "18 param?camera.motion.zoom", "18 param?camera.motion.zoom", "refused"},
      {"unknown query", Get("direction.roll"), "refused", "refused", "refused", "refused"},
      {"direction", Direction(12345, 100), "4 12345 100",
       "19 param?camera.motion.pan.speed=100&camera.motion.tilt.speed=100&camera.motion.pan=123.45&camera.motion.tilt=1.00",
       "19 param?camera.motion.pan.speed=100&camera.motion.tilt.speed=100&camera.motion.pan=s0&camera.motion.tilt=s12",
       "refused"},
      {"direction pan -8", Direction(-8, 0), "4 -8 0",
       "19 param?camera.motion.pan.speed=100&camera.motion.tilt.speed=100&camera.motion.pan=-0.08&camera.motion.tilt=0.00",
       "19 param?camera.motion.pan.speed=100&camera.motion.tilt.speed=100&camera.motion.pan=s1278&camera.motion.tilt=s0",
       "refused"},
      {"direction tilt 8000", Direction(8000, 8000), "4 8000 8000",
       "19 param?camera.motion.pan.speed=100&camera.motion.tilt.speed=100&camera.motion.pan=80.00&camera.motion.tilt=80.00",
       "19 param?camera.motion.pan.speed=100&camera.motion.tilt.speed=100&camera.motion.pan=s278&camera.motion.tilt=s958",
       "refused"},
      {"lens zoom 0", Lens(0), "5 0 0", "20 param?camera.motion.zoom.speed=100&camera.motion.zoom=99.99",
       "20 param?camera.motion.zoom.speed=100&camera.motion.zoom=x8.00", "refused"},
      {"lens zoom 10000", Lens(10000), "5 10000 0", "20 param?camera.motion.zoom.speed=100&camera.motion.zoom=0.00",
       "20 param?camera.motion.zoom.speed=100&camera.motion.zoom=x0.25", "refused"},
      {"lens zoom 5000", Lens(5000), "5 5000 0", "20 param?camera.motion.zoom.speed=100&camera.motion.zoom=50.00",
       "20 param?camera.motion.zoom.speed=100&camera.motion.zoom=x4.00", "refused"},
      {"preset 3", Position(3), "6 3 0",
       "23 param?camera.motion.pan.speed=100&camera.motion.tilt.speed=100&camera.motion.zoom.speed=100"
       "&camera.motion.pan=123.45&camera.motion.tilt=1.00&camera.motion.zoom=99.99",
       "23 param?camera.motion.zoom.speed=100&camera.motion.zoom=x8.00 x=0 y=12", "refused"},
      {"preset 0", Position(0), "6 0 0",
       "23 param?camera.motion.tilt=-0.01&camera.motion.zoom=-0.01&camera.position(0).status=goto",
       "23 param?camera.motion.zoom.speed=100&camera.motion.zoom=x8.00 x=1278 y=0", "refused"},
      {"preset not stored", Position(9), "6 9 0", "refused", "refused", "refused"},
      {"wiper on", Switch("wiper", true), "8 0 0", "refused", "refused", "refused"},
      {"wiper off", Switch("wiper", false), "7 0 0", "refused", "refused", "refused"},
      {"defroster on", Switch("defroster", true), "10 0 0", "refused", "refused", "refused"},
      {"defroster off", Switch("defroster", false), "9 0 0", "refused", "refused", "refused"},
      {"light on", Switch("light", true), "12 0 0", "refused", "refused", "refused"},
      {"light off", Switch("light", false), "11 0 0", "refused", "refused", "refused"},
      {"auto pan stop", Function("non"), "13 0 0", "33 param?camera.motion.auto_pan.status=stop",
       "33 param?camera.motion.auto_pan.status=stop", "refused"},
      {"auto pan start", Function("pan"), "14 0 0", "34 param?camera.motion.auto_pan.status=start",
       "34 param?camera.motion.auto_pan.status=start", "refused"},
      {"auto mode unknown", Function("auto"), "refused", "refused", "refused", "refused"},
      {"alarm out 0", Function(std::nullopt, 0), "refused", "35 param?peripheral.output_pin.pin(1).status=make",
       "35 param?peripheral.output_pin.pin(1).status=make", "35 param?peripheral.output_pin.pin(1).status=make"},
      {"alarm out 1", Function(std::nullopt, 1), "refused", "36 param?peripheral.output_pin.pin(2).status=make",
       "36 param?peripheral.output_pin.pin(2).status=make", "36 param?peripheral.output_pin.pin(2).status=make"},
      {"alarm out 2", Function(std::nullopt, 2), "refused", "refused", "refused", "refused"},
      {"pan right", Trigger("pan", "right"), "15 6 0",
       "37 param?camera.motion.pan.mode=right&camera.motion.pan.speed=60",
       "37 param?camera.motion.pan.mode=right&camera.motion.pan.speed=60", "refused"},
      {"pan left", Trigger("pan", "left", 5), "16 6 0",
       "38 param?camera.motion.pan.mode=left&camera.motion.pan.speed=60",
       "38 param?camera.motion.pan.mode=left&camera.motion.pan.speed=60", "refused"},
      {"pan stop", Trigger("pan", "stop"), "17 0 0", "39 param?camera.motion.pan.status=stop",
       "39 param?camera.motion.pan.status=stop", "refused"},
      {"tilt up", Trigger("tilt", "up", 0), "18 3 0", "40 param?camera.motion.tilt.mode=up&camera.motion.tilt.speed=30",
       "40 param?camera.motion.tilt.mode=up&camera.motion.tilt.speed=30", "refused"},
      {"tilt down", Trigger("tilt", "down", 10), "19 10 0",
       "41 param?camera.motion.tilt.mode=down&camera.motion.tilt.speed=100",
       "41 param?camera.motion.tilt.mode=down&camera.motion.tilt.speed=100", "refused"},
      {"tilt stop", Trigger("tilt", "stop"), "20 0 0", "42 param?camera.motion.tilt.status=stop",
       "42 param?camera.motion.tilt.status=stop", "refused"},
      {"focus far", Trigger("focus", "far", 99), "21 10 0", "43 param?camera.focus.mode=far&camera.focus.speed=100",
       "43 param?camera.focus.mode=far&camera.focus.speed=100", "refused"},
      {"focus near", Trigger("focus", "near", -40), "22 0 0", "44 param?camera.focus.mode=near&camera.focus.speed=0",
       "44 param?camera.focus.mode=near&camera.focus.speed=0", "refused"},
      {"focus stop", Trigger("focus", "stop"), "23 0 0", "45 param?camera.focus.status=stop",
       "45 param?camera.focus.status=stop", "refused"},
      {"focus auto", Trigger("focus", "auto"), "24 0 0", "46 param?camera.focus=op_auto", "46 param?camera.focus=op_auto",
       "refused"},
      {"zoom tele", Trigger("zoom", "tele"), "25 4 0", "47 param?camera.motion.zoom.mode=in&camera.motion.zoom.speed=40",
       "47 param?camera.motion.zoom.mode=in&camera.motion.zoom.speed=40", "refused"},
      {"zoom wide", Trigger("zoom", "wide", 6), "26 5 0",
       "48 param?camera.motion.zoom.mode=out&camera.motion.zoom.speed=50",
       "48 param?camera.motion.zoom.mode=out&camera.motion.zoom.speed=50", "refused"},
      {"zoom stop", Trigger("zoom", "stop"), "27 0 0", "49 param?camera.motion.zoom.status=stop",
       "49 param?camera.motion.zoom.status=stop", "refused"},
      {"trigger without a move", Trigger("pan", "up"), "refused", "refused", "refused", "refused"},
      {"unknown command", Cmd("EXECUTE", "reboot"), "refused", "refused", "refused",
       "refused"},
  };
  // EXPECT lets the loop go on after a mismatch, so one run reports every wrong cell, named by row
  // and group.
  for (const Row& row : rows) {
    EXPECT_EQ(Sent("tuvo.com.kd-109", row.request), row.serial) << row.what << " (serial)";
    EXPECT_EQ(Sent("tuvo.com.kd-113", row.request), row.degree) << row.what << " (degree)";
    EXPECT_EQ(Sent("tuvo.com.kd-116", row.request), row.step) << row.what << " (step)";
    EXPECT_EQ(Sent("tuvo.com.kd-110", row.request), row.pin) << row.what << " (pin)";
  }
}

TEST(CameraRequestTest, ModelSpecificsWithinAGroup) {
  // The KD-115 counts tilt from its lowest position, in moves and presets alike.
  EXPECT_EQ(Sent("tuvo.com.kd-115", Direction(0, 100)),
            "19 param?camera.motion.pan.speed=100&camera.motion.tilt.speed=100&camera.motion.pan=0.00"
            "&camera.motion.tilt=31.00");
  // The offset must reach presets as well: the stored tilt of 100 becomes 3100 hundredths, so
  // 31.00. Pan and zoom are the same as on the KD-113.
  EXPECT_EQ(Sent("tuvo.com.kd-115", Position(3)),
            "23 param?camera.motion.pan.speed=100&camera.motion.tilt.speed=100&camera.motion.zoom.speed=100"
            "&camera.motion.pan=123.45&camera.motion.tilt=31.00&camera.motion.zoom=99.99");
  // The counter-check for the offset: the KD-114 gets the same kind of text, and its tilt of 100
  // stays 1.00.
  EXPECT_EQ(Sent("tuvo.com.kd-114", Direction(0, 100)),
            "19 param?camera.motion.pan.speed=100&camera.motion.tilt.speed=100&camera.motion.pan=0.00"
            "&camera.motion.tilt=1.00");
  EXPECT_EQ(Sent("tuvo.com.kd-117", Lens(0)), "20 param?camera.motion.zoom.speed=100&camera.motion.zoom=x8.00");
  EXPECT_EQ(Sent("tuvo.com.kd-111", Function(std::nullopt, 1)), "36 param?peripheral.output_pin.pin(2).status=make");
  EXPECT_EQ(Sent("tuvo.com.kd-112", Function("pan", 0)), "35 param?peripheral.output_pin.pin(1).status=make")
      << "the output-pin models ignore the auto mode";
  // The option adds a second setting to the text and leaves the code at 46.
  EXPECT_EQ(Sent("tuvo.com.kd-113", Trigger("focus", "auto"), true),
            "46 param?camera.focus=op_auto&camera.focus=easy_auto");
  // The first trigger in the fixed order decides; the others are ignored.
  CameraCommand both = Trigger("zoom", "tele");
  // Tilt is set after zoom here but wins all the same, so the order of assignment plays no part.
  // The 8 in the result is the tilt default, not the zoom's 4.
  both.tiltMove = "down";
  EXPECT_EQ(Sent("tuvo.com.kd-109", both), "19 8 0");
  // The first switch present decides.
  CameraCommand wiperAndLight = Switch("wiper", true);
  // On its own this would give 11, light off. It is a present value although it is false, so the
  // wiper wins by order and not because the light was missing.
  wiperAndLight.light = false;
  EXPECT_EQ(Sent("tuvo.com.kd-109", wiperAndLight), "8 0 0");
}

TEST(CameraRequestTest, ScaleConversionsAtTheirEdges) {
  EXPECT_EQ(Hundredths(12345), "123.45");
  // The part after the point needs two digits; without the padding 5 would read as 0.5.
  EXPECT_EQ(Hundredths(5), "0.05");
  // Plain integer division turns -1 / 100 into 0 and drops the sign, so values between -99 and -1
  // need the sign written separately.
  EXPECT_EQ(Hundredths(-1), "-0.01");
  EXPECT_EQ(Hundredths(-12345), "-123.45");
  // 100000 / 8 is far above 1278, so the difference would be negative and is held at 0, the lower
  // end.
  EXPECT_EQ(StepPan(100000), 0);
  EXPECT_EQ(StepPan(-8), 1278);
  // Any negative pan of 8 or more steps past the upper end at 1278, and even the smallest int must
  // stop there.
  EXPECT_EQ(StepPan(INT32_MIN), 1278);
  EXPECT_EQ(StepTilt(-100), 0);
  EXPECT_EQ(StepZoomFactor(0), 800);
  // The factor is in hundredths, so 25 is the x0.25 of the table. It never reaches 0 even at the
  // end of the zoom range.
  EXPECT_EQ(StepZoomFactor(10000), 25);
  EXPECT_EQ(StepZoomFactor(INT32_MIN), 800);
  // 0 is the exception to 10000 - zoom: it gives 9999, so that the text reads 99.99 and not
  // 100.00.
  EXPECT_EQ(DegreeZoom(0), 9999);
  EXPECT_EQ(DegreeZoom(10000), 0);
  // 10000 minus the smallest int does not fit in 32 bits, so the result stops at the largest int.
  EXPECT_EQ(DegreeZoom(INT32_MIN), INT32_MAX) << "no overflow";
  const TriggerSpeeds speeds;  // every default 7
  EXPECT_EQ(TriggerSpeed(speeds, 1, 5), 7) << "5 is the configured default";
  // 7 + (0 - 5) = 2, so a speed of 0 still moves the camera slowly.
  EXPECT_EQ(TriggerSpeed(speeds, 1, 0), 2);
  EXPECT_EQ(TriggerSpeed(speeds, 1, 10), 10) << "12 clamped";
  // 7 + INT32_MAX - 5 is beyond the int range. A sum that wrapped round would come out negative
  // and be held at 0, the opposite end.
  EXPECT_EQ(TriggerSpeed(speeds, 1, INT32_MAX), 10);
  EXPECT_EQ(TriggerSpeed(speeds, 1, INT32_MIN), 0);
}

}  // namespace
}  // namespace tuvo
