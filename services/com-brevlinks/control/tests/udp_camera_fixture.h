#pragma once
// The fixture of the camera control and alarm server tests: kdsim's UDP
// cameras of every model, the service's configuration files pointing at
// them (and the camera registry's presets), the service root started on
// them, and requests sent straight to the objects as the server sessions
// hand them over.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/base/object/util_factory.h"
#include "services/com-brevlinks/control/com_brev_service_object_udp_camera_ctrl.h"
#include "services/com-brevlinks/control/com_brevlinks_service_object_alarm_server.h"
#include "services/com-brevlinks/service/com_brevlinks_service.h"
#include "services/com-brevlinks/stream/tests/brevlinks_test_support.h"
#include "framework/testing/wait_until.h"
#include "services/device-family/core/tests/manager_fixture.h"

namespace tuvo::test {

// One camera: kdsim's unit line and where the service finds it.
struct CameraSetup {
  int id;                 // kdsim unit id and the configuration's unit id
  const char* service;    // "tuvo.com.kd-107"
  const char* model;      // "KD-107"
  const char* address;    // 127.0.0.x
  std::string extra = "";  // more kdsim words ("serial1=KP-204", "udp_delay=200")
  std::string serialType = "";  // KD-101: the camera on serial channel 0
  int port = 0;  // a camera the test answers itself: its UDP port (kdsim's unit stays unused)
  int channels = 2;  // 1: a unit of one channel, so one camera control object talks to the camera
};

inline std::string NodeOf(const CameraSetup& c, int channel = 0) {
  return std::string(c.service) + "[0]/unit[" + std::to_string(c.id) + "]/ch[" + std::to_string(channel) + "]";
}

// A request message as a control session hands it to an object.
inline TuvoMessage CameraRequest(int32_t session, const std::string& command,
                                 const std::vector<std::pair<std::string, std::string>>& params,
                                 const char* interfaceName = "control.camera") {
  TuvoMessage m(0, 0, kMakeShared);
  UtilValues v = m.GetValues();
  UtilTypedValue number(0, 0, kMakeOwning);
  number.SetLong(session);
  v.PutValue(PathText("/header/session"), number);
  if (!command.empty()) v.PutValue(PathText("/command"), UtilTypedValue(command.c_str(), 0, kMakeOwning));
  v.PutValue(PathText("/interface"), UtilTypedValue(interfaceName, 0, kMakeOwning));
  for (const auto& [key, value] : params) {
    v.PutValue(PathText(("/param/" + key).c_str()), UtilTypedValue(value.c_str(), 0, kMakeOwning));
  }
  return m;
}

// What a reply says.
struct Answer {
  int32_t result = 0;
  std::string command, name, cause, paramCommand;
  std::optional<int32_t> pan, tilt, zoom;
};

inline Answer ReadAnswer(TuvoMessage& m, int32_t result) {
  UtilValues v = m.GetValues();
  Answer a;
  a.result = result;
  a.command = TextValue(v, "/command").value_or("");
  a.name = TextValue(v, "/param/name").value_or("");
  a.cause = TextValue(v, "/param/cause").value_or("");
  a.paramCommand = TextValue(v, "/param/command").value_or("");
  a.pan = LongValue(v, "/param/pan");
  a.tilt = LongValue(v, "/param/tilt");
  a.zoom = LongValue(v, "/param/zoom");
  return a;
}

class UdpCameraTest : public Kd109ManagerTest {
 protected:
  UdpCameraTest() {
    managerEntry_.reset();  // the root registers its own
    prototypes_.clear();
    Clock::Reset();
    liveAtStart_ = LiveObjects();
  }
  // A fixture that ends the service itself calls StopService.
  ~UdpCameraTest() override {
    StopService();
    EXPECT_TRUE(WaitUntil([&] { return LiveObjects() == liveAtStart_; }))
        << LiveObjects() - liveAtStart_ << " service objects outlived the service";
    sim_.reset();
    Clock::Reset();
  }

  // The handles the test took on the service's objects go first: the
  // root's end unregisters the prototypes, and an object whose last handle
  // goes after that is never destroyed, its worker and socket thread running
  // on into the process's exit.
  void StopService() {
    camera_.Reset();
    alarms_.Reset();
    root_.reset();
  }
  // Objects the service made and nobody has released yet.
  static int32_t LiveObjects() { return UtilObjectFactory<TuvoServiceObject>::Instance()->Count(0, false); }

