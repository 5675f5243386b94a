// The object manager: which objects the configuration walk makes, the unit
// records it fills, its failures, and its stop and restart.
#include "services/device-family/core/com_brev_service_object_manager.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "services/device-family/core/com_brev_device_window.h"
#include "services/device-family/core/tests/manager_fixture.h"
#include "framework/testing/thread_count.h"

namespace tuvo::test {
namespace {

using KeyList = std::vector<std::string>;

// These tests run the manager against configuration files written for each case and compare the
// resulting object table, unit records, log and port with what the files describe. A typical test
// writes the common file, then one or more name files, calls Start and looks at the results
// through the manager or the device window. The files must be in place before Start, because the
// walk happens inside it. Start is also called on a manager that is already running, so several
// cases can share one manager.
const std::string kEncoder = "tuvo.com.kd-109[0]/unit[";

TEST_F(Kd109ManagerTest, WalkMakesOneObjectPerNodeAndInterface) {
  WriteCommon();
  // Unit 1: alarm channels 0, 4 and one beyond 7; pictures in three modes;
  // audio 12 before 11 (no loopback), then 11, 12, 10 and an unknown 13; a
  // serial port. Unit 2 has no address: no nodes.
  const std::string channels =
      List("alarmChList", {Channel(0, 0), Channel(1, 4), Channel(2, 9)}) +
      List("jpegChList", {Channel(0, 0, "<transmissionMode value=\"Unicast\"/>"),
                          Channel(1, 1, "<transmissionMode value=\"multicast\"/>"),
                          Channel(2, 2, "<transmissionMode value=\"Multicast\"/>")}) +
      List("g711ChList", {Channel(0, 12), Channel(1, 11), Channel(2, 12), Channel(3, 10), Channel(4, 13)}) +
      List("serialChList", {Channel(0, 1)});
  // Both units carry the same channel lists, so the missing address of unit 2 is the one thing
  // that can explain why none of its nodes appear in the table.
  WriteName("tuvo.com.kd-109", UnitListXml({{0, 1, "0.0.0.0", channels}, {1, 2, "", channels}}));
  ASSERT_TRUE(Manager().Start("tuvo.com.kd-109", ReservedPort()));

  const std::string u1 = kEncoder + "1]";
  // The second number given to Channel is the one that ends up in the node: Channel(1, 4) becomes
  // ch[4]. The camera control on ch[1] stems from the serial port with number 1, as picture
  // channels of this name make none. Audio 11 goes to the "in" interface, 10 and 12 to "out". The
  // two entries numbered 12 share one key and so leave one object.
  KeyList expected = {"control.5xx:" + u1,
                   "control.camera:" + u1 + "/ch[1]",
                   "control.event:" + u1 + "/ch[0]",
                   "control.event:" + u1 + "/ch[4]",
                   "control.search:search[0]",
                   "stream.audio.g711.in:" + u1 + "/ch[11]",
                   "stream.audio.g711.out:" + u1 + "/ch[10]",
                   "stream.audio.g711.out:" + u1 + "/ch[12]",
                   "stream.video.jpeg:" + u1 + "/ch[0]",
                   "stream.video.jpeg:" + u1 + "/ch[1]",
                   "stream.video.jpeg:" + u1 + "/ch[2]"};
  std::sort(expected.begin(), expected.end());
  // Comparing the whole table also proves what is absent: nothing for alarm channel 9, audio 13 or
  // unit 2.
  EXPECT_EQ(TableKeys(), expected);
  EXPECT_TRUE(Logged(kLogError, "alarm channel error\t9"));

  struct Case {
    std::string node;
    const char* interfaceName;
    int32_t slot;
  };
  // The slot shows which prototype an object was made from, which the key can't tell: plain and
  // multicast pictures share one interface. The match is exact, so "multicast" on ch[1] gets the
  // plain stream and "Multicast" on ch[2] the other one.
  for (const Case& c : {Case{u1 + "/ch[0]", kInterfaceJpegStream, kSlotJpegStream},
                        Case{u1 + "/ch[1]", kInterfaceJpegStream, kSlotJpegStream},  // letter case differs
                        Case{u1 + "/ch[2]", kInterfaceJpegStream, kSlotMulticastJpegStream},
                        Case{u1 + "/ch[12]", kInterfaceG711Out, kSlotG711LoopbackStream},
                        Case{u1, kInterfaceHttpCtrl, kSlotHttpCtrl},
                        Case{"search[0]", kInterfaceSearchCtrl, kSlotSearchCtrl}}) {
    SCOPED_TRACE(c.node);
    TuvoServiceObject found = Manager().GetServiceObject(BaseString(c.node), BaseString(c.interfaceName), nullptr);
    ASSERT_TRUE(found.HasImplementation());
    EXPECT_EQ(found.GetSlot(), c.slot);
    // The static_cast has no check at run time, so it holds only while the prototype in the slot
    // is a TestObject.
    auto* object = static_cast<TestObject*>(found.GetImplementation());
    EXPECT_EQ(object->GetNode(), c.node);
    EXPECT_EQ(object->GetServiceName(), c.node == "search[0]" ? "tuvo.com.kd-109" : "tuvo.com.kd-109");
    EXPECT_EQ(object->StartCount(), 1);
  }
  // Lookups need the service name and the interface.
  EXPECT_FALSE(Manager().GetServiceObject(BaseString("[0]/unit[1]/ch[0]"), BaseString(kInterfaceJpegStream), nullptr)
                   .HasImplementation());
  // This node does exist under the picture interface, so the miss comes from the interface half of
  // the key alone.
  EXPECT_FALSE(Manager().GetServiceObject(BaseString(u1 + "/ch[0]"), BaseString(kInterfaceG711Out), nullptr)
                   .HasImplementation());
}

TEST_F(Kd109ManagerTest, ObjectsGetTheirConfigurationEntryAndTheFirstObjectOfANodeWins) {
  WriteCommon();
  // A KD-113 camera: the picture channel's camera control is made before
  // the serial port's of the same id, so it serves the node.
  WriteName("tuvo.com.kd-113",
            UnitListXml({{0, 5, "0.0.0.0",
                          List("jpegChList", {Channel(0, 0, "<framerate type=\"long\" value=\"7\"/>")}) +
                              List("serialChList", {Channel(0, 0, "<type value=\"KP-205\"/>")})}}));
  ASSERT_TRUE(Manager().Start("tuvo.com.kd-109", ReservedPort()));
  // Unit 5 and channel 0 are the numbers in the entries. Both the picture channel and the serial
  // port lead to this same node and interface, so the table can keep just one of the two objects.
  const std::string node = "tuvo.com.kd-113[0]/unit[5]/ch[0]";
  TuvoServiceObject camera = Manager().GetServiceObject(BaseString(node), BaseString(kInterfaceCameraCtrl), nullptr);
  ASSERT_TRUE(camera.HasImplementation());
  auto* object = static_cast<TestObject*>(camera.GetImplementation());
  UtilValues config = Manager().GetServiceObjectCommon().getActiveConfig("tuvo.com.kd-113");
  // GetLong needs a bool it can write to. The one made here lives until the end of the full
  // expression, which is long enough for the call, and its outcome is dropped.
  EXPECT_EQ(config.GetLong(object->GetNodeId(), *std::make_unique<bool>(true)), 0);  // the entry's own value
  // The node id settles which object won: it is that of the jpegChList entry, not of the
  // serialChList entry.
  EXPECT_EQ(config.GetId(PathText("/unitList/unit/jpegChList/ch")), object->GetNodeId());
  // The frame rate is present in the picture entry only, so reading 7 below the object's node id
  // confirms the link from object to configuration.
  EXPECT_EQ(config.GetLong(config.GetId(object->GetNodeId(), PathText("framerate")), *std::make_unique<bool>(true)),
            7);
  EXPECT_EQ(object->GetUnitId(), 5);
  EXPECT_EQ(object->GetChannel(), 0);
}

TEST_F(Kd109ManagerTest, CameraControlOnPictureChannelsDependsOnTheModelAndAlarmOut) {
  struct Case {
    const char* name;
    uint32_t alarmOut;
    bool camera;
  };
  // The two rows of kd-110 differ in alarmOut alone, so they show that the setting decides there.
  // kd-109 gets no camera control even with 1, and kd-117 gets one even with 0.
  for (const Case& c : {Case{"tuvo.com.kd-109", 1, false}, Case{"tuvo.com.kd-110", 0, false},
                        Case{"tuvo.com.kd-110", 1, true}, Case{"tuvo.com.kd-112", 1, true},
                        Case{"tuvo.com.kd-117", 0, true}}) {
    SCOPED_TRACE(std::string(c.name) + " alarmOut " + std::to_string(c.alarmOut));
    std::error_code ec;
    // Files of the previous case must go, or its name would be loaded again beside the new one.
    // Passing the error_code keeps a missing directory from throwing; the loop then just has
    // nothing to visit.
    for (const auto& entry : std::filesystem::directory_iterator(conf_, ec)) std::filesystem::remove(entry, ec);
    // Each row sets the value itself and does so before Start, so no row depends on what the one
    // before it left.
    ASSERT_TRUE(SetSetting("alarmOut", c.alarmOut));
    WriteCommon();
    WriteName(c.name, UnitListXml({{0, 3, "0.0.0.0", List("jpegChList", {Channel(0, 0)})}}));
    ASSERT_TRUE(Manager().Start("tuvo.com.kd-109", ReservedPort()));
    const std::string node = std::string(c.name) + "[0]/unit[3]/ch[0]";
    // The picture stream is checked first: it shows that the channel was walked at all, so a
    // missing camera control is a decision and not a lost unit.
    EXPECT_TRUE(Manager().GetServiceObject(BaseString(node), BaseString(kInterfaceJpegStream), nullptr).HasImplementation());
    EXPECT_EQ(Manager().GetServiceObject(BaseString(node), BaseString(kInterfaceCameraCtrl), nullptr).HasImplementation(),
              c.camera);
  }
  // Returns the setting to 0 whatever the last row of the table used.
  ASSERT_TRUE(SetSetting("alarmOut", 0));
}

TEST_F(Kd109ManagerTest, UnitRecordsFollowTheNameOrderAndUnitsBeyondTheLastRecordAreSkipped) {
  WriteCommon();
  // Two encoder units (the second without address, still counted), then a
  // KD-110 unit at record 2, a KD-111 unit whose value puts it at 64, and a
  // KD-112 unit whose value puts it at -1.
  WriteName("tuvo.com.kd-109", UnitListXml({{0, 1, "0.0.0.0", ""}, {1, 2, "", ""}}));
  WriteName("tuvo.com.kd-110", UnitListXml({{0, 7, "0.0.0.0", ""}}));
  WriteName("tuvo.com.kd-111", UnitListXml({{61, 8, "0.0.0.0", ""}}));
  WriteName("tuvo.com.kd-112", UnitListXml({{-5, 9, "0.0.0.0", ""}}));
  ASSERT_TRUE(Manager().Start("tuvo.com.kd-109", ReservedPort()));
  // Three different numbers keep the outcomes apart: -1 is the id of a record that no unit filled,
  // -2 means there is no record at that index, and -3 is the fallback given for a missing window.
  const auto idAt = [](int32_t index) {
    return ComBrevDeviceWindow::With(
        [&](ComBrevClientWndWin& w) { return w.GetUnit(index) != nullptr ? w.GetUnit(index)->GetId() : -2; }, -3);
  };
  // A unit's record is the count of units under the earlier names plus its own value. kd-109 takes
  // 0 and 1, so the kd-110 unit lands at 2 + 0 = 2, and the kd-111 unit at 3 + 61 = 64. That
  // refused unit is still counted, which puts the kd-112 unit at 4 - 5 = -1.
  EXPECT_EQ(idAt(0), 1);
  EXPECT_EQ(idAt(1), -1);  // no address: no record
  EXPECT_EQ(idAt(2), 7);
  EXPECT_TRUE(Logged(kLogError, "unit index error\t64"));
  EXPECT_TRUE(Logged(kLogError, "unit index error\t-1"));
  const KeyList keys = TableKeys();
  // A unit whose index is refused gets no objects either, while the kd-110 unit beside them keeps
  // its own.
  EXPECT_EQ(std::count(keys.begin(), keys.end(), "control.5xx:tuvo.com.kd-111[0]/unit[8]"), 0);
  EXPECT_EQ(std::count(keys.begin(), keys.end(), "control.5xx:tuvo.com.kd-112[0]/unit[9]"), 0);
  EXPECT_EQ(std::count(keys.begin(), keys.end(), "control.5xx:tuvo.com.kd-110[0]/unit[7]"), 1);
}

TEST_F(Kd109ManagerTest, AStartThatCannotServeFailsWithAFatalRecord) {
  struct Case {
    const char* what;
    bool common;          // tuvo_config.xml there
    std::string listPort;  // the service list's port of tuvo.com.kd-117, "" for no list
    int32_t argument;      // the port given to Start; 0: the service list's
    bool busy;             // the port is taken
    const char* record;
  };
  // The service list is read once per manager: the cases that read it come last.
  const int32_t port = ReservedPort();
  const std::string listed = std::to_string(port);
  // The rows fail at successive stages: loading, choosing the port, then opening the socket. With
  // the argument 0 the port comes from the service list, and with no list it stays 0, which is
  // what the second record shows. An argument of 1000 is refused as given.
  for (const Case& c : {Case{"no configuration", false, listed, 0, false, "LoadConfig error"},
                        Case{"no service list", true, "", 0, false, "settingPort error\t0"},
                        Case{"a port below 1024", true, "", 1000, false, "settingPort error\t1000"},
                        Case{"the port taken", true, listed, 0, true, "server start error"}}) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(conf_, ec)) std::filesystem::remove(entry, ec);
    if (c.common) WriteCommon(c.listPort);
    WriteName("tuvo.com.kd-109", UnitListXml({{0, 1, "0.0.0.0", ""}}));
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    if (c.busy) {
      sockaddr_in address{};
      address.sin_family = AF_INET;
      // The address is left at zero, the wildcard address, so the port is held on every local
      // interface.
      address.sin_port = htons(static_cast<uint16_t>(port));
      const int on = 1;
      ::setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
      ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
      // Listening matters: on Linux a port that is merely bound can be bound again when both
      // sockets use SO_REUSEADDR, but not while one of them listens.
      ASSERT_EQ(::listen(holder, 1), 0);
    }
    // EXPECT rather than ASSERT lets the case go on to close the holder, so the port is not kept
    // beyond it.
    EXPECT_FALSE(Manager().Start("tuvo.com.kd-109", c.argument));
    ::close(holder);
    EXPECT_TRUE(Logged(kLogFatal, c.record));
    EXPECT_EQ(Manager().GetPort(), 0);
    // Stop succeeds after a failed start as well, and it must leave no device window from the part
    // of the start that did run.
    EXPECT_TRUE(Manager().Stop());
    EXPECT_FALSE(ComBrevDeviceWindow::Exists());
  }
}

