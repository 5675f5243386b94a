/*
 * Checks the text conversion between UTF-8 and Shift_JIS, the escaping and name rules used when
 * writing XML, and the event reader that parses it back. RecordingSink turns the reader's
 * callbacks into one string per event, so a whole parse can be compared with a list. Several tests
 * tie the two directions together: what the writer accepts or escapes must come back unchanged
 * from the reader.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/values/xml/shift_jis_text.h"
#include "framework/values/xml/values_xml_reader.h"
#include "framework/values/xml/values_xml_text.h"

namespace tuvo {
namespace {

// Records the events as one line each.
class RecordingSink : public XmlSaxSink {
 public:
  // Only the type and value attributes are recorded, in that fixed order whatever order the
  // document has; others would go unnoticed by a test.
  void StartElement(std::string_view name, const XmlAttributeList& attributes) override {
    std::string line = "<" + std::string(name);
    for (const char* key : {"type", "value"}) {
      if (const std::string* v = attributes.Find(key)) line += " " + std::string(key) + "=[" + *v + "]";
    }
    events.push_back(line);
  }
  void EndElement(std::string_view name) override { events.push_back("/" + std::string(name)); }
  // The prefix keeps the reader's leaf flag visible, so text of an element without child elements
  // can be told from the white space between elements.
  void Text(std::string_view text, bool leaf) override {
    events.push_back((leaf ? "leaf:" : "text:") + std::string(text));
  }
  std::vector<std::string> events;
};

std::string ShiftJis(std::string_view utf8) {
  std::string out;
  EXPECT_TRUE(Utf8ToShiftJis(utf8, out));
  return out;
}

TEST(ShiftJisText, RoundTripsJapaneseAndRefusesWhatCodePage932Lacks) {
  const std::string text = "カメラ１ 録画 ～ － ① 髙 ABC";
  std::string sjis, back;
  ASSERT_TRUE(Utf8ToShiftJis(text, sjis));
  EXPECT_EQ(sjis.substr(0, 2), "\x83\x4A");  // カ
  ASSERT_TRUE(ShiftJisToUtf8(sjis, back));
  EXPECT_EQ(back, text);
  // One string serves all four failing calls, and the check at the end shows that a refused
  // conversion leaves its output alone.
  std::string out = "unchanged";
  EXPECT_FALSE(Utf8ToShiftJis("emoji \xF0\x9F\x98\x80", out));
  EXPECT_FALSE(ShiftJisToUtf8("\x83", out));      // a lead byte cut off
  EXPECT_FALSE(ShiftJisToUtf8("\x81\x20", out));  // a lead byte with a bad trail
  EXPECT_FALSE(Utf8ToShiftJis("\xC3", out));      // broken UTF-8
  EXPECT_EQ(out, "unchanged");
}

// ASCII runs are copied around the converted stretches: a trail byte that
// looks like ASCII ("\\" after the lead of ソ and 表) stays part of its
// character, and the stretches join without loss.
TEST(ShiftJisText, ConvertsTrailBytesInTheAsciiRangeWithTheirLead) {
  const std::string text = "a\\ソ\\表示x\\ｶﾅ~z";
  // Real backslashes stand directly beside 5C trail bytes: 83 5C is one character and the 5C after
  // it is a backslash. Taking each 5C for ASCII would split the pair. The half-width kana B6 and
  // C5 are single bytes without a trail.
  const std::string sjis = "a\\\x83\x5C\\\x95\x5C\x8E\xA6x\\\xB6\xC5~z";
  std::string out;
  ASSERT_TRUE(Utf8ToShiftJis(text, out));
  EXPECT_EQ(out, sjis);
  ASSERT_TRUE(ShiftJisToUtf8(sjis, out));
  EXPECT_EQ(out, text);
  // The output still holds the previous text, so this shows that an empty input clears it.
  ASSERT_TRUE(ShiftJisToUtf8("", out));
  EXPECT_EQ(out, "");
}

TEST(ValuesXmlText, EscapesEveryAttributeCharacterThatWouldChange) {
  std::string out;
  EXPECT_TRUE(AppendEscapedAttribute(out, "a&<>\"'\t\r\nz日本"));
  // Tab, CR and LF become character references because an XML parser turns the literal characters
  // in an attribute into spaces.
  EXPECT_EQ(out, "a&amp;&lt;&gt;&quot;&apos;&#9;&#13;&#10;z日本");
  // XML 1.0 has no way to write this control character, not even as a reference, so the text is
  // refused.
  EXPECT_FALSE(AppendEscapedAttribute(out, std::string("bell\x07", 5)));
  for (const char* good : {"values", "_x", "a.b-c_1", "カメラ"}) EXPECT_TRUE(IsXmlName(good)) << good;
  // The colon is refused too, although the XML grammar itself allows it in names.
  for (const char* bad : {"", "1a", "-a", "a b", "a<b", "a\"", "a&b", "a/b", "a:b"}) EXPECT_FALSE(IsXmlName(bad)) << bad;
}

// The writer refuses exactly the names the reader would refuse, so it never
// writes a file that cannot be read back.
TEST(ValuesXmlText, NameCheckAgreesWithTheReader) {
  // The literals are split after the hex escapes because a following "a" or "b" would otherwise be
  // read as one more hex digit.
  const struct {
    const char* name;
    bool valid;
  } cases[] = {
      {"カメラ", true},
      {"録画1", true},
      {"\xE3\x83\xBB" "a", true},     // ・ katakana middle dot
      {"a\xEF\xBC\x88", true},        // （ full-width parenthesis
      {"a\xC2\xB7" "b", true},         // · may follow the first character
      {"\xC2\xB7" "b", false},         // but not start a name
      {"\xC3\x97", false},             // × multiplication sign
      {"a\xE3\x80\x80" "b", false},   // ideographic space
      {"a\xE2\x80\x80" "b", false},   // en quad
      {"a\xC3", false},                 // UTF-8 cut off
      {"a\xC0\x80", false},            // overlong form
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsXmlName(c.name), c.valid) << c.name;
    RecordingSink sink;
    // The name alone decides whether this document is well formed, so the parse result can be
    // compared directly with the name check.
    const std::string document = "<" + std::string(c.name) + "/>";
    EXPECT_EQ(ParseXmlDocument(document, sink).ok, c.valid) << c.name;
  }
}

TEST(ValuesXmlReader, DeliversElementsAttributesAndWholeTextRuns) {
  const std::string doc = ShiftJis(
      "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<results>\r\n\t<a type=\"long\" value=\"5\"/>\r\n"
      "\t<b value=\"x&#9;y&#10;z &amp; 日本\">text &amp; more<![CDATA[ <raw> ]]>カメラ</b>\r\n</results>\r\n");
  RecordingSink sink;
  const XmlParseResult result = ParseXmlDocument(doc, sink);
  ASSERT_TRUE(result.ok) << result.error;
  // CR LF arrives as a single line feed, while the referenced tab and line feed in the attribute
  // stay as they are. Plain text, the entity, the CDATA section and the kana after it arrive as
  // one leaf event, not as pieces. The empty element gives a start and an end with no text
  // between.
  const std::vector<std::string> expected = {
      "<results", "text:\n\t", "<a type=[long] value=[5]", "/a", "text:\n\t", "<b value=[x\ty\nz & 日本]",
      "leaf:text & more <raw> カメラ", "/b", "text:\n", "/results"};
  EXPECT_EQ(sink.events, expected);
}

// An ASCII text in UTF-16 or UTF-32 (little-endian, with byte order mark).
std::string Utf16Le(std::string_view ascii) {
  std::string out = "\xFF\xFE";
  // The braces build a two-character string, the low byte first and then the zero high byte; this
  // holds for ASCII only.
  for (const char c : ascii) out += std::string{c, '\0'};
  return out;
}
std::string Utf32Le(std::string_view ascii) {
  // The length is given because the mark contains zero bytes, at which a plain literal would end.
  std::string out("\xFF\xFE\0\0", 4);
  for (const char c : ascii) out += std::string{c, '\0', '\0', '\0'};
  return out;
}

TEST(ValuesXmlReader, RefusesBadAndHostileDocuments) {
  // Document types are refused even when they declare nothing, and also in UTF-16 and UTF-32,
  // where zero bytes between the letters hide the keyword from a plain byte search. The nested
  // entities grow tenfold per step: 10, 100, 1,000 and 10,000 characters, then 100,000 in the
  // element. The oversized document is well formed; its spaces alone reach the limit and the two
  // tags add 17 bytes.
  struct Case {
    const char* label;
    std::string doc;
  } cases[] = {
      {"mismatched tags", "<values><a></b></values>"},
      {"text after the root", "<values/><values/>"},
      {"unclosed root", "<values><a/>"},
      {"external entity", "<?xml version=\"1.0\"?><!DOCTYPE values [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                          "<values><a value=\"&x;\"/></values>"},
      {"external DTD", "<!DOCTYPE values SYSTEM \"http://127.0.0.1:9/x.dtd\"><values/>"},
      {"bare document type", "<!DOCTYPE values><values/>"},
      {"bare document type, UTF-16", Utf16Le("<!DOCTYPE values><values/>")},
      {"document type, UTF-32", Utf32Le("<!DOCTYPE values [<!ENTITY e \"x\">]><values><a value=\"&e;\"/></values>")},
      {"entity bomb", "<!DOCTYPE v [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
                      "<v>&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;</v>"},
      {"undefined entity", "<values><a value=\"&nope;\"/></values>"},
      {"invalid Shift_JIS", "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><values><a value=\"\x83\"/></values>"},
      {"empty", ""},
      {"oversized", "<values>" + std::string(kMaxXmlDocumentBytes, ' ') + "</values>"},
      {"not XML", "\x01\x02\x03"},
  };
  for (const Case& c : cases) {
    RecordingSink sink;
    const XmlParseResult result = ParseXmlDocument(c.doc, sink);
    EXPECT_FALSE(result.ok) << c.label;
    // A refusal must also carry a message, since callers have nothing else to report.
    EXPECT_FALSE(result.error.empty()) << c.label;
  }
}

// With neither a declaration nor a byte order mark, XML takes the document as UTF-8.
TEST(ValuesXmlReader, ReadsUtf8DocumentsWithoutDeclaration) {
  RecordingSink sink;
  ASSERT_TRUE(ParseXmlDocument("<values><a value=\"日本\"/></values>", sink).ok);
  EXPECT_EQ(sink.events, (std::vector<std::string>{"<values", "<a value=[日本]", "/a", "/values"}));
}

}  // namespace
}  // namespace tuvo
