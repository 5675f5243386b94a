// The dispatcher's start conditions, busy rules and unit access, with a
// device that accepts connections and never answers.
#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "framework/testing/framework_fixture.h"
#include "platform/worker/tests/loopback_listener.h"
#include "services/device-family/device/com_brev_client_session_win.h"
#include "services/device-family/device/tests/device_kdsim_fixture.h"

namespace tuvo::test {
namespace {

// A loopback port that accepts connections (the kernel's backlog does) and
// never answers.
using SilentDevice = LoopbackListener;

// Kdsim is not started here, so sim_ stays null and HttpLines cannot be used in these tests. As a
// member of the derived class, device_ is destroyed before the base's wnd_, so the listener is
// already gone while the dispatcher ends its sessions.
class DispatcherTest : public DeviceKdsimTest {
 protected:
  void SetUp() override {
    DeviceKdsimTest::SetUp();
    wnd_ = std::make_unique<ComBrevClientWndWin>(&ctx_);
  }
  SilentDevice device_;
};

// Slots 0 and 1 are refused for their address alone; slot 2 has a usable one and carries the
// starts that succeed. A start that succeeds returns the slot for HTTP and the port for serial, so
// 2, 1 and 0 below are results, not error codes.
TEST_F(DispatcherTest, StartConditions) {
  wnd_->SetUnitInfo(0, 10, "0.0.0.0", device_.Port(), 0, 0, 0, 0, device_.Port(), device_.Port(), "admin", "pw");
  wnd_->SetUnitInfo(1, 11, "", device_.Port(), 0, 0, 0, 0, 0, 0, "admin", "pw");
  wnd_->SetUnitInfo(2, 12, "127.0.0.1", device_.Port(), 0, 0, 0, 0, device_.Port(), device_.Port(), "admin", "pw");
  EXPECT_EQ(wnd_->StartHttpCtrl(0, 10, "tuvo.com.kd-109"), -1) << "address 0.0.0.0";
  EXPECT_EQ(wnd_->StartHttpCtrl(1, 11, "tuvo.com.kd-109"), -1) << "empty address";
  EXPECT_EQ(wnd_->StartHttpCtrl(2, 99, "tuvo.com.kd-109"), -1) << "another id";
  EXPECT_EQ(wnd_->StartHttpCtrl(64, 12, "tuvo.com.kd-109"), -1) << "no such slot";
  EXPECT_EQ(wnd_->StartHttpCtrl(2, 12, "tuvo.com.kd-109"), 2);
  EXPECT_EQ(wnd_->StartHttpCtrl(2, 12, "tuvo.com.kd-109"), -1) << "a filled slot stays filled";
  EXPECT_EQ(wnd_->StartSerialCtrl(2, 12, 2, 1, "tuvo.com.kd-109"), -1) << "ports 0 and 1 only";
  // The fourth argument decides whether the port stays connected, and with it the first state: 1
  // gives state 2, 0 gives state 15.
  EXPECT_EQ(wnd_->StartSerialCtrl(2, 12, 1, 1, "tuvo.com.kd-109"), 1);
  EXPECT_EQ(wnd_->GetSerialState(12, 1), 2) << "a port that stays connected starts wanting a reservation";
  EXPECT_EQ(wnd_->StartSerialCtrl(2, 12, 0, 0, "tuvo.com.kd-109"), 0);
  EXPECT_EQ(wnd_->GetSerialState(12, 0), 15);
  EXPECT_EQ(wnd_->StartSearchCtrl(), -1) << "the probe record has no port yet";
  wnd_->SetSearchHttpPort(device_.Port());
  EXPECT_EQ(wnd_->StartSearchCtrl(), 0);
  EXPECT_EQ(wnd_->StartSearchCtrl(), -1);
  // Four sessions: HTTP, serial ports 1 and 0, and search. The refused starts left nothing in the
  // table.
  EXPECT_EQ(wnd_->CountSessions(), 4);
  // An unconfigured record has id -1, and slots 0 to 2 are filled, so the search ends at slot 3.
  EXPECT_EQ(wnd_->FindUnit(-1), 3) << "the first unconfigured record";
  EXPECT_TRUE(wnd_->SetUnitInfo(3, 13, "127.0.0.1", 80, 0, 0, 0, 0, 0, 0, std::string(200, 'u'), std::string(1024, 'p')))
      << "long credentials are kept whole";
  EXPECT_EQ(wnd_->GetUnit(3)->GetPassword().size(), 1024U);
  // One character over the 1024 that slot 3 just took. The refusal leaves the record without id
  // 14, as the lookup below shows.
  EXPECT_FALSE(wnd_->SetUnitInfo(4, 14, "127.0.0.1", 80, 0, 0, 0, 0, 0, 0, "admin", std::string(1025, 'p')));
  EXPECT_EQ(wnd_->FindUnit(14), -1) << "absurd credentials leave the unit unconfigured";
}

// The dispatcher's table finds a session by its own channel or port.
TEST_F(DispatcherTest, TableFindsSessionsByTheirOwnChannel) {
  using Kind = ComBrevClientWndWin::SessionKind;
  // The JPEG port is the sixth argument. The serial ports stay 0, as no serial session is started
  // here.
  wnd_->SetUnitInfo(0, 1, "127.0.0.1", device_.Port(), 0, device_.Port(), 0, 0, 0, 0, "admin", "pw");
  ASSERT_EQ(wnd_->StartJpegStream(0, 1, 2, 5, "qvga", "tuvo.com.kd-109"), 2);
  ComBrevClientSessionWin* picture = wnd_->GetSession(0, Kind::kJpeg, 2);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->GetChannel(), 2) << "found by channel 2";
  EXPECT_EQ(wnd_->GetSession(0, Kind::kJpeg, 0), nullptr);
  EXPECT_EQ(wnd_->GetSession(0, Kind::kJpeg, 4), nullptr);
  EXPECT_EQ(wnd_->GetSession(0, Kind::kSerial, 1), nullptr) << "a session on channel 2 is no serial port 1";
  auto unit = std::make_shared<ComBrevUnitInfo>();
  // This session is never launched; it shows the state before SetSessionInfo (channel -1) and that
  // port 0 or a null record is refused.
  ComBrevClientSessionWin none(&ctx_, "test.lookup");
  EXPECT_EQ(none.GetChannel(), -1);
  EXPECT_FALSE(none.SetSessionInfo(unit, "127.0.0.1", 0, 1, 0, "tuvo.com.kd-109")) << "port 0";
  EXPECT_FALSE(none.SetSessionInfo(nullptr, "127.0.0.1", 80, 1, 0, "tuvo.com.kd-109"));
}

// A session whose thread does not end until the test lets it, and then
// still writes to its unit record.
class StuckSession : public ComBrevClientSessionWin {
 public:
  StuckSession(DeviceServiceContext* context, std::shared_future<void> release)
      : ComBrevClientSessionWin(context, "test.stuck"), release_(std::move(release)) {}