TEST_F(Kd109ManagerTest, NamesWithoutConfigurationAreLoggedAndTheStartGoesOn) {
  WriteCommon();
  WriteName("tuvo.com.kd-113", UnitListXml({{0, 4, "0.0.0.0", ""}}));
  ASSERT_TRUE(Manager().Start("tuvo.com.kd-109", ReservedPort()));
  // The eight names without a file produce these records, one kind for each of the three loading
  // steps.
  EXPECT_TRUE(Logged(kLogError, "LoadConfig error"));
  EXPECT_TRUE(Logged(kLogError, "LoadProperty error"));
  EXPECT_TRUE(Logged(kLogError, "CopyActive error"));
  // "search[0]" exists also without encoder units.
  EXPECT_EQ(TableKeys(), (KeyList{"control.5xx:tuvo.com.kd-113[0]/unit[4]", "control.search:search[0]"}));
}

TEST_F(Kd109ManagerTest, RestartRebuildsTheSameTableAndStopEndsEverythingAlsoTwice) {
  WriteCommon();
  WriteName("tuvo.com.kd-109", UnitListXml({{0, 1, "0.0.0.0", List("jpegChList", {Channel(0, 0)})}}));
  const int32_t port = ReservedPort();
  ASSERT_TRUE(Manager().Start("tuvo.com.kd-109", port));
  EXPECT_EQ(Manager().GetPort(), port);
  const KeyList first = TableKeys();
  // Holding this handle across the restart keeps the old object alive, so its address can't be
  // given to the new one. Without it, the comparison of the two pointers further down could fail
  // by chance.
  TuvoServiceObject before =
      Manager().GetServiceObject(BaseString(kEncoder + "1]/ch[0]"), BaseString(kInterfaceJpegStream), nullptr);
  ASSERT_TRUE(Manager().Start("tuvo.com.kd-109", port));  // the old socket is closed first: the port is free
  EXPECT_EQ(TableKeys(), first);
  TuvoServiceObject after =
      Manager().GetServiceObject(BaseString(kEncoder + "1]/ch[0]"), BaseString(kInterfaceJpegStream), nullptr);
  // The keys are the same but the objects are new: a restart rebuilds the table rather than
  // keeping entries, so a handle taken earlier goes on pointing to the old object.
  EXPECT_NE(before.GetImplementation(), after.GetImplementation());
  EXPECT_TRUE(ComBrevDeviceWindow::Exists());

  EXPECT_TRUE(Manager().Stop());
  EXPECT_TRUE(TableKeys().empty());
  EXPECT_FALSE(ComBrevDeviceWindow::Exists());
  EXPECT_EQ(Manager().GetPort(), 0);
  EXPECT_TRUE(Manager().Stop());
  // A lookup on a stopped manager gives an empty handle, even for a key that was valid a moment
  // ago.
  EXPECT_FALSE(Manager().GetServiceObject(BaseString(kEncoder + "1]/ch[0]"), BaseString(kInterfaceJpegStream), nullptr)
                   .HasImplementation());
  // What a session still holds stays usable until it lets go.
  EXPECT_EQ(after.GetValue(BaseString("x")).GetBool(), true);
}

