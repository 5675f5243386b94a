// The EXECUTE-only control interface: what each request gets back on the
// wire, read from and written as the framing transport's bytes, with the
// ERROR record that goes with every refusal.
#include "framework/service/execute_control.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/testing/framework_fixture.h"
#include "framework/testing/service_test_support.h"
#include "framework/transport/ssp/ssp_factory_setup.h"
#include "framework/transport/ssp/ssp_reader.h"
#include "framework/transport/ssp/ssp_writer.h"

namespace tuvo {
namespace {

// Handed to Route and expected back in the second field of each ERROR record, which ties the
// record to the caller that asked.
constexpr int32_t kTag = 3;

// Parses one framed request by feeding all its bytes at once. When nothing was parsed the
// expectation fails, but a blank message is still returned, so the sink's empty vector is not
// indexed.
TuvoMessage Read(const std::string& bytes) {
  SspReader reader(SspFramingDialect());
  SspCollectSink sink;
  reader.Feed(bytes, sink);
  EXPECT_EQ(sink.messages.size(), 1u) << bytes;
  return sink.messages.empty() ? TuvoMessage(0, 0, kMakeShared) : sink.messages[0].message;
}

// Frames a message as the transport would send it. The 7 given to the writer is the one that shows
// up in the expected replies as "SSP/1.0/7".
std::string Written(TuvoMessage& message) {
  std::string out;
  EXPECT_TRUE(SspWriter(SspFramingDialect()).WriteMessage(message, 7, out));
  return out;
}

// Runs each request through Route and checks three things together: the answer code, the reply's
// bytes and the ERROR record. START and STOP are accepted, GET is refused as a method, and EXECUTE
// is refused when its command is absent or not one of the two registered names.
TEST(ExecuteControlTest, AnswersAndRefusalsOnTheWire) {
  test::EnsureServiceSetup();
  static SspFactorySetup ssp;
  const ExecuteControl control("control.service", {"updateCamera", "updateMap"});
  struct Case {
    const char* request;
    const char* reply;  // what goes back; empty: the command is the object's
    const char* subject;
    const char* record;  // the ERROR record's message; empty: none
    // Position of the command in the list given to the constructor, so updateMap is 1. It is
    // compared only in the rows with an empty reply.
    size_t command;
  };
  const Case cases[] = {
      {"SSP/1.0/7 START control.service\r\n\r\n", "SSP/1.0/7 OK.START control.service\r\n\r\n", "", "", 0},
      {"SSP/1.0/7 STOP control.service\r\n\r\n", "SSP/1.0/7 OK.STOP control.service\r\n\r\n", "", "", 0},
      {"SSP/1.0/7 GET control.service\r\n\r\n",
       "SSP/1.0/7 ERROR.GET control.service cause=\"not support this command\"\r\n\r\n", "GET",
       "no support command", 0},
      {"SSP/1.0/7 EXECUTE control.service\r\n\r\n",
       "SSP/1.0/7 ERROR.EXECUTE control.service cause=\"not found param(command)\"\r\n\r\n", "",
       "EXECUTE:no command", 0},
      {"SSP/1.0/7 EXECUTE control.service command=format\r\n\r\n",
       "SSP/1.0/7 ERROR.EXECUTE control.service cause=\"not support this command\"\r\n\r\n", "format",
       "EXECUTE:no support command", 0},
      {"SSP/1.0/7 EXECUTE control.service command=updateCamera\r\n\r\n", "", "", "", 0},
      {"SSP/1.0/7 EXECUTE control.service command=updateMap\r\n\r\n", "", "", "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    // Made anew for each row, because the error count at the end of the loop must cover this
    // request alone.
    test::CapturedLog captured;
    BaseLog log(0, 0, kMakeOwning);
    log.SetName(BaseString("ExecuteControlTest"));
    TuvoMessage message = Read(c.request);
    const ExecuteControl::Routed routed = control.Route(message, log, kTag);
    // With an empty reply Route has left the answer unset and only picked the command; the caller
    // carries it out and then answers through Reply.
    if (*c.reply == '\0') {
      EXPECT_FALSE(routed.answered);
      EXPECT_EQ(routed.command, c.command);
      // The object's own parameters stay readable after routing.
      bool ok = true;
      const char* named = routed.values.GetStringPtr(PathText("/param/command"), ok);
      ASSERT_TRUE(ok && named != nullptr);
      EXPECT_EQ(std::string(named), c.command == 0 ? "updateCamera" : "updateMap");
      // Reply turns the request itself into the answer: the same message now reads OK.EXECUTE,
      // without the command parameter.
      EXPECT_EQ(control.Reply(message, "EXECUTE"), kMessageReply);
      EXPECT_EQ(Written(message), "SSP/1.0/7 OK.EXECUTE control.service\r\n\r\n");
    } else {
      ASSERT_TRUE(routed.answered);
      // A row with a record expects the error code, one without expects the plain reply code. GET
      // has a record, so it must give kMessageReplyError.
      EXPECT_EQ(*routed.answered, *c.record == '\0' ? kMessageReply : kMessageReplyError);
      EXPECT_EQ(Written(message), c.reply);
    }
    int errors = 0;
    for (const test::CapturedRecord& r : captured.File().Records()) {
      if (r.level != kLogError) continue;
      ++errors;
      EXPECT_EQ(r.second, kTag);
      EXPECT_EQ(r.firstText, c.subject);
      EXPECT_EQ(r.secondText, c.record);
    }
    EXPECT_EQ(errors, *c.record == '\0' ? 0 : 1);
  }
}

}  // namespace
}  // namespace tuvo
