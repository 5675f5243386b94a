// Writer and reader agree: random messages written by one dialect's writer
// and read back, in random chunks, by the same dialect's reader give back
// every value as text, and every payload byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <utility>

#include "framework/transport/ssp/ssp_reader.h"
#include "framework/transport/ssp/ssp_writer.h"
#include "framework/transport/ssp/tests/ssp_fixture.h"

namespace tuvo {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Source of all randomness for the test below. Each helper draws from the same engine, so adding,
// removing or reordering a draw changes every later message of the run. A fixed seed repeats a run
// with the same standard library, but the distribution's algorithm may differ between libraries.
class RoundTrip {
 public:
  explicit RoundTrip(uint32_t seed) : random_(seed) {}

  int Number(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  // Printable ASCII without separators and quote: what a word may hold.
  std::string Word(int maxLength) {
    // Built once and shared by later calls: the 94 bytes from 0x21 to 0x7E less the three left
    // out, so 91. A '/' has to stay out because the word also becomes a step of a value path.
    static const std::string kBytes = [] {
      std::string bytes;
      for (int b = 0x21; b < 0x7F; ++b) {
        if (b != '/' && b != '=' && b != '"') bytes.push_back(static_cast<char>(b));
      }
      return bytes;
    }();
    // Never empty: the writer refuses an empty command, and words serve as command, interface and
    // parameter names.
    std::string word(static_cast<size_t>(Number(1, maxLength)), ' ');
    for (char& c : word) c = kBytes[static_cast<size_t>(Number(0, static_cast<int>(kBytes.size()) - 1))];
    return word;
  }

  // Every byte the writer takes between quotes.
  std::string Text(int maxLength) {
    std::string text(static_cast<size_t>(Number(0, maxLength)), ' ');
    for (char& c : text) {
      // The range leaves out control bytes, CR, LF and 0xFF, which the writer refuses. A quote
      // turns into a blank, so the length drawn above stays as it is.
      int b = Number(0x20, 0xFE);
      if (b == '"') b = ' ';
      c = static_cast<char>(b);
    }
    return text;
  }

  // A message with random values; `expected` gets what a reader of the
  // dialect must give back, in order.
  TuvoMessage Message(const SspDialect& dialect, int32_t session, Pairs& expected) {
    TuvoMessage message(0, 0, kMakeShared);
    UtilValues values = message.GetValues();
    expected.clear();
    // Expected for every dialect. Where the writer does not work from the values, it puts 1.0 on
    // the wire by itself, and the message does not carry it.
    expected.emplace_back("/header/vertion", "1.0");
    if (session != kSspNoSession) expected.emplace_back("/header/session", std::to_string(session));
    // This kind of writer ignores the session argument of WriteMessage, so version and session
    // have to be among the values.
    if (dialect.writerFromValues) {
      values.PutValue("/header/vertion", Typed("1.0"));
      if (session != kSspNoSession) values.PutValue("/header/session", Typed(std::to_string(session)));
    }
    const std::string command = Word(12);
    const std::string interface = Word(20);
    values.PutValue("/command", Typed(command));
    values.PutValue("/interface", Typed(interface));
    expected.emplace_back("/command", command);
    expected.emplace_back("/interface", interface);

    std::set<std::string> names;
    const int count = Number(0, 12);
    bool lastBare = false;
    for (int i = 0; i < count; ++i) {
      std::string name = Word(10);
      // A repeated name would put two entries for one path into `expected`. Skipping it leaves
      // `lastBare` alone, so the flag still tells of the last parameter really put.
      if (!names.insert(name).second) continue;
      const std::string path = "/param/" + name;
      lastBare = false;
      switch (Number(0, 3)) {
        case 0: {
          // Even the longest text, 900 bytes and two quotes, stays below the token limit, and
          // twelve of them (about 10,900 bytes with names) stay below the 16384 bytes of a header.
          const std::string text = Text(Number(0, 1) == 0 ? 20 : 900);
          values.PutValue(path, Typed(text));
          expected.emplace_back(path, text);
          break;
        }
        case 1: {
          // Takes the raw 32 bits, so negative numbers and both ends of the range can occur.
          const auto number = static_cast<int32_t>(random_());
          values.PutValue(path, UtilTypedValue(number, 0, kMakeOwning));
          expected.emplace_back(path, std::to_string(number));
          break;
        }
        case 2: {
          const bool flag = Number(0, 1) == 1;
          values.PutValue(path, UtilTypedValue(flag, 0, kMakeOwning));
          expected.emplace_back(path, flag ? "true" : "false");
          break;
        }
        default:
          values.PutValue(path, UtilTypedValue());
          expected.emplace_back(path, "");
          lastBare = true;
      }
    }
    // The transports drop a bare name directly before the line end.
    if (lastBare && !dialect.keepBareNames) expected.pop_back();

    // Dialects that write from the values ignore a payload, so they get none. The others get one
    // in about two of three messages.
    if (!dialect.writerFromValues && Number(0, 2) > 0) {
      // One time in four the payload is tiny, which makes it likely to share a chunk with its
      // header. A drawn size of 0 means no payload and no expected length.
      const int size = Number(0, 3) == 0 ? Number(1, 16) : Number(0, 65536);
      if (size > 0) {
        BaseMemoryBlock payload(size, kMakeShared);
        // The bytes go in first; the SetData call with a null source then sets how many of them
        // count.
        for (int i = 0; i < size; ++i) payload.GetBuffer()[i] = static_cast<uint8_t>(random_());
        payload.SetData(nullptr, size);
        message.SetData(payload);
        expected.emplace_back("/data/length", std::to_string(size));
      }
    }
    return message;
  }

  // Gives rising positions strictly inside the stream, so no chunk is empty. With size 10 and
  // steps 4 and 7 the result is {4}, because 11 is past the end. Short steps of up to 7 bytes
  // split tokens and line ends; long ones let several messages arrive together.
  std::vector<size_t> Cuts(size_t size) {
    std::vector<size_t> cuts;
    for (size_t at = 0;;) {
      at += static_cast<size_t>(Number(1, Number(0, 1) == 0 ? 7 : 3000));
      if (at >= size) return cuts;
      cuts.push_back(at);
    }
  }

  std::mt19937& Random() { return random_; }

 private:
  static UtilTypedValue Typed(const std::string& text) { return UtilTypedValue(BaseString(text), 0, kMakeOwning); }

  std::mt19937 random_;
};

// Walks the leaves by id and keeps that order, so comparing the result also checks the order of
// the values.
Pairs ValuesOf(SspReceived& received) {
  Pairs pairs;
  UtilValues values = received.message.GetValues();
  for (int32_t id = values.GetNextLeafId(0); id > 0; id = values.GetNextLeafId(id)) {
    const UtilTypedValue value = values.GetValue(id);
    EXPECT_EQ(value.GetType(), kTypeString) << "every value is read as a string";
    pairs.emplace_back(values.GetFullPathName(id).Str(), value.GetString().Str());
  }
  return pairs;
}

class RoundTripTest : public ::testing::TestWithParam<SspDialect> {
 protected:
  void SetUp() override { test::EnsureSspSetup(); }
};

TEST_P(RoundTripTest, RandomMessagesComeBackAsWritten) {
  const SspDialect& dialect = GetParam();
  // Seeded anew for each dialect, so one dialect's case gives the same messages when run alone.
  RoundTrip trip(20261217);
  const SspWriter writer(dialect);
  for (int round = 0; round < 30; ++round) {
    // A stream of several messages, read in random chunks.
    std::string stream;
    std::vector<Pairs> expected;
    std::vector<std::string> payloads;
    for (int m = trip.Number(1, 5); m > 0; --m) {
      Pairs pairs;
      const int32_t session = trip.Number(0, 2) == 0 ? kSspNoSession : trip.Number(0, 1 << 24);
      TuvoMessage message = trip.Message(dialect, session, pairs);
      // Appends to the stream, so the messages of a round lie back to back.
      ASSERT_TRUE(writer.WriteMessage(message, session, stream));
      expected.push_back(pairs);
      BaseMemoryBlock payload = message.GetData();
      payloads.emplace_back(payload.IsValid() ? std::string(reinterpret_cast<const char*>(payload.GetData()),
                                                            static_cast<size_t>(payload.GetDataSize()))
                                              : std::string());
    }
    // One reader takes the whole stream, so state left over from one message would spoil the next.
    SspReader reader(dialect);
    SspCollectSink sink;
    size_t from = 0;
    for (size_t cut : trip.Cuts(stream.size())) {
      reader.Feed(std::string_view(stream).substr(from, cut - from), sink);
      from = cut;
    }
    // The rest after the last cut, or the whole stream when there was no cut.
    reader.Feed(std::string_view(stream).substr(from), sink);

    // The streamed text is evaluated only on failure, when errors[0] exists.
    EXPECT_TRUE(sink.errors.empty()) << sink.errors[0].subject << " " << sink.errors[0].message;
    EXPECT_FALSE(reader.InMessage());
    // Must stop the test on a mismatch, since the loop indexes both lists by the same count.
    ASSERT_EQ(sink.messages.size(), expected.size()) << "round " << round;
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(ValuesOf(sink.messages[i]), expected[i]) << "round " << round << " message " << i;
      BaseMemoryBlock payload = sink.messages[i].message.GetData();
      const std::string got = payload.IsValid() ? std::string(reinterpret_cast<const char*>(payload.GetData()),
                                                              static_cast<size_t>(payload.GetDataSize()))
                                                : std::string();
      EXPECT_EQ(got, payloads[i]) << "round " << round << " message " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Dialects, RoundTripTest, ::testing::ValuesIn(test::AllDialects()),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           // GoogleTest accepts only letters, digits and underscores in a
                           // parameter name.
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
}  // namespace tuvo
