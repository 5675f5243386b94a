// A guarded reader (a connection a server accepted): payloads above its
// limit and beyond the process-wide budget are fatal errors, and the budget
// is given back whatever ends a payload.
#include <gtest/gtest.h>

#include "framework/transport/ssp/ssp_payload_budget.h"
#include "framework/transport/ssp/ssp_reader.h"
#include "framework/transport/ssp/tests/ssp_fixture.h"

namespace tuvo {
namespace {

class ReaderGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureSspSetup();
    SspPayloadBudget::SetLimit(100);
  }
  void TearDown() override { SspPayloadBudget::SetLimit(SspPayloadBudget::kDefaultBytes); }
};

TEST_F(ReaderGuardTest, PayloadsOverTheLimitOrTheBudgetAreFatal) {
  for (const SspDialect& dialect : {SspFramingDialect(), SspTcpSspDialect()}) {
    SCOPED_TRACE(dialect.name);
    SspReader first(dialect);
    SspReader second(dialect);
    first.Guard(80, true);
    second.Guard(80, true);
    SspCollectSink sink;
    const std::string tooLong = "SSP/1.0 SET x\r\n length=81\r\nSSP/1.0 GET x\r\n\r\n";
    EXPECT_LT(first.Feed(tooLong, sink), tooLong.size()) << "stops at the bad length";
    EXPECT_TRUE(sink.messages.empty());
    ASSERT_EQ(sink.errors.size(), 1U);
    EXPECT_TRUE(sink.errors[0].fatal);
    EXPECT_EQ(SspPayloadBudget::InUse(), 0);

    first.Reset();
    first.Feed("SSP/1.0 SET x\r\n length=60\r\nabc", sink);
    EXPECT_EQ(SspPayloadBudget::InUse(), 60) << "taken when the header ends";
    second.Feed("SSP/1.0 SET x\r\n length=41\r\n", sink);
    ASSERT_EQ(sink.errors.size(), 2U);
    EXPECT_TRUE(sink.errors[1].fatal) << "60 + 41 is over the budget of 100";
    EXPECT_EQ(SspPayloadBudget::InUse(), 60);
    second.Reset();
    second.Feed("SSP/1.0 SET x\r\n length=40\r\n", sink);
    EXPECT_EQ(SspPayloadBudget::InUse(), 100);
    second.Feed(std::string(40, 'y') + "\r\n\r\n", sink);
    EXPECT_EQ(SspPayloadBudget::InUse(), 60) << "given back when complete";
    ASSERT_EQ(sink.messages.size(), 1U);
    first.Reset();
    EXPECT_EQ(SspPayloadBudget::InUse(), 0) << "given back when dropped";
    {
      SspReader gone(dialect);
      gone.Guard(80, true);
      gone.Feed("SSP/1.0 SET x\r\n length=70\r\n", sink);
      EXPECT_EQ(SspPayloadBudget::InUse(), 70);
    }
    EXPECT_EQ(SspPayloadBudget::InUse(), 0) << "given back when the reader ends";

    // Any length a guarded reader may not take ends it at once, also one
    // beyond the format's largest, negative or not a number (those were
    // skipped and the connection kept until the idle check).
    for (const char* length : {"16777216", "2147483648", "-1", "4194305", "81", "1e3", "0x10"}) {
      SspReader guarded(dialect);
      guarded.Guard(80, true);
      SspCollectSink refused;
      const std::string request = std::string("SSP/1.0 SET x\r\n length=") + length + "\r\nSSP/1.0 GET x\r\n\r\n";
      EXPECT_LT(guarded.Feed(request, refused), request.size()) << length;
      ASSERT_EQ(refused.errors.size(), 1U) << length;
      EXPECT_TRUE(refused.errors[0].fatal) << length;
      EXPECT_TRUE(refused.messages.empty()) << length;
    }

    // An unguarded reader (a client's) takes up to the format's largest
    // payload and nothing from the budget.
    SspReader client(dialect);
    client.Feed("SSP/1.0 SET x\r\n length=1000\r\n", sink);
    EXPECT_EQ(sink.errors.size(), 2U);
    EXPECT_EQ(SspPayloadBudget::InUse(), 0);
  }
}

}  // namespace
}  // namespace tuvo