TEST_F(Kd109ManagerTest, OperationsTheManagerDoesNotKeep) {
  TuvoMessage message(0, 0, kMakeShared);
  // The -1 shows that the lock was had and released; 0 would mean that it was not.
  EXPECT_EQ(Manager().Message(message, 0), -1);
  EXPECT_EQ(Manager().GetPropertyInstance().GetSizeOfChildlen(0), 0);
  EXPECT_EQ(Manager().GetActivePropertyInstance().GetSizeOfChildlen(0), 0);
  EXPECT_FALSE(Manager().GetServiceObject(3).HasImplementation());
  // The common object is there although this test never calls Start, since the constructor makes
  // it.
  EXPECT_TRUE(Manager().GetServiceObjectCommon().HasImplementation());
}

}  // namespace
}  // namespace tuvo::test

namespace tuvo::test {
namespace {

TEST_F(Kd109ManagerTest, StartsEveryDeviceSessionAndStopLeavesNoThreadBehind) {
  WriteCommon();
  // Units with an address: their sessions run threads (nothing listens on
  // their ports). Unit 1: a serial port, two alarm channels (one alarm
  // session), a picture channel, sound from and to the device, the HTTP
  // control; unit 2: the HTTP control alone; and the probe.
  WriteName("tuvo.com.kd-109",
            UnitListXml({{0, 1, "127.0.0.1",
                          List("serialChList", {Channel(0, 0)}) + List("alarmChList", {Channel(0, 0), Channel(1, 5)}) +
                              List("jpegChList", {Channel(0, 1)}) +
                              List("g711ChList", {Channel(0, 10), Channel(1, 11), Channel(2, 12)})},
                         {1, 2, "127.0.0.1", ""}},
                        "\t<comServiceInfo><searchHttpPort type=\"long\" value=\"1\"/></comServiceInfo>\r\n"));
  // The second round shows that a full stop leaves the manager able to start all its sessions
  // again.
  for (int round = 0; round < 2; ++round) {
    // Taken anew in each round, so that threads which were already running are not counted as the
    // manager's.
    const std::set<int> before = ThreadIds();
    ASSERT_TRUE(Manager().Start("tuvo.com.kd-109", ReservedPort()));
    EXPECT_FALSE(NewThreads(before).empty());
    // Unit 1 has six sessions: serial, alarm, picture, sound in, sound out and HTTP control. The
    // three audio channels need only two, as 10 and 12 are both "out". With the HTTP control of
    // unit 2 and the probe that makes 6 + 1 + 1 = 8.
    EXPECT_EQ(ComBrevDeviceWindow::With([](ComBrevClientWndWin& w) { return w.CountSessions(); }, 0), 8);
    ASSERT_TRUE(Manager().Stop());
    // Polls instead of looking once, which gives the thread ids some time to disappear after Stop
    // has returned.
    EXPECT_TRUE(WaitUntil([&] { return NewThreads(before).empty(); })) << NewThreads(before).size() << " left";
  }
}

}  // namespace
}  // namespace tuvo::test
