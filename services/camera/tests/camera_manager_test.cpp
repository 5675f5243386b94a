// The registry's manager on a real setting tree: which cameras get an
// arbitration and which rules an object, what is refused at load and why,
// how a node finds its arbitration; and a tree written the way the setup
// program writes it (through the property client, local setting) read
// back the same and taken up by the service.
#include "services/camera/camera_maral_service_object_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "framework/service/app/service_registrations.h"
#include "framework/base/system/util_system_info.h"
#include "framework/testing/service_app_fixture.h"
#include "framework/values/property/tuvo_client_session_property.h"
#include "services/camera/camera_service_object_camera_control.h"
#include "services/camera/camera_service_object_event_control.h"
#include "services/camera/registry_entries.h"

namespace tuvo::camera::test {
namespace {

constexpr const char* kService = "tuvo.camera.maral";

// Builds one camera entry as XML. The video channel number follows `index`, so camera 1 has its
// picture at ch[1]. An empty `control` leaves the control element out altogether, and `more` goes
// in after the live element. Texts are inserted unescaped, so callers must not pass XML special
// characters.
std::string Camera(int32_t index, const std::string& name, const std::string& control, const std::string& more = "") {
  std::string xml = "\t\t<camera type=\"long\" value=\"" + std::to_string(index) + "\"><name value=\"" + name +
                    "\"/><live><video><targetNode value=\"tuvo.com.kd-109[0]/unit[1]/ch[" + std::to_string(index) +
                    "]\"/></video>";
  if (!control.empty()) xml += "<control><targetNode value=\"" + control + "\"/></control>";
  return xml + "</live>" + more + "</camera>\r\n";
}

// Builds one rule entry. An empty `key` or `alarm` leaves that part out, but cameraName is written
// even when empty, which is how a rule without a camera looks.
std::string Rule(const std::string& key, const std::string& alarm, const std::string& camera) {
  std::string xml = "\t\t<alarmEvent";
  if (!key.empty()) xml += " type=\"long\" value=\"" + key + "\"";
  xml += ">";
  if (!alarm.empty()) xml += "<alarmName value=\"" + alarm + "\"/>";
  return xml + "<cameraName value=\"" + camera + "\"/><period type=\"long\" value=\"5\"/></alarmEvent>\r\n";
}

// The list entry templates the shipped configuration carries (the
// configuration files' lists take entries only of a declared class).
const std::string kClasses =
    "\t<_class>\r\n"
    "\t\t<camera type=\"long\" value=\"0\"><name value=\"\"/><live><video><targetNode value=\"\"/>"
    "<interface value=\"stream.video.jpeg\"/></video><audio><targetNode value=\"\"/></audio><audioLoopback>"
    "<targetNode value=\"\"/></audioLoopback><control><targetNode value=\"\"/><interface value=\"control.camera\"/>"
    "</control></live><recording><preRecPeriod type=\"long\" value=\"0\"/></recording>"
    "<positionList type=\"list\" class=\"position\"/></camera>\r\n"
    "\t\t<position type=\"long\" value=\"0\"><id type=\"long\" value=\"0\"/><name value=\"\"/>"
    "<pan type=\"long\" value=\"0\"/><tilt type=\"long\" value=\"0\"/><zoom type=\"long\" value=\"0\"/></position>\r\n"
    "\t\t<alarm type=\"long\" value=\"0\"><name value=\"\"/><interface value=\"control.event\"/>"
    "<targetNode value=\"\"/></alarm>\r\n"
    "\t\t<alarmEvent type=\"long\" value=\"0\"><alarmName value=\"\"/><cameraName value=\"\"/>"
    "<period type=\"long\" value=\"0\"/></alarmEvent>\r\n"
    "\t</_class>\r\n"
    "\t<cameraList type=\"list\" class=\"camera\"/>\r\n\t<alarmList type=\"list\" class=\"alarm\"/>\r\n"
    "\t<alarmEventList type=\"list\" class=\"alarmEvent\"/>\r\n";

// The only alarm is "door", so a rule naming any other alarm has nothing to match.
const std::string kAlarms =
    "\t<alarmList type=\"list\" class=\"alarm\">\r\n"
    "\t\t<alarm type=\"long\" value=\"0\"><name value=\"door\"/><targetNode value=\"tuvo.com.kd-109[0]/unit[1]/ch[0]\"/>"
    "</alarm>\r\n\t</alarmList>\r\n";

// Runs the real manager inside the test process. The constructor registers the object prototypes
// and the manager; a test then puts its configuration on disk, starts the manager and asks it for
// keys, nodes and objects.
class CameraManagerTest : public tuvo::test::ServiceAppTest {
 protected:
  CameraManagerTest() : ServiceAppTest(false) {
    registrations_.AddPrototype<CameraServiceObjectEventControl>(kEventControlSlot);
    registrations_.AddPrototype<CameraServiceObjectCameraControl>(kCameraControlSlot);
    registrations_.SetManager<CameraMaralServiceObjectManager>();
    WriteCommon();
  }
  // Stops the manager while it is still registered, also when a failed ASSERT has left the test
  // early. The first test has already stopped it by then, so a second Stop must do no harm.
  ~CameraManagerTest() override {
    Manager().Stop();
    registrations_.Clear();
  }
  CameraMaralServiceObjectManager& Manager() {
    // The cast is unchecked and relies on the constructor having registered exactly this manager
    // type.
    return *static_cast<CameraMaralServiceObjectManager*>(
        UtilObjectFactory<TuvoServiceObjectManager>::Instance()->Get(0));
  }
  // The configuration must be written first, because the entries are read and refused during
  // Start.
  bool Start(const std::string& body) {
    WriteServiceConfig(kService, body);
    return Manager().Start(kService, tuvo::test::FreeLoopbackPort());
  }
  // Looks a node up by its full name under the exclusion interface; a result without
  // implementation means that no arbitration answers there.
  bool Found(const std::string& node) {
    return Manager().GetServiceObject(BaseString(node), BaseString("control.exclusion"), nullptr).HasImplementation();
  }

