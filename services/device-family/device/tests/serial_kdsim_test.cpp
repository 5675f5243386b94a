// The serial sessions of all seven protocol variants against kdsim's
// cameras: reservation, connection, the frames on the wire, the answers,
// the three-step position recall and replies written in pieces.
#include "services/device-family/device/tests/device_kdsim_fixture.h"

namespace tuvo::test {
namespace {

// One row for each serial port the tests open: where it is, the exact bytes a move to pan 9000 and
// tilt 3000 must put on the wire, and what the camera and the pan query give afterwards. Units and
// ports count from 0 here, while kdsim's texts count ports from 1.
struct PortCase {
  int unit;
  int port;
  const char* model;
  const char* panFrame;   // pan 9000
  const char* tiltFrame;  // tilt 3000
  int devicePan;          // what the camera holds afterwards
  int panBack;            // the pan query's answer
};
// The low digit of a frame's first byte counts the bytes after it, and values travel seven bits to
// a byte, high part first. For KP-201, 0E 08 is 14 * 128 + 8 = 1800, which the pan query turns
// back into 9000. KP-205 takes the pan unscaled: 46 28 is 70 * 128 + 40 = 9000.
const PortCase kPorts[] = {
    {0, 0, "KP-201", "84 43 04 0E 08", "84 43 05 07 68", 1800, 9000},
    {0, 1, "KP-202", "84 43 04 0C 40", "84 43 05 08 2A", 1600, 9000},
    {1, 0, "KP-203", "84 43 04 05 50", "84 43 05 01 70", 720, 9000},
    {1, 1, "KP-204", "84 43 04 0C 40", "84 43 05 08 2A", 1600, 9000},
    {2, 0, "KP-207", "84 43 04 0C 40", "84 43 05 08 2A", 1600, 9000},
    {2, 1, "KP-205", "84 43 04 46 28", "84 43 05 1F 20", 9000, 9000},
    {3, 0, "KR-301", "83 43 04 00", "83 43 05 00", 0, 0},
};

class SerialTest : public DeviceKdsimTest {
 protected:
  void SetUp() override {
    DeviceKdsimTest::SetUp();
    // Keys are "unit:port" with the port from 0, so "2:1" must name the same model as serial2 of
    // the third unit below.
    for (const PortCase& p : kPorts) ctx_.serialTypes[std::to_string(p.unit) + ":" + std::to_string(p.port)] = p.model;
    ctx_.positions["tuvo.com.kd-109[0]/unit[2]/ch[1]"] = {1, {{5, {"Gate", 18000, 2000, 3000}}}};
    StartUnits({"model=KD-109 user=admin pass=pw serial1=KP-201 serial2=KP-202",
                "model=KD-109 user=admin pass=pw serial1=KP-203 serial2=KP-204",
                "model=KD-109 user=admin pass=pw serial1=KP-207 serial2=KP-205",
                "model=KD-109 user=admin pass=pw serial1=KR-301 serial2=none"});
  }
  // Reserves and connects a port.
  void Open(int unit, int port) {
    // Two rows may share a unit, so its HTTP session is started once. The model query's answer is
    // skipped here to keep it out of the next Send, but it still counts in ctx_.Count().
    if (!wnd_->GetSession(unit, ComBrevClientWndWin::SessionKind::kHttp)) {
      ASSERT_EQ(wnd_->StartHttpCtrl(unit, unit, "tuvo.com.kd-109"), unit);
      RequestAndSkipAnswer(unit, "param?system.model", 1);
    }
    ASSERT_EQ(wnd_->StartSerialCtrl(unit, unit, port, 0, "tuvo.com.kd-109"), port);
    ASSERT_EQ(wnd_->ReserveSerial(unit, port), 0);
    // The connection is asked for only after the reservation is granted (state 6), and Open ends
    // only when data may be sent (state 9).
    ASSERT_TRUE(WaitUntil([&] { return wnd_->GetSerialState(unit, port) == 6; }));
    ASSERT_EQ(wnd_->ConnectSerial(unit, port), 0);
    ASSERT_TRUE(WaitUntil([&] { return wnd_->GetSerialState(unit, port) == 9; }));
  }
  // Takes the answer, then waits until the port has no pending request, so that the next call
  // starts with nothing outstanding.
  Received Send(int unit, int port, int code, int64_t w, int64_t l = 0) {
    EXPECT_EQ(wnd_->SendSerial(unit, port, code, w, l), 0) << code;
    Received r = ctx_.Next();
    EXPECT_TRUE(WaitUntil([&] { return wnd_->GetUnit(unit)->GetSerialPending(port) == 0; }));
    return r;
  }
  // Nothing here clears the traffic, so the result holds every frame to the port so far; compare
  // it before sending more. The space that ends the prefix keeps channel 1 from matching 10.
  std::vector<std::string> Frames(int unit, int port) {
    std::vector<std::string> out;
    const std::string prefix = "serial " + std::to_string(unit) + " " + std::to_string(port + 1) + " ";
    for (const auto& l : sim_->Traffic())
      if (l.rfind(prefix, 0) == 0) out.push_back(l.substr(prefix.size()));
    return out;
  }
  std::string StateValue(int unit, const std::string& key) {
    const std::string state = sim_->Command("state " + std::to_string(unit));
    const auto at = state.find(" " + key + "=");
    if (at == std::string::npos) return "<none>";
    // The 2 skips the leading space and the equals sign: for "serial1.pan" the value starts 13
    // characters after the match. A value at the end of the text has no space after it, and substr
    // then takes the rest.
    const auto start = at + key.size() + 2;
    return state.substr(start, state.find(' ', start) - start);
  }
};

TEST_F(SerialTest, EveryVariantMovesTheCameraAndReadsItBack) {
  for (const PortCase& p : kPorts) {
    SCOPED_TRACE(p.model);
    Open(p.unit, p.port);
    Received r = Send(p.unit, p.port, 4, 9000, 3000);
    EXPECT_EQ(r.node, "tuvo.com.kd-109[0]/unit[" + std::to_string(p.unit) + "]/ch[" + std::to_string(p.port) + "]");
    EXPECT_EQ(r.Get("/command"), "OK.SET");
    EXPECT_EQ(r.Get("/param/name"), "direction");
    // One request makes two frames, pan before tilt, and yet gives a single answer.
    EXPECT_EQ(Frames(p.unit, p.port), (std::vector<std::string>{p.panFrame, p.tiltFrame}));
    const std::string serial = "serial" + std::to_string(p.port + 1);
    EXPECT_EQ(StateValue(p.unit, serial + ".pan"), std::to_string(p.devicePan));
    r = Send(p.unit, p.port, 1, 0);
    EXPECT_EQ(r.Get("/command"), "OK.GET");
    EXPECT_EQ(r.Get("/param/name"), "direction.pan");
    EXPECT_EQ(r.Get("/param/pan"), std::to_string(p.panBack));
    r = Send(p.unit, p.port, 5, 10000);
    EXPECT_EQ(r.Get("/command"), "OK.SET");
    EXPECT_EQ(r.Get("/param/name"), "lens");
    EXPECT_EQ(Send(p.unit, p.port, 3, 0).Get("/param/name"), "lens.zoom");
    r = Send(p.unit, p.port, 8, 0);
    EXPECT_EQ(r.Get("/command"), "OK.SET");
    EXPECT_EQ(r.Get("/param/name"), "function");
    EXPECT_EQ(StateValue(p.unit, serial + ".wiper"), "1");
    EXPECT_EQ(Send(p.unit, p.port, 15, 5).Get("/command"), "OK.EXECUTE");
    EXPECT_EQ(Send(p.unit, p.port, 17, 0).Get("/param/name"), "trigger");
  }
}

TEST_F(SerialTest, StoredPositionIsRecalledInThreeSteps) {
  Open(2, 1);
  EXPECT_EQ(Send(2, 1, 6, 9).Get("/command"), "ERROR.SET") << "an unknown position ends at once";
  EXPECT_TRUE(Frames(2, 1).empty());
  const Received r = Send(2, 1, 6, 5);
  EXPECT_EQ(r.Get("/command"), "OK.SET");
  EXPECT_EQ(r.Get("/param/name"), "position");
  EXPECT_EQ(ctx_.Count(), 3U) << "one answer after the third reply (and the model query's)";
  const auto frames = Frames(2, 1);
  ASSERT_EQ(frames.size(), 3U);
  // Three groups of seven bits are needed above 16383: 1 * 16384 + 12 * 128 + 80 = 18000.
  EXPECT_EQ(frames[0], "85 43 04 01 0C 50");  // pan 18000
  EXPECT_EQ(frames[1], "84 43 05 17 38");     // tilt 2000 + 1000
  EXPECT_EQ(frames[2], "84 43 02 0F 38");     // zoom 3000
  EXPECT_EQ(StateValue(2, "serial2.pan"), "18000");
  EXPECT_EQ(wnd_->GetUnit(2)->GetPositionName(1), "Gate");
  Send(2, 1, 15, 3);
  EXPECT_EQ(wnd_->GetUnit(2)->GetPositionName(1), "") << "a move leaves the position";
}

TEST_F(SerialTest, RepliesInPiecesAreReassembled) {
  Open(2, 1);
  Send(2, 1, 4, 12345, 500);
  // Splitting starts only after the move. Pan and tilt queries then alternate with different
  // values, so a piece left over from one reply would show up in the next answer.
  sim_->Command("fault 2 split");
  for (int i = 0; i < 3; ++i) {
    const Received r = Send(2, 1, 1, 0);
    EXPECT_EQ(r.Get("/command"), "OK.GET");
    EXPECT_EQ(r.Get("/param/pan"), "12345");
    EXPECT_EQ(Send(2, 1, 2, 0).Get("/param/tilt"), "500");
  }
  EXPECT_EQ(ctx_.Count(), 8U) << "no stray answers from the pieces (the model query's is the eighth)";
}

// The device ends the pass-through (another address took the port): the
// port reads lost and takes no requests until it is connected again.
TEST_F(SerialTest, ALostConnectionFreesThePort) {
  Open(0, 0);
  sim_->Command("hold 0 serial1 198.18.0.9");
  ASSERT_TRUE(WaitUntil([&] { return wnd_->GetSerialState(0, 0) == 8; }));
  EXPECT_EQ(wnd_->GetUnit(0)->GetSerialPending(0), 0);
  EXPECT_EQ(wnd_->SendSerial(0, 0, 1, 0, 0), -1);
}

}  // namespace
}  // namespace tuvo::test
