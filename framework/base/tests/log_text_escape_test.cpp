#include "framework/base/log/log_text_escape.h"

#include <gtest/gtest.h>

namespace tuvo {
namespace {

// Outside text enters log lines through this one function: what a client
// sends must leave the line well-formed UTF-8 and unsplit, while text that
// is already good UTF-8 stays readable.
TEST(LogTextEscapeTest, KeepsValidUtf8AndEscapesEverythingElse) {
  struct Row {
    const char* what;
    std::string in;
    std::string out;
  };
  const Row rows[] = {
      {"plain ASCII", "camera 1", "camera 1"},
      {"Japanese camera name", "\xE5\x85\xA5\xE5\x8F\xA3\xE3\x82\xAB\xE3\x83\xA1\xE3\x83\xA9",
       "\xE5\x85\xA5\xE5\x8F\xA3\xE3\x82\xAB\xE3\x83\xA1\xE3\x83\xA9"},
      {"two- and four-byte characters", "\xC3\xA9\xF0\x9F\x98\x80", "\xC3\xA9\xF0\x9F\x98\x80"},
      {"separators and controls", "a\tb\r\nc\x01\x7F", "a\\tb\\r\\nc\\x01\\x7F"},
      {"a client's text that looks like an escape", "a\\nb\\x41", "a\\\\nb\\\\x41"},
      {"stray high bytes", "\x80\xFF", "\\x80\\xFF"},
      {"lead byte without its continuation", "\xE3\x82" "A", "\\xE3\\x82A"},
      {"cut at the end of the text", "ok\xE3\x82", "ok\\xE3\\x82"},
      {"overlong slash", "\xC0\xAF", "\\xC0\\xAF"},
      {"overlong three-byte form", "\xE0\x80\xAF", "\\xE0\\x80\\xAF"},
      {"surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
      {"C1 control (NEL)", "a\xC2\x85z", "a\\xC2\\x85z"},
      {"first character after C1", "\xC2\xA0", "\xC2\xA0"},
      {"Shift_JIS bytes", "\x83\x4A\x83\x81\x83\x89", "\\x83J\\x83\\x81\\x83\\x89"},
  };
  for (const Row& row : rows) EXPECT_EQ(EscapeLogText(row.in), row.out) << row.what;
}

}  // namespace
}  // namespace tuvo
