// control.camera of the KD-103 build: the output-pin request it sends, the
// answers it gives at once, one request waiting at a time, and the unit's
// time-out (clamped) ending the wait with ERROR.SET to every session.
#include "services/com-kd103/com_brev_service_object_camera_ctrl.h"

#include <gtest/gtest.h>

#include "services/device-family/control/tests/control_test_support.h"

namespace tuvo::kd103 {
namespace {

using Lines = std::vector<std::string>;
using test::Field;
using test::Request;

class Kd103CameraCtrlTest : public test::ControlObjectTest {
 protected:
  std::unique_ptr<ComBrevServiceObjectCameraCtrl> Make(int32_t timeout) {
    UtilValues& c = Config("tuvo.com.kd-103");
    c.PutValue("/unitList/unit[0]/id", test::Long(4));
    c.PutValue("/unitList/unit[0]/timeout", test::Long(timeout));
    c.PutValue("/unitList/unit[0]/jpegChList/ch[0]/id", test::Long(0));
    auto object = test::Made<ComBrevServiceObjectCameraCtrl>(c.GetId("/unitList/unit[0]/jpegChList/ch[0]"), Env());
    object->SetValue(BaseString("serviceName"), test::Text("tuvo.com.kd-103"));
    object->SetValue(BaseString("node"), test::Text("tuvo.com.kd-103[0]/unit[4]/ch[0]"));
    EXPECT_TRUE(object->Start());
    object->AddSession(1, a_, BaseString("control.camera"));
    object->AddSession(2, b_, BaseString("control.camera"));
    return object;
  }
  std::string Send(ComBrevServiceObjectCameraCtrl& o, TuvoMessage request) {
    const int32_t result = o.Recv(request, 0);
    if (result == kMessageNoReply) return "2 -";
    return std::to_string(result) + " " + Field(request, "/command") + " " + Field(request, "/param/name");
  }
  TuvoMessage Pin(const std::string& alarmOut) {
    return Request("SET", {{"/param/name", "function"}, {"/param/alarmOut", alarmOut}});
  }

  test::RecordingSession a_;
  test::RecordingSession b_;
};

TEST_F(Kd103CameraCtrlTest, PinRequestsAndWhatIsRefusedAtOnce) {
  auto o = Make(5000);
  EXPECT_EQ(Send(*o, Pin("1")), "2 -");
  EXPECT_EQ(device_->Take(), Lines{"camera 4 0 36 param?peripheral.output_pin.pin(2).status=make"});
  EXPECT_EQ(o->GetPendingName(), "function");
  // A second request while the first waits: refused, the first keeps waiting.
  EXPECT_EQ(Send(*o, Pin("0")), "1 ERROR.SET function");
  EXPECT_TRUE(device_->Take().empty());
  // The device's answer ends the wait and reaches every session.
  TuvoMessage answer = test::Answer("OK.SET", "function", "control.camera");
  o->Message(answer, 0);
  EXPECT_EQ(a_.Take(), Lines{"OK.SET function"});
  EXPECT_EQ(b_.Take(), Lines{"OK.SET function"});
  EXPECT_EQ(o->GetPendingName(), "");
  EXPECT_EQ(Send(*o, Pin("0")), "2 -");
  EXPECT_EQ(device_->Take(), Lines{"camera 4 0 35 param?peripheral.output_pin.pin(1).status=make"});
}

TEST_F(Kd103CameraCtrlTest, RequestsItDoesNotServe) {
  auto o = Make(5000);
  const std::pair<TuvoMessage, const char*> cases[] = {
      {Pin("2"), "1 ERROR.SET function"},
      {Pin("-1"), "1 ERROR.SET function"},
      {Request("SET", {{"/param/name", "function"}}), "1 ERROR.SET function"},  // no alarmOut: -1
      {Request("SET", {{"/param/name", "direction"}, {"/param/pan", "1"}}), "1 ERROR.SET direction"},
      {Request("GET", {{"/param/name", "function"}}), "1 ERROR.GET function"},
      {Request("START"), "1 OK.START <none>"},
      {Request("STOP"), "1 OK.STOP <none>"},
  };
  for (const auto& [request, answer] : cases) EXPECT_EQ(Send(*o, request), answer);
  TuvoMessage execute = Request("EXECUTE", {{"/param/command", "trigger"}});
  o->Recv(execute, 0);
  EXPECT_EQ(Field(execute, "/command") + " " + Field(execute, "/param/command"), "ERROR.EXECUTE trigger");
  EXPECT_TRUE(device_->Take().empty());
  // A busy unit or one without HTTP session: refused at once.
  for (const int32_t result : {1, -1}) {
    device_->Answer({result});
    EXPECT_EQ(Send(*o, Pin("0")), "1 ERROR.SET function");
    EXPECT_EQ(o->GetPendingName(), "");
  }
}

TEST_F(Kd103CameraCtrlTest, TheUnitsTimeoutEndsTheWait) {
  struct Case {
    int32_t configured;
    uint32_t waits;
  };
  // A unit without a time-out (0) still answers its clients, after 30 s.
  for (const Case c : {Case{3000, 5000}, Case{60000, 30000}, Case{12000, 12000}, Case{0, 30000}}) {
    auto o = Make(c.configured);
    EXPECT_EQ(o->GetTimeoutMs(), c.waits);
    EXPECT_EQ(Send(*o, Pin("0")), "2 -");
    device_->Take();
    for (uint32_t t = 0; t < c.waits; t += 100) o->ThreadCall(0);  // up to the time-out itself
    EXPECT_TRUE(a_.Take().empty()) << c.configured;
    o->ThreadCall(0);
    EXPECT_EQ(a_.Take(), Lines{"ERROR.SET function"}) << c.configured;
    EXPECT_EQ(b_.Take(), Lines{"ERROR.SET function"});
    // The unit's request is cleared (code 0), so the next one may go.
    EXPECT_EQ(device_->Take(), Lines{"camera 4 0 0 "});
    EXPECT_EQ(o->GetPendingName(), "");
  }
}

}  // namespace
}  // namespace tuvo::kd103