  // kdsim with these cameras, the configuration of their names (alarm port
  // `alarmPort`: 0 lets the kernel give one), presets for the first camera,
  // and the root started.
  // `before`: kdsim commands given before the service starts.
  void Start(const std::vector<CameraSetup>& cameras, int32_t alarmPort = 0,
             const std::vector<std::string>& before = {}) {
    cameras_ = cameras;
    std::vector<std::string> lines;
    for (const CameraSetup& c : cameras) {
      lines.push_back("id=" + std::to_string(c.id) + " model=" + c.model + " addr=" + c.address +
                      " pass=cam-pass " + c.extra);
    }
    sim_ = std::make_unique<Kdsim>(lines);
    ASSERT_TRUE(sim_->Ready());
    for (const std::string& command : before) ASSERT_EQ(sim_->Command(command).rfind("ok", 0), 0u) << command;
    WriteConfig(conf_ / "tuvo_config.xml", Doc("\t<unit><groupNum type=\"long\" value=\"0\"/></unit>\r\n"));
    std::map<std::string, std::string> units;
    for (const CameraSetup& c : cameras) {
      std::string channels;
      for (int ch = 0; ch < c.channels; ++ch) {
        const std::string n = std::to_string(ch);
        channels += "<ch type=\"long\" value=\"" + n + "\"><id type=\"long\" value=\"" + n + "\"/></ch>";
      }
      std::string serial;
      if (!c.serialType.empty()) {
        serial = "<serialChList type=\"list\" class=\"ch\"><ch type=\"long\" value=\"0\"><id type=\"long\" "
                 "value=\"0\"/><type value=\"" + c.serialType + "\"/></ch></serialChList>";
      }
      units[c.service] += "\t\t<unit type=\"long\" value=\"" + std::to_string(c.id) + "\"><id type=\"long\" value=\"" +
                          std::to_string(c.id) + "\"/><ip value=\"" + c.address +
                          "\"/><jpegPort type=\"long\" value=\"" + std::to_string(c.port > 0 ? c.port : sim_->Unit(c.id).udp) +
                          "\"/><password value=\"cam-pass\"/><jpegChList type=\"list\" class=\"ch\">" + channels +
                          "</jpegChList>" + serial + "</unit>\r\n";
    }
    for (const auto& [service, xml] : units) {
      WriteName(service, std::string(kListTemplates) + "\t<comServiceInfo><alarmUdpPort type=\"long\" value=\"" +
                             std::to_string(alarmPort) + "\"/></comServiceInfo>\r\n" +
                             "\t<unitList type=\"list\" class=\"unit\">\r\n" + xml + "\t</unitList>\r\n");
    }
    WritePresets(NodeOf(cameras.front()));
    root_ = std::make_unique<ComBrevlinksService>();
    ASSERT_TRUE(root_->Start(FreeListenPort()));
  }

  // Two presets of the camera whose control node is `node`; id 2 twice (the first stays).
  void WritePresets(const std::string& node) {
    const std::string position = "<position type=\"long\" value=\"0\"><id type=\"long\" value=\"0\"/><name value=\"\"/>"
                                 "<pan type=\"long\" value=\"0\"/><tilt type=\"long\" value=\"0\"/><zoom type=\"long\" "
                                 "value=\"0\"/></position>";
    auto entry = [](int slot, int id, const char* name, int pan, int tilt, int zoom) {
      return "<position type=\"long\" value=\"" + std::to_string(slot) + "\"><id type=\"long\" value=\"" +
             std::to_string(id) + "\"/><name value=\"" + name + "\"/><pan type=\"long\" value=\"" +
             std::to_string(pan) + "\"/><tilt type=\"long\" value=\"" + std::to_string(tilt) +
             "\"/><zoom type=\"long\" value=\"" + std::to_string(zoom) + "\"/></position>";
    };
    WriteConfig(conf_ / "tuvo.camera.maral_config.xml",
                Doc("\t<_class><camera type=\"long\" value=\"0\"><live><control><targetNode value=\"\"/></control>"
                    "</live><positionList type=\"list\" class=\"position\"/></camera>" + position + "</_class>\r\n"
                    "\t<cameraList type=\"list\" class=\"camera\"><camera type=\"long\" value=\"0\"><live><control>"
                    "<targetNode value=\"" + node + "\"/></control></live><positionList type=\"list\" "
                    "class=\"position\">" + entry(0, 1, "Gate", 18000, 4500, 4000) + entry(1, 2, "Road", 9000, 0, 0) +
                    entry(2, 2, "Duplicate", 1, 1, 1) + "</positionList></camera></cameraList>\r\n"));
  }

