/*
 * Checks the multicast JPEG stream object against fakes, with no real socket or thread needed.
 * Commands and datagrams both enter through Recv, and the tests then make the object's ThreadCall
 * steps (join, datagram, tick, leave) by hand, so each step happens at a known point. Results are
 * read from the messages in the fake sessions, the calls recorded for the multicast socket and
 * timer, and the captured log. The usual order is Make, a START command, the join step, then
 * datagrams or ticks.
 */
#include "services/device-family/objects/com_brev_service_object_multicast_jpeg_stream.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstring>

#include "framework/base/memory/base_memory_block.h"
#include "framework/testing/framework_fixture.h"
#include "services/device-family/objects/tests/multicast_test_packets.h"
#include "services/device-family/objects/tests/stream_object_fakes.h"

namespace tuvo::test {
namespace {

using Object = ComBrevServiceObjectMulticastJpegStream;

// Members are destroyed in reverse order, so object_ goes before the sessions, environment and log
// it was working with. Keep it declared after them.
class MulticastJpegStreamTest : public ::testing::Test {
 protected:
  void SetUp() override { EnsureObjectSetup(); }

  // Adds sessions numbered from 1. An ASSERT that fails in here ends only this helper, and the
  // calling test runs on with whatever was built.
  void Make(int32_t sessions = 3) {
    env_.config = ConfigFromXml(OneChannelConfig(
        "jpegChList", 2, 0,
        "<name value=\"yard\"/><multicastIp value=\"239.18.0.1\"/><multicastPort type=\"long\" value=\"5004\"/>"));
    object_ = std::make_unique<Object>(NodeIdOf(env_.config, "/unitList/unit/jpegChList/ch"), env_.Make());
    object_->SetValue(BaseString("serviceName"), UtilTypedValue("tuvo.com.kd-109", 0, kMakeOwning));
    ASSERT_TRUE(object_->Start());
    for (int32_t n = 1; n <= sessions; ++n) {
      // A session of this other kind must be refused, and the refusal must leave the number free
      // for the stream session added next.
      ASSERT_FALSE(object_->AddSession(n, sessions_[n], BaseString("stream.video.jpeg")));
      ASSERT_TRUE(object_->AddSession(n, sessions_[n], kSessionKindStream));
    }
  }
  // Recv writes its answer into the message it is given, so the returned message is the reply, not
  // the command. Recv's own return value is kept in result_.
  TuvoMessage Send(int32_t session, const char* command, std::map<std::string, int32_t> numbers = {},
                   std::map<std::string, std::string> text = {}) {
    TuvoMessage message = Command(session, command, text, numbers);
    result_ = object_->Recv(message, 0);
    return message;
  }
  // A datagram as the transport delivers it.
  void Datagram(const std::vector<uint8_t>& bytes, const char* from = "198.18.0.2") {
    TuvoMessage message(0, 0, kMakeShared);
    BaseMemoryBlock data(static_cast<int32_t>(bytes.size()), kMakeShared);
    std::memcpy(data.GetBuffer(), bytes.data(), bytes.size());
    data.SetData(nullptr, static_cast<int32_t>(bytes.size()));
    message.SetData(data);
    // The sender's address travels as the message header, and the source check goes by it. The
    // port stays zero.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &address.sin_addr);
    BaseMemoryBlock header(sizeof(address), kMakeShared);
    std::memcpy(header.GetBuffer(), &address, sizeof(address));
    header.SetData(nullptr, sizeof(address));
    message.SetHeader(header);
    object_->Recv(message, Object::kDatagramArgument);
  }
  // Queues all the datagrams first, then handles them in one step, so a picture split over several
  // datagrams is complete after a single call.
  void Deliver(const std::vector<std::vector<uint8_t>>& datagrams, const char* from = "198.18.0.2") {
    for (const auto& d : datagrams) Datagram(d, from);
    object_->ThreadCall(Object::kDatagram);
  }
  // One tick stands for one second of the object's 1000 ms timer; no real time passes.
  void Tick(int32_t times = 1) {
    for (int32_t i = 0; i < times; ++i) object_->ThreadCall(Object::kTick);
  }
  size_t Events(const char* key) { return EventsNamed(log_, key); }
  std::vector<std::string>& SocketCalls() { return env_.multicast->calls; }