 protected:
  // Runs on the session's thread and holds it there until the test sets the promise. wait() also
  // returns when the promise is destroyed unset, so a test that returns early does not leave the
  // thread blocked. The write to unit_ comes after the dispatcher is gone and needs the record to
  // be alive still.
  void ExitInstance() override {
    release_.wait();
    unit_->SetNotFound(1);
    ComBrevClientSessionWin::ExitInstance();
  }

 private:
  std::shared_future<void> release_;
};

// A dispatcher into whose table a test can put a session of its own.
class PlantingWnd : public ComBrevClientWndWin {
 public:
  using ComBrevClientWndWin::ComBrevClientWndWin;
  // Returns a further owner of the record. The tests use it as a temporary, so after the statement
  // just the table and the session hold the record.
  std::shared_ptr<ComBrevUnitInfo> Record(int32_t slot) { return units_[slot]; }
  // Goes through the dispatcher's own Launch, so the planted session is held and torn down like
  // one it started itself. Ownership passes to the dispatcher.
  bool Plant(int32_t slot, std::unique_ptr<ComBrevClientSessionWin> session) {
    return Launch(slot, SessionKind::kHttp, 0, std::move(session));
  }
};

// A session thread that outlives the teardown deadline keeps its unit
// record: the record goes with the session, once its thread has ended.
TEST_F(DispatcherTest, ASessionPastTheTeardownDeadlineKeepsItsUnitRecord) {
  std::promise<void> release;
  auto wnd = std::make_unique<PlantingWnd>(&ctx_);
  wnd->SetUnitInfo(0, 1, "127.0.0.1", device_.Port(), 0, 0, 0, 0, 0, 0, "admin", "pw");
  auto stuck = std::make_unique<StuckSession>(&ctx_, release.get_future().share());
  // The session needs its record before it is launched, since its thread uses unit_.
  ASSERT_TRUE(stuck->SetSessionInfo(wnd->Record(0), "127.0.0.1", device_.Port(), 1, -1, "tuvo.com.kd-109"));
  ASSERT_TRUE(wnd->Plant(0, std::move(stuck)));
  // A weak pointer, because a shared one would itself keep the record alive and the check after
  // the reset would prove nothing.
  const std::weak_ptr<ComBrevUnitInfo> record = wnd->Record(0);
  // With a deadline of 0 the reset below does not wait for the stuck thread.
  wnd->SetTeardownMs(0);
  // Must exist before the reset, as the report is logged during the teardown.
  CapturedLog log;
  wnd.reset();
  EXPECT_FALSE(record.expired()) << "the running session still holds its record";
  bool reported = false;
  // The two texts are joined before the search, so the phrase is found in either of them.
  for (const CapturedRecord& r : log.File().Records()) {
    reported = reported || (r.firstText + r.secondText).find("did not end in time") != std::string::npos;
  }
  EXPECT_TRUE(reported);
  release.set_value();
  // Waiting here also keeps ctx_, which the session was given, alive until the session has let go
  // of its record.
  EXPECT_TRUE(WaitUntil([&] { return record.expired(); })) << "the record goes with the ended session";
}

// No record has id 5 at first. The send, reserve, connect and reset calls then answer -1, as does
// GetSerialState, while the other three getters answer 0, the same as an idle unit.
TEST_F(DispatcherTest, UnknownUnitsAndMissingSessions) {
  EXPECT_EQ(wnd_->SendHttpRequest(5, "param?system.model", 1, ""), -1);
  EXPECT_EQ(wnd_->SendCameraRequest(5, 0, "param?camera.motion.pan", 16, 0, 0), -1);
  EXPECT_EQ(wnd_->SendSearchRequest("param?system.model", "127.0.0.1", "u", "p", 3, 0), -1);
  EXPECT_EQ(wnd_->ReserveSerial(5, 0), -1);
  EXPECT_EQ(wnd_->ConnectSerial(5, 0), -1);
  EXPECT_EQ(wnd_->ResetJpegStream(5, 0, 1, 0), -1);
  EXPECT_EQ(wnd_->GetSerialState(5, 0), -1);
  EXPECT_EQ(wnd_->GetG711InState(5, 0), 0);
  EXPECT_EQ(wnd_->GetNotFound(5), 0);
  EXPECT_EQ(wnd_->GetStreamHold(5), 0);
  // Now the unit is known but has no session, so the send still fails, for a different reason.
  wnd_->SetUnitInfo(0, 5, "127.0.0.1", device_.Port(), 0, 0, 0, 0, 0, 0, "admin", "pw");
  EXPECT_EQ(wnd_->SendHttpRequest(5, "param?system.model", 1, ""), -1) << "no HTTP session";
  uint8_t audio[512] = {};
  EXPECT_EQ(wnd_->SendG711In(5, 11, 1, audio), -1) << "not connected";
  EXPECT_EQ(wnd_->GetUnit(0)->GetG711InCount(), 1) << "the block waits all the same";
}

// A request the device never answers keeps the unit busy until it is
// cancelled with code 0; the cancel closes the connection.
TEST_F(DispatcherTest, PendingRequestIsBusyUntilCancelled) {
  wnd_->SetUnitInfo(0, 7, "127.0.0.1", device_.Port(), 0, 0, 0, 0, 0, 0, "admin", "pw");
  ASSERT_EQ(wnd_->StartHttpCtrl(0, 7, "tuvo.com.kd-109"), 0);
  EXPECT_EQ(wnd_->SendHttpRequest(7, "param?system.software.revision", 2, ""), 0);
  // The device stays silent, so code 2 is still pending and the answer is 1. Camera requests share
  // this mark with plain HTTP requests, hence the same answer below.
  EXPECT_EQ(wnd_->SendHttpRequest(7, "param?system.status", 3, ""), 1);
  EXPECT_EQ(wnd_->SendCameraRequest(7, 0, "param?camera.motion.pan", 16, 0, 0), 1);
  EXPECT_EQ(wnd_->SendHttpRequest(7, "", 0, ""), 0) << "a cancel is never busy";
  // Read without waiting: the cancel has reset the code by the time the call returns.
  EXPECT_EQ(wnd_->GetUnit(0)->GetRequestCode(), 0);
  EXPECT_EQ(wnd_->SendHttpRequest(7, "param?system.status", 3, ""), 0);
}

// Callers racing for one unit: the hand-over admits one at a time, so
// exactly one request is posted and every other caller hears "busy".
TEST_F(DispatcherTest, RacingRequestsPostExactlyOne) {
  // The silent device keeps the winner's request pending for the whole race. With a device that
  // answers, the unit could become free again and a second caller could succeed.
  wnd_->SetUnitInfo(0, 7, "127.0.0.1", device_.Port(), 0, 0, 0, 0, 0, 0, "admin", "pw");
  ASSERT_EQ(wnd_->StartHttpCtrl(0, 7, "tuvo.com.kd-109"), 0);
  std::atomic<int> posted{0};
  std::atomic<int> busy{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < 6; ++i) {
    // i is captured by value because the loop changes it while the threads run. Even callers send
    // a plain request and odd ones a camera request, three of each, so both paths compete for the
    // same mark.
    callers.emplace_back([&, i] {
      const int32_t answer = i % 2 == 0 ? wnd_->SendHttpRequest(7, "param?system.status", 3, "")
                                        : wnd_->SendCameraRequest(7, 0, "param?camera.motion.pan", 16, 0, 0);
      (answer == 0 ? posted : busy)++;
    });
  }
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(posted.load(), 1);
  EXPECT_EQ(busy.load(), 5);
}

// The device closes while a search or copy is pending: its object gets the
// failed answer and the unit takes requests again.
TEST_F(DispatcherTest, CloseDuringFindOrCopyAnswersFailed) {
  ClosingDevice device;
  wnd_->SetUnitInfo(0, 7, "127.0.0.1", device.Port(), 0, 0, 0, 0, 0, 0, "admin", "pw");
  ASSERT_EQ(wnd_->StartHttpCtrl(0, 7, "tuvo.com.kd-109"), 0);
  const struct {
    int code;
    const char* name;
  } cases[] = {{7, "find"}, {8, "copy"}, {9, "copyToDisc"}};
  // One session serves all three cases, so it must also accept a new request after each close by
  // the device.
  for (const auto& c : cases) {
    ASSERT_EQ(wnd_->SendHttpRequest(7, "find?input=1", c.code, ""), 0);
    const Received r = ctx_.Next();
    EXPECT_EQ(r.node, "tuvo.com.kd-109[0]/unit[7]");
    EXPECT_EQ(r.Get("/command"), "ERROR.SET");
    EXPECT_EQ(r.Get("/param/name"), c.name);
    // The next case expects its send to return 0; without this wait it could still hear "busy".
    EXPECT_TRUE(WaitUntil([&] { return wnd_->GetUnit(0)->GetRequestCode() == 0; }));
  }
}

// Replies the session cannot take are dropped without an answer and the
// unit is free again.
TEST_F(DispatcherTest, OversizedOrForeignRepliesAreDropped) {
  // In turn: a length far beyond the body that is sent, a protocol other than HTTP, and a length
  // that is not a number. The device keeps the connection open after a reply, so it is the session
  // that has to give the request up.
  for (const char* reply : {"HTTP/1.1 200 OK\r\nContent-Length: 2000000\r\n\r\nsystem.software.revision=",
                            "SSP/1.0 200 OK\r\n\r\n", "HTTP/1.1 200 OK\r\nContent-Length: 5x\r\n\r\n12345"}) {
    SCOPED_TRACE(reply);
    ClosingDevice device(reply);
    wnd_ = std::make_unique<ComBrevClientWndWin>(&ctx_);
    wnd_->SetUnitInfo(0, 7, "127.0.0.1", device.Port(), 0, 0, 0, 0, 0, 0, "admin", "pw");
    ASSERT_EQ(wnd_->StartHttpCtrl(0, 7, "tuvo.com.kd-109"), 0);
    ASSERT_EQ(wnd_->SendHttpRequest(7, "param?system.software.revision", 2, ""), 0);
    EXPECT_TRUE(WaitUntil([&] { return wnd_->GetUnit(0)->GetRequestCode() == 0; }));
    // Ending the dispatcher before counting gives its session no chance to deliver a late message
    // after the check. It also ends before the device of this round does.
    wnd_.reset();
    EXPECT_EQ(ctx_.Count(), 0U);
  }
}

// A reservation answered with the "..._response" header and no body moves
// the channel by the reply's own status.
TEST_F(DispatcherTest, ReservationAnswerWithoutBody) {
  ScriptedDevice device([](const std::string& head) -> std::string {
    if (head.find("GET /api/receive?") == 0) {
      // Echoes the request path after "GET /api/", which is 9 characters long, up to the next
      // space: "GET /api/receive?x HTTP/1.1" gives "receive?x".
      return "HTTP/1.1 200 OK\r\ncontent-length: 0\r\nX-KD109_Response: " + head.substr(9, head.find(' ', 9) - 9) +
             "\r\n\r\n";
    }
    // The length matches the body: "system.model=" is 13 characters and "KD-109" is 6, so 19.
    return "HTTP/1.1 200 OK\r\nContent-Length: 19\r\n\r\nsystem.model=KD-109";
  });
  wnd_->SetUnitInfo(0, 7, "127.0.0.1", device.Port(), 0, 0, 0, 0, 0, 0, "admin", "pw");
  ASSERT_EQ(wnd_->StartHttpCtrl(0, 7, "tuvo.com.kd-109"), 0);
  ASSERT_EQ(wnd_->SendHttpRequest(7, "param?system.model", 1, ""), 0);
  ASSERT_TRUE(WaitUntil([&] { return wnd_->GetUnit(0)->GetRequestCode() == 0; }));  // connected now
  // State 2 is the one that wants a reservation; the device's 200 moves it to 6.
  wnd_->SetG711InState(7, 0, 2);
  ASSERT_EQ(wnd_->ReserveG711In(7, 0), 0);
  EXPECT_TRUE(WaitUntil([&] { return wnd_->GetG711InState(7, 0) == 6; }));
  // No serial session was started and the serial ports are 0: this reservation too travels over
  // the HTTP session.
  wnd_->SetSerialState(7, 1, 2);
  ASSERT_EQ(wnd_->ReserveSerial(7, 1), 0);
  EXPECT_TRUE(WaitUntil([&] { return wnd_->GetSerialState(7, 1) == 6; }));
}

TEST_F(DispatcherTest, SerialBusyRule) {
  wnd_->SetUnitInfo(0, 3, "127.0.0.1", device_.Port(), 0, 0, 0, 0, device_.Port(), device_.Port(), "admin", "pw");
  ASSERT_EQ(wnd_->StartSerialCtrl(0, 3, 0, 0, "tuvo.com.kd-109"), 0);
  EXPECT_EQ(wnd_->SendSerial(3, 0, 1, 0, 0), -1) << "not connected";
  // Sets by hand the state a granted reservation leads to, so that ConnectSerial can go on from
  // it. State 9 is connected.
  wnd_->SetSerialState(3, 0, 6);
  ASSERT_EQ(wnd_->ConnectSerial(3, 0), 0);
  ASSERT_TRUE(WaitUntil([&] { return wnd_->GetSerialState(3, 0) == 9; }));
  EXPECT_EQ(wnd_->SendSerial(3, 0, 1, 0, 0), 0);
  EXPECT_EQ(wnd_->SendSerial(3, 0, 2, 0, 0), 1) << "busy while the camera has not answered";
  // Unlike the HTTP cancel, which returns 0, clearing a serial port returns -1.
  EXPECT_EQ(wnd_->SendSerial(3, 0, 0, 0, 0), -1) << "code 0 clears the pending mark";
  EXPECT_EQ(wnd_->GetUnit(0)->GetSerialPending(0), 0);
}

// A camera that never answers: the request is answered as failed after the
// reply time-out and the port takes the next request.
TEST_F(DispatcherTest, SilentCameraTimesOut) {
  ClockOverride restore;
  wnd_->SetUnitInfo(0, 3, "127.0.0.1", device_.Port(), 0, 0, 0, 0, device_.Port(), device_.Port(), "admin", "pw");
  // The key is "unit:port", the unit's id and not its slot.
  ctx_.serialTypes["3:0"] = "KP-205";
  ASSERT_EQ(wnd_->StartSerialCtrl(0, 3, 0, 0, "tuvo.com.kd-109"), 0);
  wnd_->SetSerialState(3, 0, 6);
  ASSERT_EQ(wnd_->ConnectSerial(3, 0), 0);
  ASSERT_TRUE(WaitUntil([&] { return wnd_->GetSerialState(3, 0) == 9; }));
  // Raised after the port is connected, so connecting runs at normal speed. At this scale 2 s last
  // about 20 ms.
  Clock::SetScale(100);  // the 2 s time-out passes in moments
  // One code for each kind of failed answer: 1 is a get, 4 a set and 15 an execute.
  for (int code : {1, 4, 15}) {
    ASSERT_EQ(wnd_->SendSerial(3, 0, code, 100, 100), 0) << code;
    const Received r = ctx_.Next();
    EXPECT_EQ(r.Get("/command"), code == 1 ? "ERROR.GET" : code == 4 ? "ERROR.SET" : "ERROR.EXECUTE");
    EXPECT_EQ(r.node, "tuvo.com.kd-109[0]/unit[3]/ch[0]");
    EXPECT_TRUE(WaitUntil([&] { return wnd_->GetUnit(0)->GetSerialPending(0) == 0; })) << "the port is free again";
    EXPECT_EQ(wnd_->GetSerialState(3, 0), 9) << "and stays connected";
  }
}

}  // namespace
}  // namespace tuvo::test