  static int32_t FreeListenPort() { return ReservedPort(); }

  TuvoServiceObject Object(const std::string& node, const char* interfaceName = "control.camera") {
    return TuvoServiceObjectManager(0).GetServiceObject(BaseString(node), BaseString(interfaceName), nullptr);
  }
  ComBrevServiceObjectUdpCameraCtrl& Camera(const CameraSetup& c) {
    camera_.Share(Object(NodeOf(c)));
    return *static_cast<ComBrevServiceObjectUdpCameraCtrl*>(camera_.GetImplementation());
  }
  ComBrevlinksServiceObjectAlarmServer& Alarms() {
    alarms_.Share(Object("x", "control.event"));
    return *static_cast<ComBrevlinksServiceObjectAlarmServer*>(alarms_.GetImplementation());
  }

  // Sends a request to the camera control object of `c` and waits for its reply.
  Answer Ask(const CameraSetup& c, const std::string& command,
             const std::vector<std::pair<std::string, std::string>>& params = {}, int32_t session = 1) {
    TuvoServiceObject o = Object(NodeOf(c));
    if (!o.HasImplementation()) return {};
    TuvoMessage m = CameraRequest(session, command, params);
    const int32_t result = o.Recv(m, 0);
    return ReadAnswer(m, result);
  }

  // Waits until the model detection of `c` has ended (its worker idle with a model).
  bool WaitDetected(const CameraSetup& c) {
    return WaitUntil([&] {
      const auto s = Camera(c).GetSnapshot();
      return s.model != 0 && s.state == ComBrevServiceObjectUdpCameraCtrl::kIdle &&
             s.step == ComBrevServiceObjectUdpCameraCtrl::kNoStep;
    });
  }

  template <class Pred>
  static bool WaitUntil(Pred done) {
    return ::tuvo::test::WaitUntil(done);
  }

  // The control requests kdsim's unit `id` logged: "code=C seq=S value=V words=...", in order.
  std::vector<std::string> Requests(int id) {
    std::vector<std::string> out;
    for (const std::string& line : UdpTraffic(*sim_, id)) out.push_back(line);
    return out;
  }
  // The request lines of one code, without their sequence numbers ("words=..." part).
  std::vector<std::string> Words(int id, int code) {
    std::vector<std::string> out;
    const std::string prefix = "code=" + std::to_string(code) + " ";
    for (const std::string& line : Requests(id)) {
      if (line.rfind(prefix, 0) != 0) continue;
      const size_t words = line.find("words=");
      out.push_back(words == std::string::npos ? "" : line.substr(words + 6));
    }
    return out;
  }
  // Without repeats: a request sent again (its answer late on a busy
  // machine) is the same request.
  static std::vector<std::string> Distinct(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& line : lines) {
      if (out.empty() || out.back() != line) out.push_back(line);
    }
    return out;
  }
  std::vector<std::string> DistinctWords(int id, int code) { return Distinct(Words(id, code)); }
  // The serial frames kdsim's unit `id` handled, as hex ("82 03 02").
  std::vector<std::string> SerialFrames(int id) {
    std::vector<std::string> out;
    const std::string prefix = "serial " + std::to_string(id) + " ";
    for (const std::string& line : sim_->Traffic()) {
      if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(line.find(' ', prefix.size()) + 1));
    }
    return out;
  }
  // "key=value" of kdsim's state line of unit `id`.
  std::string State(int id, const std::string& key) {
    const std::string line = sim_->Command("state " + std::to_string(id));
    const size_t at = line.find(" " + key + "=");
    if (at == std::string::npos) return "?";
    const size_t from = at + key.size() + 2;
    return line.substr(from, line.find(' ', from) - from);
  }

  std::vector<CameraSetup> cameras_;
  std::unique_ptr<Kdsim> sim_;
  std::unique_ptr<ComBrevlinksService> root_;
  TuvoServiceObject camera_;
  TuvoServiceObject alarms_;
  int32_t liveAtStart_ = 0;
};

}  // namespace tuvo::test