  ObjectSetup setup_;
  CapturedLog log_;
  FakeEnv env_;
  std::map<int32_t, FakeSession> sessions_;
  std::unique_ptr<Object> object_;
  int32_t result_ = 0;
};

TEST_F(MulticastJpegStreamTest, ReceivesWhileASessionAsksForPictures) {
  env_.settings["under1Fps"] = 1;
  Make();
  Send(1, "START", {{"/param/rate", 5}});
  object_->ThreadCall(Object::kJoin);
  EXPECT_EQ(SocketCalls(), (std::vector<std::string>{"join 239.18.0.1 5004"}));
  EXPECT_EQ(env_.timers.at(0)->calls.front(), "start 0 1000 1000");
  Send(2, "START", {{"/param/rate", 15}});
  Send(3, "START", {{"/param/rate", -10}});
  // The highest rate asked for wins: of 5, 15 and -10 the group is received at 15. Once every
  // session has stopped, the rate falls to 0.
  EXPECT_EQ(object_->GetCurrentRate(), 15);
  for (int32_t n = 1; n <= 3; ++n) Send(n, "STOP");
  EXPECT_EQ(object_->GetCurrentRate(), 0);
  object_->ThreadCall(Object::kLeave);
  EXPECT_EQ(SocketCalls().back(), "leave");
  EXPECT_FALSE(object_->IsJoined());
}

TEST_F(MulticastJpegStreamTest, RatesAreLimitedLikeTheDevicePictures) {
  struct Case {
    std::optional<int32_t> asked;
    int32_t answered;  // the rate the client's session paces at
    int32_t received;  // the rate the group is received for
  };
  // Rates 0 and -5 receive as 1 picture a second, and the client's own
  // session thins that to the rate asked: the answer is what it delivers.
  for (const Case& c : {Case{45, 30, 30}, Case{2000, 30, 30}, Case{-5, -5, 1}, Case{0, 0, 1},
                        Case{std::nullopt, 1, 1}}) {
    // A fresh environment and object for each case keep the rate of the case before from carrying
    // over.
    env_ = FakeEnv{};
    Make(1);
    std::map<std::string, int32_t> numbers;
    // Leaving the parameter out differs from sending 0: no rate is answered with 1, while 0 is
    // answered with 0.
    if (c.asked) numbers["/param/rate"] = *c.asked;
    TuvoMessage answer = Send(1, "START", numbers);
    EXPECT_EQ(TextOf(answer, "/command"), "OK.START");
    EXPECT_EQ(LongOf(answer, "/param/rate"), c.answered) << c.asked.value_or(-999);
    EXPECT_EQ(object_->GetCurrentRate(), c.received);
  }
  // Make(1) added only session 1, so a command from session 9 must get an error.
  TuvoMessage unknown = Send(9, "START", {{"/param/rate", 5}});
  EXPECT_EQ(result_, kMessageReplyError);
  EXPECT_EQ(TextOf(unknown, "/command"), "ERROR.START");
}

TEST_F(MulticastJpegStreamTest, PicturesGoToEverySessionWithTheMarkers) {
  Make(2);
  Send(1, "START", {{"/param/rate", 10}});
  object_->ThreadCall(Object::kJoin);
  Send(1, "SET", {}, {{"/param/alarm", "door"}, {"/param/rec", "true"}});
  object_->SetValue(BaseString("position"), UtilTypedValue("gate", 0, kMakeOwning));
  const auto picture = TestPicture(5000);
  // The four datagrams carry sequence numbers 7 to 10. The next pictures start at 11 and 13, so
  // the numbering has no gap that would look like loss.
  Deliver(RtpPicture(7, picture, 4));
  // Session 2 has not sent START, yet it gets the picture too, with the markers session 1 set.
  for (int32_t n : {1, 2}) {
    auto messages = sessions_[n].Messages();
    ASSERT_EQ(messages.size(), 1u) << n;
    TuvoMessage& m = messages[0];
    EXPECT_EQ(m.GetType(), kMessageJpeg);
    EXPECT_EQ(TextOf(m, "/command"), "DATA");
    EXPECT_EQ(LongOf(m, "/data/length"), 5000);
    EXPECT_EQ(TextOf(m, "/param/camera"), "yard");
    EXPECT_EQ(TextOf(m, "/param/position"), "gate");
    EXPECT_EQ(TextOf(m, "/param/alarm"), "door");
    EXPECT_EQ(TextOf(m, "/param/time").size(), 17u);
    BaseMemoryBlock data;
    m.GetData(data);
    ASSERT_EQ(data.GetDataSize(), 5000);
    EXPECT_EQ(std::vector<uint8_t>(data.GetData(), data.GetData() + 5000), picture);
  }
  EXPECT_EQ(Events("/string/service/com/found"), 1u);
  Deliver(RtpPicture(11, TestPicture(900), 2));
  EXPECT_EQ(Events("/string/service/com/found"), 1u);
  // Session 2 has to ask for pictures before session 1 goes, or nobody would be asking for them
  // any more.
  Send(2, "START", {{"/param/rate", 10}});
  object_->DeleteSession(1);  // the session that set the marker: it goes off
  Deliver(RtpPicture(13, TestPicture(900), 2));
  ASSERT_EQ(sessions_[2].Messages().size(), 3u);
  auto last = sessions_[2].Messages().back();
  EXPECT_EQ(TextOf(last, "/param/rec"), "<none>");
}

TEST_F(MulticastJpegStreamTest, OnlyTheUnitsDatagramsAreTaken) {
  Make(1);
  Send(1, "START", {{"/param/rate", 10}});
  object_->ThreadCall(Object::kJoin);
  Deliver(RtpPicture(1, TestPicture(800), 2), "198.18.0.9");
  EXPECT_TRUE(sessions_[1].Messages().empty());
  env_ = FakeEnv{};
  env_.settings["multicastSourceCheck"] = 0;
  sessions_.clear();
  Make(1);
  Send(1, "START", {{"/param/rate", 10}});
  object_->ThreadCall(Object::kJoin);
  Deliver(RtpPicture(1, TestPicture(800), 2), "198.18.0.9");
  EXPECT_EQ(sessions_[1].Messages().size(), 1u);
}

TEST_F(MulticastJpegStreamTest, TenQuietSecondsSendABlankAndJoinAgain) {
  Make(1);
  Send(1, "START", {{"/param/rate", 10}});
  object_->ThreadCall(Object::kJoin);
  // Nine quiet ticks send nothing; the tenth sends the blank and leaves the group, and the
  // eleventh joins again.
  Tick(9);
  EXPECT_TRUE(sessions_[1].Messages().empty());
  Tick();
  ASSERT_EQ(sessions_[1].Messages().size(), 1u);
  TuvoMessage blank = sessions_[1].Messages()[0];
  EXPECT_EQ(TextOf(blank, "/param/error"), "Not found");
  EXPECT_EQ(blank.GetType(), kMessageSsp);
  EXPECT_EQ(Events("/string/service/com/notFound"), 1u);
  EXPECT_EQ(SocketCalls().back(), "leave");
  Tick();
  EXPECT_EQ(SocketCalls().back(), "join 239.18.0.1 5004");

  Deliver(RtpPicture(1, TestPicture(800), 2));
  EXPECT_EQ(Events("/string/service/com/found"), 1u);
  // After a picture has been seen, an outage counts as a disconnect, not as "not found". This
  // second outage spans two quiet periods with a rejoin between them: each sends its own blank,
  // but only the first writes the event.
  Tick(10);
  Tick(1);  // join again
  Tick(10);
  EXPECT_EQ(Events("/string/service/com/disconnect"), 1u);  // once per outage
  auto messages = sessions_[1].Messages();
  EXPECT_EQ(TextOf(messages.back(), "/param/error"), "Disconnect");
  EXPECT_EQ(messages.size(), 4u);  // blank, picture, blank, blank
  Deliver(RtpPicture(3, TestPicture(800), 2));
  EXPECT_EQ(Events("/string/service/com/found"), 2u);
}

TEST_F(MulticastJpegStreamTest, NothingIsQueuedWhenFullDropsNothing) {
  env_.settings["multicastRecvBufferFullDeleteSize"] = 0;
  Make(1);
  Send(1, "START", {{"/param/rate", 10}});
  object_->ThreadCall(Object::kJoin);
  Deliver(RtpPicture(1, TestPicture(800), 2));
  EXPECT_TRUE(sessions_[1].Messages().empty());
}

TEST_F(MulticastJpegStreamTest, AFullQueueDropsTheOldest) {
  env_.settings["multicastRecvBufferSize"] = 20;
  Make(1);
  Send(1, "START", {{"/param/rate", 10}});
  object_->ThreadCall(Object::kJoin);
  const auto pictures = RtpPicture(1, TestPicture(6000), 30);  // the first packets are lost
  // All 30 datagrams are queued before any is handled, which overruns the limit of 20. With its
  // first packets dropped, the picture can't be completed and none is sent.
  for (const auto& d : pictures) Datagram(d);
  object_->ThreadCall(Object::kDatagram);
  EXPECT_TRUE(sessions_[1].Messages().empty());
  Deliver(RtpPicture(100, TestPicture(600), 2));  // the overflow ends
  EXPECT_EQ(sessions_[1].Messages().size(), 1u);
  bool recorded = false;
  // Comparing with 0 accepts only records whose text starts with the phrase.
  for (const CapturedRecord& r : log_.File().Records()) recorded |= r.secondText.find("m_recvBuffer full") == 0;
  EXPECT_TRUE(recorded);
}

}  // namespace
}  // namespace tuvo::test
