// The manager's start with the KD-103 build: the nodes of both names, the
// slots their units share, the sessions each unit gets ("alarmOut", channel
// 0 only), the alarm receiver only with alarm channels, and a second start
// that replaces everything. Test objects stand in every prototype slot.
#include "services/com-kd103/kd103_service_build.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "services/com-kd103/kd103_client_wnd_win.h"
#include "services/device-family/core/tests/manager_fixture.h"

namespace tuvo::kd103 {
namespace {

using KeyList = std::vector<std::string>;
using test::Channel;
using test::List;
using test::UnitListXml;

class Kd103BuildTest : public test::Kd109ManagerTest {
 protected:
  Kd103BuildTest() { UseComBrevServiceBuild(std::make_shared<Kd103ServiceBuild>()); }
  ~Kd103BuildTest() override {
    UseComBrevServiceBuild(nullptr);
    test::SetSetting("alarmOut", 0);
  }
  static std::string AlarmPort(int32_t port) {
    return "\t<comServiceInfo><alarmUdpPort type=\"long\" value=\"" + std::to_string(port) +
           "\"/></comServiceInfo>\r\n";
  }
  // Runs use(table) on the installed KD-103 table.
  template <class Use>
  auto Table(Use&& use) {
    return WithKd103Table(std::forward<Use>(use), decltype(use(std::declval<ComBrevClientWndWin&>())){});
  }
  bool HasSession(int32_t slot, tuvo::ComBrevClientWndWin::SessionKind kind, int32_t index = 0) {
    return Table([&](ComBrevClientWndWin& t) { return t.GetSession(slot, kind, index) != nullptr; });
  }
  static constexpr auto kHttp = tuvo::ComBrevClientWndWin::SessionKind::kHttp;
  static constexpr auto kJpeg = tuvo::ComBrevClientWndWin::SessionKind::kJpeg;
};

TEST_F(Kd103BuildTest, BothNamesShareTheSlotsAndMakeTheirNodes) {
  ASSERT_TRUE(test::SetSetting("alarmOut", 1));
  WriteCommon();
  const std::string channels =
      List("alarmChList", {Channel(0, 0), Channel(1, 2)}) +
      List("jpegChList", {Channel(0, 0), Channel(1, 1, "<transmissionMode value=\"Multicast\"/>")});
  // kd-103: unit 1, a unit without address (still counted), a unit at 62 (+0).
  WriteName("tuvo.com.kd-103", UnitListXml({{0, 1, "127.0.0.1", channels}, {1, 5, "", channels}}, AlarmPort(0)));
  // kd-106: unit 2 at 0 (+2 = slot 2), unit 3 at 62 (+2 = 64: refused).
  WriteName("tuvo.com.kd-106", UnitListXml({{0, 2, "127.0.0.1", List("jpegChList", {Channel(0, 0)})},
                                            {62, 3, "127.0.0.1", channels}}));
  ASSERT_TRUE(Manager().Start("tuvo.com.kd-103", test::ReservedPort()));

  const std::string u1 = "tuvo.com.kd-103[0]/unit[1]";
  const std::string u2 = "tuvo.com.kd-106[0]/unit[2]";
  KeyList expected = {"control.camera:" + u1 + "/ch[0]",     "control.camera:" + u1 + "/ch[1]",
                      "control.camera:" + u2 + "/ch[0]",     "control.event:" + u1 + "/ch[0]",
                      "control.event:" + u1 + "/ch[2]",      "control.search:search[0]",
                      "stream.video.jpeg:" + u1 + "/ch[0]",  "stream.video.jpeg:" + u1 + "/ch[1]",
                      "stream.video.jpeg:" + u2 + "/ch[0]"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(TableKeys(), expected);  // no control.5xx: the build has no parameter nodes
  EXPECT_TRUE(Logged(kLogError, "unit index error\t64"));
  TuvoServiceObject multicast =
      Manager().GetServiceObject(BaseString(u1 + "/ch[1]"), BaseString(kInterfaceJpegStream), nullptr);
  ASSERT_TRUE(multicast.HasImplementation());
  EXPECT_EQ(multicast.GetSlot(), kSlotMulticastJpegStream);

  EXPECT_EQ(Table([](ComBrevClientWndWin& t) { return t.GetUnit(0)->GetId(); }), 1);
  EXPECT_EQ(Table([](ComBrevClientWndWin& t) { return t.GetUnit(2)->GetId(); }), 2);
  EXPECT_EQ(Table([](ComBrevClientWndWin& t) { return t.FindSlot("tuvo.com.kd-106", 2); }), 2);
  // One picture session (channel 0) and one HTTP session per unit.
  EXPECT_TRUE(HasSession(0, kJpeg, 0));
  EXPECT_FALSE(HasSession(0, kJpeg, 1));
  EXPECT_TRUE(HasSession(0, kHttp));
  EXPECT_TRUE(HasSession(2, kHttp));
  EXPECT_FALSE(HasSession(1, kHttp));  // no address
  // Alarm channels exist: the receiver runs on the port the kernel gave.
  EXPECT_TRUE(Table([](ComBrevClientWndWin& t) { return t.GetUdpSession() != nullptr; }));

  // A second start replaces the objects and the table (a new table has
  // not handed out its alarm watch yet).
  EXPECT_TRUE(Table([](ComBrevClientWndWin& t) { return t.MarkAlarmThreadStarted(); }));
  ASSERT_TRUE(Manager().Start("tuvo.com.kd-103", test::ReservedPort()));
  EXPECT_EQ(TableKeys(), expected);
  EXPECT_TRUE(Table([](ComBrevClientWndWin& t) { return t.MarkAlarmThreadStarted(); }));
}

TEST_F(Kd103BuildTest, AUnitIdTakenByTheOtherNameIsRefused) {
  WriteCommon();
  WriteName("tuvo.com.kd-103", UnitListXml({{0, 1, "127.0.0.1", List("jpegChList", {Channel(0, 0)})}}));
  WriteName("tuvo.com.kd-106", UnitListXml({{0, 1, "127.0.0.2", List("jpegChList", {Channel(0, 0)})},
                                            {1, 2, "127.0.0.3", List("jpegChList", {Channel(0, 0)})}}));
  ASSERT_TRUE(Manager().Start("tuvo.com.kd-103", test::ReservedPort()));
  EXPECT_EQ(TableKeys(), (KeyList{"control.search:search[0]", "stream.video.jpeg:tuvo.com.kd-103[0]/unit[1]/ch[0]",
                                  "stream.video.jpeg:tuvo.com.kd-106[0]/unit[2]/ch[0]"}));
  EXPECT_TRUE(Logged(kLogError, "unit id error\t1"));
  // Unit 1 of kd-106 took no slot: kd-103's unit 1 keeps its own session.
  EXPECT_EQ(Table([](ComBrevClientWndWin& t) { return t.GetUnit(1)->GetId(); }), -1);
  EXPECT_EQ(Table([](ComBrevClientWndWin& t) { return t.GetUnit(2)->GetId(); }), 2);
}

TEST_F(Kd103BuildTest, WithoutAlarmOutOrAlarmChannelsThereIsLess) {
  WriteCommon();
  WriteName("tuvo.com.kd-103", UnitListXml({{0, 1, "127.0.0.1", List("jpegChList", {Channel(0, 0)})}}, AlarmPort(0)));
  ASSERT_TRUE(Manager().Start("tuvo.com.kd-103", test::ReservedPort()));
  EXPECT_EQ(TableKeys(), (KeyList{"control.search:search[0]", "stream.video.jpeg:tuvo.com.kd-103[0]/unit[1]/ch[0]"}));
  EXPECT_TRUE(HasSession(0, kJpeg, 0));
  EXPECT_FALSE(HasSession(0, kHttp));
  EXPECT_FALSE(Table([](ComBrevClientWndWin& t) { return t.GetUdpSession() != nullptr; }));
}

}  // namespace
}  // namespace tuvo::kd103