  ServiceRegistrations registrations_;
};

// Loads good and bad entries together. Four cameras give two arbitrations, since "hall" has no
// control node and "yard" repeats that of "gate". Six rules give two objects, since one repeats a
// key and three name an alarm or camera that cannot be resolved.
TEST_F(CameraManagerTest, ArbitrationsPerControlNodeAndRulesPerKeyWithBadEntriesRefusedAtLoad) {
  const std::string body =
      "\t<cameraList type=\"list\" class=\"camera\">\r\n" + Camera(0, "gate", "tuvo.com.kd-116[0]/unit[3]/ch[0]") +
      Camera(1, "hall", "") + Camera(2, "yard", "tuvo.com.kd-116[0]/unit[3]/ch[0]") +
      Camera(3, "roof", "tuvo.com.kd-116[0]/unit[4]/ch[0]/extra") + "\t</cameraList>\r\n" + kAlarms +
      "\t<alarmEventList type=\"list\" class=\"alarmEvent\">\r\n" + Rule("0", "door", "gate") +
      Rule("1", "door", "") +          // an entry only for the event log
      Rule("0", "door", "hall") +      // the same key again
      Rule("2", "window", "gate") +    // an alarm that is not there
      Rule("3", "door", "cellar") +    // a camera that is not there
      Rule("4", "", "gate") +          // no alarm named
      "\t</alarmEventList>\r\n";
  // Start must succeed although one camera and four rules are turned down: a bad entry costs only
  // itself.
  ASSERT_TRUE(Start(kClasses + body));
  std::vector<int32_t> keys = Manager().GetRuleKeys();
  // Of the keys 0, 1, 0, 2, 3 and 4 only the first two remain. Rule 1 stays because an empty
  // camera name skips the camera lookup.
  EXPECT_EQ(keys, (std::vector<int32_t>{0, 1}));
  std::vector<std::string> nodes = Manager().GetControlNodes();
  EXPECT_EQ(nodes, (std::vector<std::string>{"tuvo.com.kd-116[0]/unit[3]/ch[0]", "tuvo.com.kd-116[0]/unit[4]/ch[0]/extra"}));
  // The first camera with a node keeps it; the later one is reported and gets no arbitration of
  // its own.
  EXPECT_TRUE(Logged(kLogError, "control node twice: tuvo.com.kd-116[0]/unit[3]/ch[0]"));
  EXPECT_TRUE(Logged(kLogError, "alarmEvent twice"));
  // The text after "refused: " is the reason set by ReadAlarmRuleEntry, so a change of wording
  // there must be made here too.
  EXPECT_TRUE(Logged(kLogError, "alarmEvent refused: not founf alarmName"));
  EXPECT_TRUE(Logged(kLogError, "alarmEvent refused: not founf cameraName"));
  EXPECT_TRUE(Logged(kLogError, "alarmEvent refused: no alarmName"));

  // Everything after the first "/" is the key, further "/" included.
  EXPECT_TRUE(Found("tuvo.camera.maral[0]/tuvo.com.kd-116[0]/unit[3]/ch[0]"));
  // Cutting at the last "/" or at a fixed depth would lose "/extra" and miss this node.
  EXPECT_TRUE(Found("tuvo.camera.maral[0]/tuvo.com.kd-116[0]/unit[4]/ch[0]/extra"));
  // Four ways to miss: no service name in front, so the key becomes "unit[3]/ch[0]"; an empty key;
  // an unknown key; and the video node of "hall", which exists in the settings but is not a
  // control node.
  for (const char* node : {"tuvo.com.kd-116[0]/unit[3]/ch[0]", "tuvo.camera.maral[0]/", "tuvo.camera.maral[0]/x",
                           "tuvo.camera.maral[0]/tuvo.com.kd-109[0]/unit[1]/ch[1]"}) {
    EXPECT_FALSE(Found(node)) << node;
  }
  // Asked with the number 0 instead of a node name, the manager gives no object, even while
  // arbitrations are running.
  EXPECT_FALSE(Manager().GetServiceObject(0).HasImplementation());

  // Stop has to drop the rules and arbitrations, or a later start would meet the old keys and
  // nodes.
  ASSERT_TRUE(Manager().Stop());
  EXPECT_TRUE(Manager().GetRuleKeys().empty());
  EXPECT_TRUE(Manager().GetControlNodes().empty());
}

// Camera "a" names no mode and takes all three exclusion values from the service; "b" names one
// and takes none of them. The level range is the service's for both.
TEST_F(CameraManagerTest, ModeAndLevelsComeFromTheCameraOrElseFromTheService) {
  const std::string service =
      "\t<serviceInfo><exclusionControl><mode value=\"multi\"/><timeout type=\"long\" value=\"30\"/>"
      "<sendCameraControlEvent type=\"bool\" value=\"true\"/><levelMin type=\"long\" value=\"1\"/>"
      "<levelMax type=\"long\" value=\"9\"/></exclusionControl></serviceInfo>\r\n";
  // Goes in as a second live element beside the one Camera() writes. The checks on "b" hold only
  // if the tree reaches both the control node of the first and the mode of the second under one
  // entry.
  const std::string own =
      "<live><control><exclusionControl><mode value=\"exclusive\"/></exclusionControl></control></live>";
  WriteServiceConfig(kService, kClasses + service + "\t<cameraList type=\"list\" class=\"camera\">\r\n" +
                                   Camera(0, "a", "n[0]/a") + Camera(1, "b", "n[0]/b", own) + "\t</cameraList>\r\n");
  ASSERT_TRUE(Manager().Start(kService, tuvo::test::FreeLoopbackPort()));
  // The entries are read straight from the running manager's tree, so the checks cover the
  // configuration as loaded, templates included.
  UtilValues tree = Manager().GetActivePropertyInstance();
  const int32_t first = tree.GetId(PathText("/cameraList/camera[0]"));
  const int32_t second = tree.GetId(PathText("/cameraList/camera[1]"));
  CameraControlEntry a;
  CameraControlEntry b;
  std::string error;
  // An entry without a control node would fail here, and the values below would mean nothing.
  ASSERT_TRUE(ReadCameraControlEntry(tree, first, a, error));
  ASSERT_TRUE(ReadCameraControlEntry(tree, second, b, error));
  EXPECT_TRUE(a.IsMulti());
  EXPECT_EQ(a.timeout, 30);
  EXPECT_TRUE(a.sendEvents);
  // The camera's own mode brings its own (absent) time-out and switch.
  EXPECT_FALSE(b.IsMulti());
  // -1 is the fallback for an absent time-out; 30 here would mean that the service's value had
  // leaked into a camera with its own mode.
  EXPECT_EQ(b.timeout, -1);
  EXPECT_FALSE(b.sendEvents);
  // The service's 1 and 9 replace the struct's 0 and 100. Checking the maximum on "b" shows that a
  // camera's own mode does not cut it off from the service's range.
  EXPECT_EQ(a.levelMin, 1);
  EXPECT_EQ(b.levelMax, 9);
  // The camera XML names no interface, so this value comes from the entry template or the struct's
  // default.
  EXPECT_EQ(a.controlInterface, "control.camera");
}

// The setup program's way of writing the registry: through the property
// client in local-setting mode, each list emptied and refilled entry by
// entry, then saved as the service's setting file.
TEST_F(CameraManagerTest, WhatTheSetupProgramWritesIsReadBackAndTakenUp) {
  // The sample's shipped configuration: its entry templates are what the
  // setup program fills.
  std::filesystem::copy_file(std::filesystem::path(TUVO_CAMERA_SAMPLE) / "conf/tuvo.camera.maral_config.xml",
                             conf_ / "tuvo.camera.maral_config.xml");
  {
    // The block ends this client's life before the reader opens the same settings. The manager is
    // not started until further down, so the client has to manage without a running service.
    TuvoClientSessionProperty setup(0, 0, kMakeShared);
    setup.SetTargetNode(BaseString(kService), 0, BaseString("localSetting"), BaseString(""), BaseString(""), 300, -1);
    ASSERT_TRUE(setup.StartProperty(false, false, 2000));
    // Makes the entry that the "/cameraList/camera[0]" paths below address, hence ASSERT: without
    // it each later write would fail too.
    ASSERT_TRUE(setup.NewChildNode(setup.GetId(PathText("/cameraList")), -1));
    const std::string c = "/cameraList/camera[0]";
    EXPECT_TRUE(setup.SetLong(PathText(c), 0));
    // A name outside ASCII must survive saving and loading byte for byte, because the rule finds
    // its camera by comparing this text.
    EXPECT_TRUE(setup.SetString(PathText(c + "/name"), PathText("ゲート")));
    EXPECT_TRUE(setup.SetString(PathText(c + "/live/video/targetNode"), PathText("tuvo.com.kd-113[0]/unit[3]/ch[0]")));
    EXPECT_TRUE(setup.SetString(PathText(c + "/live/control/targetNode"), PathText("tuvo.com.kd-113[0]/unit[3]/ch[0]")));
    // ReadCameraControlEntry does not look at this value. Extra values such as this one and the
    // alarm's trigger must not keep an entry from loading.
    EXPECT_TRUE(setup.SetLong(PathText(c + "/live/control/id"), -1));
    EXPECT_TRUE(setup.SetLong(PathText(c + "/recording/preRecPeriod"), 5));
    ASSERT_TRUE(setup.NewChildNode(setup.GetId(PathText("/alarmList")), -1));
    EXPECT_TRUE(setup.SetLong(PathText("/alarmList/alarm[0]"), 0));
    EXPECT_TRUE(setup.SetString(PathText("/alarmList/alarm[0]/name"), PathText("door")));
    EXPECT_TRUE(setup.SetString(PathText("/alarmList/alarm[0]/targetNode"), PathText("tuvo.com.kd-109[0]/unit[1]/ch[0]")));
    EXPECT_TRUE(setup.SetString(PathText("/alarmList/alarm[0]/trigger"), PathText("make")));
    ASSERT_TRUE(setup.NewChildNode(setup.GetId(PathText("/alarmEventList")), -1));
    const std::string e = "/alarmEventList/alarmEvent[0]";
    EXPECT_TRUE(setup.SetLong(PathText(e), 0));
    EXPECT_TRUE(setup.SetString(PathText(e + "/alarmName"), PathText("door")));
    EXPECT_TRUE(setup.SetString(PathText(e + "/cameraName"), PathText("ゲート")));
    EXPECT_TRUE(setup.SetLong(PathText(e + "/period"), 10));
    // The reader turns "-" into an empty position name, which is checked at the end.
    EXPECT_TRUE(setup.SetString(PathText(e + "/control/positionName"), PathText("-")));
    EXPECT_TRUE(setup.SetString(PathText(e + "/rec/mode"), PathText("nop")));
    EXPECT_TRUE(setup.SetLong(PathText(e + "/rec/framerate"), 5));
    EXPECT_TRUE(setup.SetLong(PathText(e + "/rec/period"), 30));
    // Must come before StopProperty: the reader and the service below see only what has been
    // saved.
    ASSERT_TRUE(setup.SaveProperty());
    setup.StopProperty(2000);
  }
  // Read back as the device services read it.
  TuvoClientSessionProperty reader(0, 0, kMakeShared);
  // A fresh client, so the values come from the saved settings and not from the writer's memory.
  reader.SetTargetNode(BaseString(kService), 0, BaseString("localSetting"), BaseString(""), BaseString(""), 300, -1);
  ASSERT_TRUE(reader.StartProperty(false, false, 2000));
  bool ok = true;
  EXPECT_STREQ(reader.GetStringPtr(PathText("/cameraList/camera[0]/name"), ok), "ゲート");
  EXPECT_STREQ(reader.GetStringPtr(PathText("/alarmEventList/alarmEvent[0]/cameraName"), ok), "ゲート");
  EXPECT_EQ(reader.GetLong(PathText("/alarmEventList/alarmEvent[0]/rec/period"), ok), 30);
  EXPECT_TRUE(ok);

  // The first start of the manager in this test; it has to combine the copied configuration with
  // the setting file just saved.
  ASSERT_TRUE(Manager().Start(kService, tuvo::test::FreeLoopbackPort()));
  // Key 0 is present only if both names in the rule, "door" and the camera's, were found in their
  // lists.
  EXPECT_EQ(Manager().GetRuleKeys(), std::vector<int32_t>{0});
  EXPECT_EQ(Manager().GetControlNodes(), std::vector<std::string>{"tuvo.com.kd-113[0]/unit[3]/ch[0]"});
  UtilValues tree = Manager().GetActivePropertyInstance();
  AlarmRuleEntry rule;
  std::string error;
  ASSERT_TRUE(ReadAlarmRuleEntry(tree, tree.GetId(PathText("/alarmEventList/alarmEvent[0]")), rule, error)) << error;
  // Neither interface was written above, so both come from the entry templates or the reader's
  // fallbacks.
  EXPECT_EQ(rule.alarmInterface, "control.event");
  EXPECT_EQ(rule.liveInterface, "stream.video.jpeg");
  EXPECT_EQ(rule.positionName, "");
  // Follows from the camera's preRecPeriod of 5, not from a value of the rule.
  EXPECT_TRUE(rule.preRecord);
  // The rule's period of 10 seconds, in milliseconds.
  EXPECT_EQ(rule.displayMs, 10000);
  EXPECT_EQ(rule.recPeriod, 30);
  EXPECT_EQ(rule.recFrameRate, 5);
  // No audio node was set for the camera, and the rule must show that as empty instead of failing.
  EXPECT_TRUE(rule.audioNode.empty());
}

// Loads the sample's configuration and settings together as they stand. A camera with a control
// node or a rule added to the sample has to be added to the lists here as well.
TEST_F(CameraManagerTest, TheSampleRegistryLoads) {
  const std::filesystem::path sample(TUVO_CAMERA_SAMPLE);
  // copy_file fails when the target exists, so this test starts the manager directly and not
  // through the fixture's Start, which writes a configuration of its own.
  std::filesystem::copy_file(sample / "conf/tuvo.camera.maral_config.xml", conf_ / "tuvo.camera.maral_config.xml");
  const std::filesystem::path setting = std::filesystem::path(UtilSystemInfo(0).GetDataPath().Str()) / "conf";
  // copy_file does not create missing folders; a folder that is already there is no error.
  std::filesystem::create_directories(setting);
  std::filesystem::copy_file(sample / "setting/tuvo.camera.maral_setting.xml", setting / "tuvo.camera.maral_setting.xml");
  ASSERT_TRUE(Manager().Start(kService, tuvo::test::FreeLoopbackPort()));
  EXPECT_EQ(Manager().GetRuleKeys(), (std::vector<int32_t>{0, 1, 2}));
  // Every camera with a control node: the serial camera of encoder 1, the
  // KD-113 and the three datagram cameras.
  EXPECT_EQ(Manager().GetControlNodes(),
            (std::vector<std::string>{"tuvo.com.kd-102[0]/unit[3]/ch[0]", "tuvo.com.kd-107[0]/unit[1]/ch[0]",
                                      "tuvo.com.kd-107[0]/unit[2]/ch[0]", "tuvo.com.kd-109[0]/unit[1]/ch[0]",
                                      "tuvo.com.kd-113[0]/unit[3]/ch[0]"}));
  // A refused rule would merely be absent from the keys above, where nobody might miss it; the log
  // shows that none was dropped this way.
  EXPECT_FALSE(AnyRecordHas("refused"));
}

}  // namespace
}  // namespace tuvo::camera::test
