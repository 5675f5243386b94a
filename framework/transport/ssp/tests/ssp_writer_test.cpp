/*
 * Pins down the bytes SspWriter appends for a message, and what it refuses to write. Table cases
 * build a message from a fill function and optional blocks, write it with one dialect and compare
 * the whole output string. The refusal table runs against every dialect and also checks the log.
 * Later tests feed the written bytes to an SspReader of the same dialect, so that the limits and
 * the zero length hold on both sides. Output strings start non-empty in the tables, because the
 * writer must append on success and leave the string alone on refusal.
 */
#include "framework/transport/ssp/ssp_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "framework/testing/framework_fixture.h"
#include "framework/transport/ssp/tests/ssp_fixture.h"

namespace tuvo {
namespace {

// The type chosen here decides the wire form of a parameter: Text is quoted, Long and Bool are
// not, whatever the content looks like.
UtilTypedValue Text(std::string_view text) { return UtilTypedValue(BaseString(text), 0, kMakeOwning); }
UtilTypedValue Long(int32_t value) { return UtilTypedValue(value, 0, kMakeOwning); }
UtilTypedValue Bool(bool value) { return UtilTypedValue(value, 0, kMakeOwning); }

// Capacity equals the byte count. The copy comes before SetData, whose null source leaves the
// buffer's bytes in place and sets their size.
BaseMemoryBlock Block(std::string_view bytes) {
  BaseMemoryBlock block(static_cast<int32_t>(bytes.size()), kMakeShared);
  std::memcpy(block.GetBuffer(), bytes.data(), bytes.size());
  block.SetData(nullptr, static_cast<int32_t>(bytes.size()));
  return block;
}

class WriterTest : public ::testing::Test {
 protected:
  void SetUp() override { test::EnsureSspSetup(); }
  // The handle from GetValues refers to the message's own values, so what `fill` puts through it
  // is in the message returned.
  TuvoMessage NewMessage(const std::function<void(UtilValues&)>& fill) {
    TuvoMessage message(0, 0, kMakeShared);
    UtilValues values = message.GetValues();
    fill(values);
    return message;
  }
};

// What each writer puts on the wire, byte for byte.
TEST_F(WriterTest, WritesTheWireBytes) {
  // `session` is the argument of WriteMessage and separate from a "/header/session" that `fill`
  // may put; which of the two counts depends on the dialect. The views point at string literals,
  // which outlive the table.
  struct Case {
    const char* name;
    SspDialect dialect;
    int32_t session;
    std::function<void(UtilValues&)> fill;
    std::vector<std::string_view> blocks;  // payload, then extra blocks
    std::string_view wire;
  };
  const Case cases[] = {
      {"keep-alive", SspTcpSspDialect(), 12,
       [](UtilValues& v) {
         v.PutValue("/command", Text("KEEP"));
         v.PutValue("/interface", Text("service"));
       },
       {}, "SSP/1.0/12 KEEP service\r\n\r\n"},
      {"no session; the values' session is not the transport's", SspFramingDialect(), kSspNoSession,
       [](UtilValues& v) {
         v.PutValue("/header/session", Text("99"));
         v.PutValue("/command", Text("LOGOUT"));
         v.PutValue("/interface", Text("service"));
       },
       {}, "SSP/1.0 LOGOUT service\r\n\r\n"},
      {"texts quoted, long and bool not, bare name alone, last path step only", SspFramingDialect(), 3,
       [](UtilValues& v) {
         v.PutValue("/command", Text("START"));
         v.PutValue("/interface", Text("stream.video.jpeg"));
         // Slashes and brackets need no escaping between quotes.
         v.PutValue("/param/node", Text("[0]/unit[1]/ch[0]"));
         v.PutValue("/param/rate", Long(-5));
         v.PutValue("/param/rec", Bool(true));
         // A value without a type is written as its name alone, with no '='.
         v.PutValue("/param/flag", UtilTypedValue());
         // Goes out as name, without "deep". The blank and the '=' are harmless because the text
         // is quoted.
         v.PutValue("/param/deep/name", Text("a b=c"));
         v.PutValue("/param/digits", Text("42"));
       },
       {},
       "SSP/1.0/3 START stream.video.jpeg node=\"[0]/unit[1]/ch[0]\" rate=-5 rec=true flag name=\"a b=c\" "
       "digits=\"42\"\r\n\r\n"},
      {"missing interface", SspTcpSspDialect(), kSspNoSession,
       [](UtilValues& v) { v.PutValue("/command", Text("KEEP")); }, {}, "SSP/1.0 KEEP \r\n\r\n"},
      {"length from the payload, not from the caller", SspTcpSspDialect(), 12,
       [](UtilValues& v) {
         v.PutValue("/command", Text("DATA"));
         v.PutValue("/interface", Text("x"));
         // Replaced by 5, the size of "abcde", but still written first because it was put first.
         // In this dialect the text after it stays unquoted on the data line, unlike a text
         // parameter.
         v.PutValue("/data/length", Long(99));
         v.PutValue("/data/kind", Text("jpeg"));
       },
       {"abcde"}, "SSP/1.0/12 DATA x\r\n length=5 kind=jpeg\r\nabcde\r\n\r\n"},
      {"payload and extra blocks in order, one trailer", SspFramingDialect(), 12,
       [](UtilValues& v) {
         // The length is the sum 3 + 2 + 1 = 6. Nothing separates the blocks on the wire, so a
         // reader sees one payload.
         v.PutValue("/command", Text("DATA"));
         v.PutValue("/interface", Text("x"));
       },
       {"abc", "de", "f"}, "SSP/1.0/12 DATA x\r\n length=6\r\nabcdef\r\n\r\n"},
      {"framing: a length set without a payload writes no data line (its readers refuse 0)",
       SspFramingDialect(), 12,
       [](UtilValues& v) {
         v.PutValue("/command", Text("DATA"));
         v.PutValue("/interface", Text("x"));
         v.PutValue("/data/length", Long(10));
       },
       {}, "SSP/1.0/12 DATA x\r\n\r\n"},
      {"tcp-ssp: a length set without a payload says length=0, no trailer", SspTcpSspDialect(), 12,
       [](UtilValues& v) {
         v.PutValue("/command", Text("OK.GETALL"));
         v.PutValue("/interface", Text("property"));
         // The output ends right after the length line: no blank line follows, as it would after a
         // payload.
         v.PutValue("/data/length", Long(10));
       },
       {}, "SSP/1.0/12 OK.GETALL property\r\n length=0\r\n"},
      {"data items keep their order; length in its place", SspTcpSspDialect(), 12,
       [](UtilValues& v) {
         v.PutValue("/command", Text("DATA"));
         v.PutValue("/interface", Text("x"));
         v.PutValue("/data/kind", Text("jpeg"));
         // The 1 only marks the place between kind and seq; the number written is 5.
         v.PutValue("/data/length", Long(1));
         v.PutValue("/data/seq", Long(4));
       },
       {"abcde"}, "SSP/1.0/12 DATA x\r\n kind=jpeg length=5 seq=4\r\nabcde\r\n\r\n"},
      {"framing: a length the caller did not set goes after the other items", SspFramingDialect(), 12,
       [](UtilValues& v) {
         v.PutValue("/command", Text("DATA"));
         v.PutValue("/interface", Text("x"));
         v.PutValue("/data/kind", Text("jpeg"));
       },
       {"ab"}, "SSP/1.0/12 DATA x\r\n kind=jpeg length=2\r\nab\r\n\r\n"},
      {"codec: empty values", SspCodecDialect(), 12, [](UtilValues&) {}, {}, "SSP/1.0 NOP unknown\r\n\r\n"},
      {"codec: version, session and data from the values; text data quoted", SspCodecDialect(), 12,
       [](UtilValues& v) {
         // Here the values win over the arguments: session 7 is written although 12 is passed, and
         // the length stays 5 although the payload has seven bytes and is not written at all. An
         // empty data item keeps its '=', unlike an empty parameter.
         v.PutValue("/header/vertion", Text("2.0"));
         v.PutValue("/header/session", Text("7"));
         v.PutValue("/command", Text("X"));
         v.PutValue("/interface", Text("y"));
         v.PutValue("/data/length", Long(5));
         v.PutValue("/data/kind", Text("jpeg"));
         v.PutValue("/data/none", UtilTypedValue());
       },
       {"ignored"}, "SSP/2.0/7 X y\r\n length=5 kind=\"jpeg\" none=\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TuvoMessage message = NewMessage(c.fill);
    // The first block becomes the payload and later ones are added behind it. With an empty list
    // the message has no payload at all.
    for (size_t i = 0; i < c.blocks.size(); ++i) {
      if (i == 0) {
        message.SetData(Block(c.blocks[i]));
      } else {
        message.AddData(Block(c.blocks[i]));
      }
    }
    const SspWriter writer(c.dialect);
    // Text already in the string must survive, since callers collect several messages in one
    // string.
    std::string wire = "kept|";
    ASSERT_TRUE(writer.WriteMessage(message, c.session, wire));
    EXPECT_EQ(wire, "kept|" + std::string(c.wire));
  }
}

// What cannot be read back as written is refused whole, with an ERROR.
TEST_F(WriterTest, RefusesWhatCannotBeReadBack) {
  test::CapturedLog captured;
  struct Case {
    const char* name;
    std::function<void(UtilValues&)> fill;
  };
  // One byte more than the longest word accepted, so this is the shortest one refused.
  const std::string longWord(kSspMaxTokenBytes, 'w');
  const std::string longText(kSspMaxTokenBytes - 2, 't');  // 999 bytes with its quotes
  const Case cases[] = {
      {"quote in a text", [](UtilValues& v) { v.PutValue("/param/a", Text("say \"hi\"")); }},
      {"CR LF in a text: would inject a message",
       [](UtilValues& v) { v.PutValue("/param/a", Text("x\r\n\r\nSSP/1.0 LOGOUT service\r\n\r\n")); }},
      {"LF in a text", [](UtilValues& v) { v.PutValue("/param/a", Text("x\ny")); }},
      {"control byte in a text", [](UtilValues& v) { v.PutValue("/param/a", Text("x\x03y")); }},
      {"0xFF in a text", [](UtilValues& v) { v.PutValue("/param/a", Text("x\xFFy")); }},
      {"blank in a name", [](UtilValues& v) { v.PutValue("/param/a b", Long(1)); }},
      {"= in a name", [](UtilValues& v) { v.PutValue("/param/a=b", Long(1)); }},
      {"high byte in a name", [](UtilValues& v) { v.PutValue("/param/\xE3\x81\x82", Long(1)); }},
      {"blank in the command", [](UtilValues& v) { v.PutValue("/command", Text("KE EP")); }},
      {"empty command", [](UtilValues& v) { v.PutValue("/command", Text("")); }},
      {"quote in the interface", [](UtilValues& v) { v.PutValue("/interface", Text("a\"b")); }},
      {"999-byte word", [&](UtilValues& v) { v.PutValue("/param/" + longWord, Long(1)); }},
      {"999-byte quoted text", [&](UtilValues& v) { v.PutValue("/param/a", Text(longText)); }},
      {"two parameters written with one name",
       [](UtilValues& v) {
         // Two distinct paths, but only the last step reaches the wire, so both would be written
         // as x and a reader could not tell them apart.
         v.PutValue("/param/a/x", Long(1));
         v.PutValue("/param/b/x", Long(2));
       }},
      {"more than 1000 items",
       [](UtilValues& v) {
         // The <= gives one item more than allowed. The names are bare and short, about 4,900
         // bytes for 1001 of them with their blanks, so the item limit is reached and not the
         // header limit.
         for (int i = 0; i <= kSspMaxItems; ++i) v.PutValue("/param/p" + std::to_string(i), UtilTypedValue());
       }},
      {"header beyond 16384 bytes",
       [](UtilValues& v) {
         // Each text is within the token limit, but 20 times 900 is 18000 bytes, so only the sum
         // is too much.
         for (int i = 0; i < 20; ++i) v.PutValue("/param/p" + std::to_string(i), Text(std::string(900, 'v')));
       }},
  };
  for (const SspDialect& dialect : test::AllDialects()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(dialect.name) + ": " + c.name);
      // Starts from a valid message and then applies the case, which may replace the command or
      // interface. The value the case puts is therefore the sole reason for the refusal.
      TuvoMessage message = NewMessage([&](UtilValues& v) {
        v.PutValue("/command", Text("SET"));
        v.PutValue("/interface", Text("control.x"));
        c.fill(v);
      });
      // The capture keeps the records of earlier cases, so the check compares with the count
      // before this one: a refusal logs exactly one record.
      const size_t before = captured.File().Records().size();
      const SspWriter writer(dialect, BaseLog(0, 0, kMakeShared));
      std::string wire = "kept";
      EXPECT_FALSE(writer.WriteMessage(message, 12, wire));
      // Unchanged output matters because a partly written message would corrupt the stream for
      // whatever follows.
      EXPECT_EQ(wire, "kept");
      const auto records = captured.File().Records();
      ASSERT_EQ(records.size(), before + 1);
      EXPECT_EQ(records.back().level, kLogError);
    }
  }
}

TEST_F(WriterTest, BoundsAreTheReadersBounds) {
  // The longest token a reader takes: 998 bytes, quotes included.
  const std::string longest(kSspMaxTokenBytes - 3, 't');
  TuvoMessage message = NewMessage([&](UtilValues& v) {
    v.PutValue("/command", Text("SET"));
    v.PutValue("/interface", Text("x"));
    v.PutValue("/param/a", Text(longest));
    v.PutValue("/param/" + std::string(kSspMaxTokenBytes - 1, 'n'), Long(1));
  });
  for (const SspDialect& dialect : test::AllDialects()) {
    SCOPED_TRACE(dialect.name);
    std::string wire;
    ASSERT_TRUE(SspWriter(dialect).WriteMessage(message, 1, wire));
    SspReader reader(dialect);
    SspCollectSink sink;
    reader.Feed(wire, sink);
    ASSERT_EQ(sink.messages.size(), 1U);
    EXPECT_TRUE(sink.errors.empty());
    // One side is a std::string, so the contents are compared and not the pointers.
    EXPECT_EQ(sink.messages[0].message.GetValues().GetStringPtr("/param/a"), longest);
  }

  // A payload beyond the largest block is refused before it is written.
  TuvoMessage data = NewMessage([](UtilValues& v) {
    v.PutValue("/command", Text("DATA"));
    v.PutValue("/interface", Text("x"));
  });
  // Exactly at the limit of 4194304 bytes, which is still accepted. Writing the header alone is
  // enough to see the length.
  BaseMemoryBlock largest(kSspMaxPayloadBytes, kMakeShared);
  largest.SetData(nullptr, kSspMaxPayloadBytes);
  data.SetData(largest);
  std::string wire;
  EXPECT_TRUE(SspWriter(SspTcpSspDialect()).WriteHeader(data, 1, wire));
  EXPECT_NE(wire.find(" length=4194304\r\n"), std::string::npos);
  // One more byte in a second block: the limit holds for the sum of the blocks, not for each of
  // them.
  data.AddData(Block("x"));
  EXPECT_FALSE(SspWriter(SspTcpSspDialect()).WriteMessage(data, 1, wire));
}

// A reply with "/data" but nothing in it reaches a TCP-SSP reader at once,
// and the message after it is not taken for its payload.
TEST_F(WriterTest, LengthZeroIsReadBackWithoutAPayload) {
  const SspWriter writer(SspTcpSspDialect());
  TuvoMessage empty = NewMessage([](UtilValues& v) {
    v.PutValue("/command", Text("OK.GETALL"));
    v.PutValue("/interface", Text("property"));
    v.PutValue("/data/length", Long(7));
  });
  TuvoMessage keep = NewMessage([](UtilValues& v) {
    v.PutValue("/command", Text("KEEP"));
    v.PutValue("/interface", Text("service"));
  });
  std::string wire;
  ASSERT_TRUE(writer.WriteMessage(empty, 5, wire));
  // The same reader takes both messages. If it were still waiting for a payload after length=0, it
  // would swallow the KEEP message.
  SspReader reader(SspTcpSspDialect());
  SspCollectSink sink;
  reader.Feed(wire, sink);
  // Checked before the second message is even written, so the first one cannot have depended on
  // later bytes.
  ASSERT_EQ(sink.messages.size(), 1U);
  EXPECT_STREQ(sink.messages[0].message.GetValues().GetStringPtr("/data/length"), "0");
  ASSERT_TRUE(writer.WriteMessage(keep, 5, wire));
  // The string now holds both messages, and the reader has already had the first, so only the part
  // from the second one on is fed.
  reader.Feed(std::string_view(wire).substr(wire.find("SSP/1.0/5 KEEP")), sink);
  ASSERT_EQ(sink.messages.size(), 2U);
  EXPECT_STREQ(sink.messages[1].message.GetValues().GetStringPtr("/command"), "KEEP");
  EXPECT_TRUE(sink.errors.empty());
}

// The payload counts towards length=3, but its bytes and the trailer are not part of the header
// block.
TEST_F(WriterTest, EncodeHeaderKeepsTheHeaderAsTheMessagesHeaderBlock) {
  TuvoMessage message = NewMessage([](UtilValues& v) {
    v.PutValue("/command", Text("OK.GET"));
    v.PutValue("/interface", Text("control.camera"));
  });
  message.SetData(Block("xyz"));
  ASSERT_TRUE(SspWriter(SspTcpSspDialect()).EncodeHeader(message, 40));
  BaseMemoryBlock header = message.GetHeader();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(header.GetData()), static_cast<size_t>(header.GetDataSize())),
            "SSP/1.0/40 OK.GET control.camera\r\n length=3\r\n");
}

}  // namespace
}  // namespace tuvo
