// The UDP alarm receiver: which markers raise which channels, that only
// configured unit addresses count (the kd-103 unit first when both names
// have the address), the least interval per unit and channel on the clock
// seam, and a real datagram through the port.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/clock/clock.h"
#include "services/com-kd103/kd103_client_wnd_win.h"
#include "services/com-kd103/udp_alarm_text.h"
#include "services/device-family/device/tests/device_test_support.h"

namespace tuvo::kd103 {
namespace {

using test::RecordingContext;

TEST(AlarmMarkersTest, MarkersRaiseTheirChannels) {
  struct Case {
    const char* text;
    std::array<bool, 3> raised;
  };
  const Case cases[] = {
      {"Alarm1", {true, false, false}},
      {"xxAlarm2yy", {false, true, false}},
      {"Motion detected", {false, false, true}},
      {"Alarm2 Motion Alarm1", {true, true, true}},
      {"alarm1 ALARM2 motion", {false, false, false}},  // case matters
      {"Alarm3 Alarm 1 Alarm", {false, false, false}},
      {"", {false, false, false}},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadAlarmMarkers(c.text), c.raised) << c.text;
  // A zero byte ends the camera's text; nothing past 10000 bytes is read.
  EXPECT_EQ(ReadAlarmMarkers(std::string_view("Alarm1\0Motion", 13)), (std::array<bool, 3>{true, false, false}));
  EXPECT_EQ(ReadAlarmMarkers(std::string(9995, ' ') + "Motion"), (std::array<bool, 3>{false, false, false}));
  EXPECT_EQ(ReadAlarmMarkers(std::string(9994, ' ') + "Motion"), (std::array<bool, 3>{false, false, true}));
}

class UdpAlarmTest : public ::testing::Test {
 protected:
  UdpAlarmTest() {
    test::EnsureDeviceSetup();
    Clock::SetManual(true);
    table_ = std::make_unique<ComBrevClientWndWin>(&context_);
    // kd-103: unit 1 at 127.0.0.21 (slot 0), unit 2 at 127.0.0.22 (slot 1);
    // kd-106: unit 5 at 127.0.0.21 as well (slot 2), unit 6 at 127.0.0.26.
    table_->SetUnitInfo(0, 1, "127.0.0.21", 1, 1, "admin", "x", "tuvo.com.kd-103");
    table_->SetUnitInfo(1, 2, "127.0.0.22", 1, 1, "admin", "x", "tuvo.com.kd-103");
    table_->SetUnitInfo(2, 5, "127.0.0.21", 1, 1, "admin", "x", "tuvo.com.kd-106");
    table_->SetUnitInfo(3, 6, "127.0.0.26", 1, 1, "admin", "x", "tuvo.com.kd-106");
    for (const auto& [name, id] : {std::pair{"tuvo.com.kd-103", 1}, {"tuvo.com.kd-103", 2}, {"tuvo.com.kd-106", 6}}) {
      for (int32_t ch = 0; ch < 3; ++ch) EXPECT_TRUE(table_->SetAlarmTrigger(name, id, ch, "on", 5000));
    }
    receiver_ = std::make_unique<ComBrevClientSessionUdpCtrlWin>(&context_, table_.get());
  }
  ~UdpAlarmTest() override {
    // The clock runs again before the threads end: their waits and pauses
    // are on it, and nobody moves a stopped clock any more.
    Clock::SetManual(false);
    receiver_.reset();
    table_.reset();
    Clock::Reset();
  }
  // The nodes reported so far.
  std::vector<std::string> Reports() {
    std::vector<std::string> nodes;
    for (const auto& r : context_.All()) {
      EXPECT_EQ(r.Get("/command"), "REPORT");
      EXPECT_EQ(r.Get("/param/name"), "event");
      EXPECT_EQ(r.interface, "control.event");
      nodes.push_back(r.node);
    }
    return nodes;
  }

