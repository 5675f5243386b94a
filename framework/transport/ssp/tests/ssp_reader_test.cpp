#include "framework/transport/ssp/ssp_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "framework/base/log/failure_bursts.h"
#include "framework/testing/framework_fixture.h"
#include "framework/transport/ssp/ssp_limits.h"
#include "framework/transport/ssp/tests/ssp_fixture.h"

namespace tuvo {
namespace {

struct Outcome {
  std::vector<std::string> messages;
  std::vector<std::string> errors;
  bool incomplete = false;
};

// Feeds the stream in the pieces that `cuts` (increasing offsets) make.
Outcome Read(const SspDialect& dialect, const std::string& stream, const std::vector<size_t>& cuts) {
  SspReader reader(dialect);
  SspCollectSink sink;
  size_t from = 0;
  for (size_t cut : cuts) {
    EXPECT_EQ(reader.Feed(std::string_view(stream).substr(from, cut - from), sink), cut - from);
    from = cut;
  }
  reader.Feed(std::string_view(stream).substr(from), sink);
  Outcome outcome;
  for (auto& m : sink.messages) outcome.messages.push_back(test::RenderMessage(m));
  for (auto& e : sink.errors) outcome.errors.push_back(test::RenderError(e));
  outcome.incomplete = reader.InMessage();
  return outcome;
}

class FixtureTest : public ::testing::TestWithParam<test::SspFixture> {
 protected:
  void SetUp() override { test::EnsureSspSetup(); }
};

// Where a stream is cut in two. A full sweep costs time quadratic in the
// stream's size, so a stream above 1 KiB (whose every byte boundary the
// byte-by-byte feed crosses already) is cut at every offset of its first and
// last 32 bytes (header, payload start, trailer) and at 16 offsets spread
// over the rest.
std::vector<size_t> CutOffsets(size_t size) {
  std::vector<size_t> cuts;
  constexpr size_t kEdge = 32;
  if (size <= 1024) {
    for (size_t i = 1; i < size; ++i) cuts.push_back(i);
    return cuts;
  }
  for (size_t i = 1; i < kEdge; ++i) cuts.push_back(i);
  const size_t step = (size - 2 * kEdge) / 16 + 1;
  for (size_t i = kEdge; i < size - kEdge; i += step) cuts.push_back(i);
  for (size_t i = size - kEdge; i < size; ++i) cuts.push_back(i);
  return cuts;
}

// Every fixture, in every dialect, fed whole, byte by byte and cut in two
// anywhere, gives exactly its expected messages and errors.
TEST_P(FixtureTest, WholeByteByByteAndEverySplitAgree) {
  const test::SspFixture& fixture = GetParam();
  const std::string& stream = fixture.stream;
  for (const SspDialect& dialect : test::AllDialects()) {
    SCOPED_TRACE(dialect.name);
    const test::SspExpected& expected = fixture.expected.at(dialect.name);
    const Outcome whole = Read(dialect, stream, {});
    EXPECT_EQ(whole.messages, expected.messages);
    EXPECT_EQ(whole.errors, expected.errors);
    EXPECT_EQ(whole.incomplete, expected.incomplete);

    std::vector<size_t> everyByte;
    for (size_t i = 1; i < stream.size(); ++i) everyByte.push_back(i);
    const Outcome bytes = Read(dialect, stream, everyByte);
    EXPECT_EQ(bytes.messages, whole.messages) << "byte by byte";
    EXPECT_EQ(bytes.errors, whole.errors) << "byte by byte";
    EXPECT_EQ(bytes.incomplete, whole.incomplete) << "byte by byte";

    for (size_t cut : CutOffsets(stream.size())) {
      const Outcome split = Read(dialect, stream, {cut});
      ASSERT_EQ(split.messages, whole.messages) << "cut at " << cut;
      ASSERT_EQ(split.errors, whole.errors) << "cut at " << cut;
      ASSERT_EQ(split.incomplete, whole.incomplete) << "cut at " << cut;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureTest, ::testing::ValuesIn(test::LoadFixtures(TUVO_SSP_FIXTURES)),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
                           return name;
                         });

}  // namespace
}  // namespace tuvo

namespace tuvo {
namespace {

// On a server connection the reader knows its client: a client that sends
// thousands of bad headers gets one record per burst, not one per header.
TEST(SspReaderPeerTest, BadHeadersOfOneClientAreLoggedOncePerBurst) {
  test::EnsureSspSetup();
  std::string stream;
  for (int i = 0; i < 200; ++i) stream += "SSP/1.0\r\n\r\n";  // no interface name
  for (const bool server : {false, true}) {
    FailureBursts::OfProcess().Clear();
    test::CapturedLog captured;
    BaseLog log(0, 0, kMakeOwning);
    SspReader reader(SspFramingDialect(), log);
    if (server) reader.SetPeer("198.18.0.2");
    SspCollectSink sink;
    reader.Feed(stream, sink);
    size_t refused = 0;
    for (const auto& error : sink.errors) refused += error.message == "no interface name";
    ASSERT_GT(refused, 1u) << "the bad headers are still refused";
    size_t records = 0;
    for (const auto& record : captured.File().Records()) records += record.secondText.starts_with("no interface name");
    EXPECT_EQ(records, server ? 1u : refused) << (server ? "server" : "no peer");
  }
  FailureBursts::OfProcess().Clear();
}

// A token that never ends: the framing transport records the error and then
// the token read before it, both with the parse state; the TCP-SSP
// transport writes the two in one record.
TEST(SspReaderRecordTest, ATokenThatNeverEndsNamesThePreviousToken) {
  test::EnsureSspSetup();
  const std::string stream = "SSP/1.0 SET x v=" + std::string(2000, 'a') + "\r\n\r\n";
  struct Case {
    const char* dialect;
    SspDialect options;
    std::vector<std::pair<std::string, std::string>> records;  // (subject, message without the number)
    int32_t tag;
  };
  const Case cases[] = {
      {"framing", SspFramingDialect(), {{"", "GetToken loop error"}, {"prevToken=", "="}}, 24},
      {"tcp-ssp", SspTcpSspDialect(), {{"GetToken loop error", "="}}, 27},
  };
  for (const Case& c : cases) {
    FailureBursts::OfProcess().Clear();
    test::CapturedLog captured;
    BaseLog log(0, 0, kMakeOwning);
    SspReader reader(c.options, log);
    SspCollectSink sink;
    reader.Feed(stream, sink);
    std::vector<std::pair<std::string, std::string>> records;
    std::string state;  // the parse state, the number after the message's tab
    for (const auto& record : captured.File().Records()) {
      if (record.level != kLogError) continue;
      const size_t tab = record.secondText.rfind('\t');
      ASSERT_NE(tab, std::string::npos) << c.dialect << ": " << record.secondText;
      records.emplace_back(record.firstText, record.secondText.substr(0, tab));
      EXPECT_EQ(record.second, c.tag) << c.dialect;
      if (state.empty()) state = record.secondText.substr(tab + 1);
      EXPECT_EQ(record.secondText.substr(tab + 1), state) << c.dialect << ": the same state in both";
    }
    EXPECT_EQ(records, c.records) << c.dialect;
  }
  FailureBursts::OfProcess().Clear();
}

}  // namespace
}  // namespace tuvo

namespace tuvo {
namespace {

// The header is read a run of word bytes at a time: a token or a header
// one byte short of its bound, at it or one beyond ends exactly where the
// bound says, fed whole, byte by byte or in chunks.
TEST(SspReaderBoundTest, TokensAndHeadersEndExactlyAtTheirBounds) {
  test::EnsureSspSetup();
  struct Case {
    std::string stream;
    int32_t tokenBytes;  // counted against the token bound (both quotes count), or 0
    bool headerTooLong;
  };
  std::vector<Case> cases;
  const std::string next = "SSP/1.0/8 GET a d=2\r\n\r\n";
  for (const int32_t length : {kSspMaxTokenBytes - 2, kSspMaxTokenBytes - 1, kSspMaxTokenBytes}) {
    const std::string token(static_cast<size_t>(length), 'v');
    cases.push_back({"SSP/1.0/7 GET a b=" + token + " c=1\r\n\r\n" + next, length, false});
    cases.push_back({"SSP/1.0/7 GET a b=\"" + token + "\" c=1\r\n\r\n" + next, length + 2, false});
  }
  for (const int32_t beyond : {-1, 0, 1}) {
    // Items of 20 bytes and a last word: header bytes (CR LF CR LF included)
    // `beyond` from the bound.
    std::string header = "SSP/1.0/7 GET a ";
    const auto size = static_cast<size_t>(kSspMaxHeaderBytes + beyond - 4);
    while (header.size() + 21 <= size) header += "k12345678=v12345678 ";
    header.append(size - header.size(), 'w');
    cases.push_back({header + "\r\n\r\n" + next, 0, beyond > 0});
  }
  for (const Case& c : cases) {
    for (const SspDialect& dialect : test::AllDialects()) {
      SCOPED_TRACE(std::string(dialect.name) + ", a stream of " + std::to_string(c.stream.size()) + " bytes, token of " +
                   std::to_string(c.tokenBytes));
      const bool tokenTooLong = dialect.maxTokenBytes > 0 && c.tokenBytes >= dialect.maxTokenBytes;
      std::vector<size_t> everyByte;
      for (size_t i = 1; i < c.stream.size(); ++i) everyByte.push_back(i);
      for (const std::vector<size_t>& cuts : {std::vector<size_t>{}, everyByte, std::vector<size_t>{17, 600, 1020},
                                              std::vector<size_t>{c.stream.size() / 2}}) {
        const Outcome outcome = Read(dialect, c.stream, cuts);
        if (tokenTooLong || c.headerTooLong) {
          ASSERT_EQ(outcome.errors.size(), 1u);
          EXPECT_NE(outcome.errors[0].find(tokenTooLong ? "GetToken loop error" : "header too long"), std::string::npos)
              << outcome.errors[0];
        } else {
          EXPECT_EQ(outcome.errors, std::vector<std::string>{});
          EXPECT_GE(outcome.messages.size(), 2u);
        }
        EXPECT_FALSE(outcome.incomplete);
      }
    }
  }
}

}  // namespace
}  // namespace tuvo
