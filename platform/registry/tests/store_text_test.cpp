/*
 * Checks the registry's text form both ways: hand-written text is parsed into values, malformed
 * text is refused with a line number, and formatted values are parsed back. ParseOrFail serves the
 * tests that expect success; the malformed cases call ParseStoreText themselves to see the error
 * and the output.
 */
#include "platform/registry/store_text.h"

#include <gtest/gtest.h>

namespace tuvo::platform {
namespace {

std::vector<RegistryValue> ParseOrFail(std::string_view text) {
  std::vector<RegistryValue> values;
  StoreTextError error;
  EXPECT_TRUE(ParseStoreText(text, values, error)) << "line " << error.line << ": " << error.what;
  return values;
}

TEST(StoreTextTest, ReadsAHandEditedFile) {
  const auto values = ParseOrFail(
      "; written by an operator\r\n"
      "\r\n"
      "  # another comment\n"
      "\t\"Period\" = DWORD:3e8  \r\n"
      "\"path\"=\"Acme\\\\Rec\"\n"
      "\"blob\"=hex: 0a , FF,00\n"
      "\"empty\"=hex:\n"
      "\"\"=\"\"");  // no newline at the end
  // Values keep the file's order, and the digits after DWORD: are hex: 3e8 is 3 * 256 + 14 * 16 +
  // 8 = 1000.
  const std::vector<RegistryValue> expected = {
      {"Period", uint32_t{1000}},
      {"path", std::string("Acme\\Rec")},
      {"blob", std::vector<uint8_t>{0x0a, 0xff, 0x00}},
      {"empty", std::vector<uint8_t>{}},
      {"", std::string()},
  };
  EXPECT_EQ(values, expected);
}

TEST(StoreTextTest, MalformedLinesAreNamedWithTheirNumber) {
  struct Case {
    const char* text;
    int line;
  };
  const Case cases[] = {
      {"\"a\"=dword:1\nnot a value\n", 2},
      {"\"a\"=dword:\n", 1},
      {"\"a\"=dword:123456789\n", 1},
      {"\"a\"=dword:12g\n", 1},
      {"; c\n\"a\"=\"open\n", 2},
      {"\"a\"=\"bad \\q escape\"\n", 1},
      {"\"a\"=\"short \\x4\"\n", 1},
      {"\"a\"=hex:1\n", 1},
      {"\"a\"=hex:01,,02\n", 1},
      {"\"a\"=hex:01,\n", 1},
      {"\"a\"=hex:0102\n", 1},
      {"\"a\" dword:1\n", 1},
      {"\"a\"=\"x\" trailing\n", 1},
      {"\"a\"=qword:1\n", 1},
      {"\n\n\"Name\"=dword:1\n\"nAME\"=\"x\"\n", 4},
  };
  for (const Case& c : cases) {
    std::vector<RegistryValue> values = {{"kept", uint32_t{1}}};
    StoreTextError error;
    EXPECT_FALSE(ParseStoreText(c.text, values, error)) << c.text;
    EXPECT_EQ(error.line, c.line) << c.text;
    EXPECT_FALSE(error.what.empty()) << c.text;
    EXPECT_EQ(values.size(), 1u) << "output untouched on failure: " << c.text;
  }
}

TEST(StoreTextTest, EveryByteSurvivesWritingAndReading) {
  std::string allBytes;
  std::vector<uint8_t> allBinary;
  for (int b = 0; b < 256; ++b) {
    allBytes.push_back(static_cast<char>(b));
    allBinary.push_back(static_cast<uint8_t>(b));
  }
  const std::vector<RegistryValue> values = {
      {allBytes, allBytes},
      {"max", uint32_t{0xffffffff}},
      {"zero", uint32_t{0}},
      {"bin", allBinary},
      {" spaced ", std::string("  both ends  ")},
  };
  // The newline in the heading must not start a line that the parser refuses or takes for a value.
  const std::string text = FormatStoreText("KEY\nwith newline", values);
  EXPECT_EQ(ParseOrFail(text), values);
  // The round trip would pass with other spellings too; this pins the written form.
  EXPECT_NE(text.find("\"max\"=dword:ffffffff\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace tuvo::platform