  RecordingContext context_;
  std::unique_ptr<ComBrevClientWndWin> table_;
  std::unique_ptr<ComBrevClientSessionUdpCtrlWin> receiver_;
};

TEST_F(UdpAlarmTest, OnlyConfiguredAddressesReportAndKd103WinsASharedAddress) {
  receiver_->ProcessDatagram("Alarm1", "127.0.0.99");  // nobody's
  receiver_->ProcessDatagram("Alarm1", "127.0.0.2");   // a prefix of an address is not the address
  receiver_->ProcessDatagram("Motion Alarm2 Alarm1", "127.0.0.21");
  receiver_->ProcessDatagram("Alarm2", "127.0.0.26");
  EXPECT_EQ(Reports(), (std::vector<std::string>{"tuvo.com.kd-103[0]/unit[1]/ch[0]", "tuvo.com.kd-103[0]/unit[1]/ch[1]",
                                                 "tuvo.com.kd-103[0]/unit[1]/ch[2]",
                                                 "tuvo.com.kd-106[0]/unit[6]/ch[1]"}));
}

TEST_F(UdpAlarmTest, TheLeastIntervalHoldsPerUnitAndChannel) {
  receiver_->ProcessDatagram("Alarm1", "127.0.0.21");
  Clock::Advance(4999);
  receiver_->ProcessDatagram("Alarm1", "127.0.0.21");  // within 5000 ms: silent
  receiver_->ProcessDatagram("Alarm1", "127.0.0.22");  // another unit: its own interval
  receiver_->ProcessDatagram("Alarm2", "127.0.0.21");  // another channel: its own interval
  Clock::Advance(1);
  receiver_->ProcessDatagram("Alarm1", "127.0.0.21");
  EXPECT_EQ(Reports(), (std::vector<std::string>{"tuvo.com.kd-103[0]/unit[1]/ch[0]", "tuvo.com.kd-103[0]/unit[2]/ch[0]",
                                                 "tuvo.com.kd-103[0]/unit[1]/ch[1]",
                                                 "tuvo.com.kd-103[0]/unit[1]/ch[0]"}));
}

TEST_F(UdpAlarmTest, IntervalZeroReportsEveryDatagramAndAMissingObjectKeepsTheTime) {
  ASSERT_TRUE(table_->SetAlarmTrigger("tuvo.com.kd-103", 2, 0, "on", 0));
  for (int k = 0; k < 3; ++k) receiver_->ProcessDatagram("Alarm1", "127.0.0.22");
  EXPECT_EQ(Reports().size(), 3u);
  // Channel 2 of unit 1 has no event object: nothing is reported and the
  // channel's last report time stays, so the next datagram with the object
  // there reports at once.
  context_.served = [](const std::string& node, const std::string&) { return node.find("unit[1]/ch[2]") == std::string::npos; };
  receiver_->ProcessDatagram("Motion", "127.0.0.21");
  EXPECT_EQ(Reports().size(), 3u);
  context_.served = [](const std::string&, const std::string&) { return true; };
  receiver_->ProcessDatagram("Motion", "127.0.0.21");
  EXPECT_EQ(Reports().size(), 4u);
}

TEST_F(UdpAlarmTest, AlarmChannelsOutsideZeroToTwoAreRefused) {
  EXPECT_FALSE(table_->SetAlarmTrigger("tuvo.com.kd-103", 1, 3, "on", 0));
  EXPECT_FALSE(table_->SetAlarmTrigger("tuvo.com.kd-103", 1, -1, "on", 0));
  EXPECT_FALSE(table_->SetAlarmTrigger("tuvo.com.kd-106", 1, 0, "on", 0));  // unit 1 is kd-103's
}

TEST_F(UdpAlarmTest, ADatagramThroughThePortReports) {
  Clock::Reset();  // the receiver's thread waits on the real clock
  table_->SetAlarmReceivePort(0);  // the kernel picks the port
  ASSERT_EQ(table_->StartUdpCtrl(), 0);
  EXPECT_EQ(table_->StartUdpCtrl(), -1);  // once only
  ComBrevClientSessionUdpCtrlWin* session = table_->GetUdpSession();
  const int64_t deadline = Clock::TickMs() + test::kHangMs;
  while (session->GetBoundPort() == 0 && Clock::TickMs() < deadline) Clock::SleepMs(1);
  ASSERT_NE(session->GetBoundPort(), 0);
  EXPECT_TRUE(table_->IsAlarmPortOpened());

  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  ::inet_pton(AF_INET, "127.0.0.26", &from.sin_addr);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(session->GetBoundPort()));
  ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  const std::string text = "event: Motion\r\n";
  ASSERT_EQ(::sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
            static_cast<ssize_t>(text.size()));
  ::close(fd);
  ASSERT_TRUE(context_.WaitFor(1));
  EXPECT_EQ(context_.At(0).node, "tuvo.com.kd-106[0]/unit[6]/ch[2]");
}

}  // namespace
}  // namespace tuvo::kd103
