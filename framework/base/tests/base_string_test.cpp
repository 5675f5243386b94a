/*
 * Pins down the text results of BaseString: cutting out tokens and ranges, searching, replacing,
 * joining and comparing. Every test runs on one fixture, whose setup gtest calls before the test
 * body makes its first string. Table-driven tests print the failing row's input or form. Strings
 * made with kMakeEmpty recur as a separate case, since they hold no text at all and compare
 * differently from "".
 */
#include "framework/base/text/base_string.h"

#include <gtest/gtest.h>

#include <map>

#include "framework/testing/framework_fixture.h"

namespace tuvo {
namespace {

class BaseStringTest : public ::testing::Test {
 protected:
  void SetUp() override { test::EnsureCoreSetup(); }
};

TEST_F(BaseStringTest, GetTokenTable) {
  struct Case {
    const char* text;
    const char* separator;
    int32_t from;
    int32_t to;
    const char* expected;
  };
  // Positive bounds count separators: 0 is the start of the text, n as `from` starts after the nth
  // and as `to` stops before it. Negative bounds count from the end: -1 is the end of the text, -2
  // the last separator. So "a.b.exe" with 0..-2 stops before the second dot and gives "a.b".
  // Bounds beyond either end are clamped, as -5 is to the start.
  const Case cases[] = {
      {"C:\\dir\\prog.exe", "\\", -2, -1, "prog.exe"},
      {"prog.exe", ".", 0, -2, "prog"},
      {"a.b.exe", ".", 0, -2, "a.b"},
      {"tuvo.rec", ".", 0, -2, "tuvo"},
      {"a/b/c", "/", 0, 1, "a"},
      {"a/b/c", "/", 1, 2, "b"},
      {"a/b/c", "/", 1, -1, "b/c"},
      {"a/b/c", "/", 3, -1, ""},
      {"a/b/c", "/", -5, 1, "a"},
      {"a/b/c", "/", -2, -1, "c"},
      {"abc", "/", 0, 1, "abc"},
      {"abc", "/", 1, 2, ""},
      {"aaa", "aa", 0, 2, "a"},  // occurrences at 0 and 1 overlap
      {"aaa", "aa", 1, -1, "a"},
      {"aaa", "aa", 2, -1, ""},
      {"x/y", nullptr, 0, 1, ""},
  };
  for (const Case& c : cases) {
    // The null separator row needs the substitute text in the message, because streaming a null
    // char pointer is undefined.
    EXPECT_EQ(BaseString(c.text).GetToken(c.separator, c.from, c.to).Str(), c.expected)
        << c.text << " sep " << (c.separator ? c.separator : "null") << " " << c.from << ".." << c.to;
  }
}

TEST_F(BaseStringTest, GetTokenCountsAtMost256Separators) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += std::to_string(i) + "/";
  BaseString s(text);
  EXPECT_EQ(s.GetToken("/", 255, 256).Str(), "255");
  EXPECT_EQ(s.GetToken("/", 256, 257).Str(), text.substr(text.find("256/")))
      << "beyond the 256th separator the rest of the text is one token";
  EXPECT_EQ(s.GetToken("/", -2, -1).Str(), text.substr(text.find("256/")))
      << "the last counted separator is the 256th";
}

TEST_F(BaseStringTest, MidFindReplace) {
  BaseString s("abcdef");
  EXPECT_EQ(s.Mid(2, -1).Str(), "cdef");
  // The second argument is an end position, not a length: a length of 2 would give "ef" here.
  EXPECT_EQ(s.Mid(4, 2).Str(), "");
  EXPECT_EQ(s.Mid(6, 8).Str(), "");
  EXPECT_EQ(s.Mid(-3, 2).Str(), "ab");
  EXPECT_EQ(s.Mid(1, 99).Str(), "bcdef");
  BaseString abc("abc");
  // A start past the end finds nothing, while a negative start searches from the beginning.
  EXPECT_EQ(abc.Find("c", 5), -1);
  EXPECT_EQ(abc.Find("", 1), 1);
  EXPECT_EQ(abc.Find("bc", -4), 1);
  BaseString path("a\\b\\c");
  EXPECT_TRUE(path.Replace("\\", "/"));
  EXPECT_EQ(path.Str(), "a/b/c");
  // The result tells whether anything was replaced, and no backslash is left by now.
  EXPECT_FALSE(path.Replace("\\", "/"));
}

TEST_F(BaseStringTest, ConstructionAndConcatenation) {
  EXPECT_EQ(BaseString(-1, 0, kMakeOwning).Str(), "-1");
  EXPECT_EQ(BaseString(nullptr).Str(), "");
  BaseString a("ab");
  EXPECT_EQ((a + "cd").Str(), "abcd");
  EXPECT_EQ((a + BaseString("x")).Str(), "abx");
  a.Append(BaseString("!"));
  EXPECT_EQ(a.Str(), "ab!");
  BaseString empty(0, 0, kMakeEmpty);
  EXPECT_EQ((a + empty).Str(), "ab!") << "nothing added for a string without text";
  EXPECT_EQ(empty.GetLength(), 0);
  EXPECT_EQ(empty.GetStringPtr(), nullptr);
  EXPECT_FALSE(empty == "x");
  // Without text both operators answer false, so != must not be taken for the negation of ==.
  EXPECT_FALSE(empty != "x");
  EXPECT_FALSE(empty.Mid(0, 1).HasImplementation());
  BaseString copy = a;
  copy.Assign("changed");
  EXPECT_EQ(a.Str(), "ab!") << "an owning copy is independent";
}

TEST_F(BaseStringTest, OrderAndEquality) {
  EXPECT_TRUE(BaseString("abc").IsLess(BaseString("abd")));
  EXPECT_TRUE(BaseString("ab").IsLess(BaseString("abc")));
  EXPECT_FALSE(BaseString("abc").IsLess(BaseString("ab")));
  // As a signed char 0x82 is -126, below 'A' at 65; an unsigned comparison would reverse this
  // order.
  EXPECT_TRUE(BaseString("\x82\xa0").IsLess(BaseString("A"))) << "bytes compare signed";
  EXPECT_FALSE(BaseString("ab") == BaseString("abc"));
  EXPECT_TRUE(BaseString("ab") == "ab");
  EXPECT_FALSE(BaseString("ab").Equal(BaseString("ab"), nullptr));
  BaseString empty(0, 0, kMakeEmpty);
  BaseString any("x");
  // A string without text sorts before one with text, yet does not even equal itself.
  EXPECT_TRUE(any.Less(empty, any));
  EXPECT_FALSE(any.Less(any, empty));
  EXPECT_FALSE(any.Equal(empty, empty));
}

// Long keys are compared whole: texts that agree in their first 10,000
// bytes and differ after them must not collide, in any comparison form.
TEST_F(BaseStringTest, LongStringsCompareWhole) {
  // One byte past 10,000, so the only difference between the two texts sits at index 10,001.
  const std::string prefix(10'001, 'k');
  const std::string textA = prefix + "a";
  const std::string textB = prefix + "b";
  BaseString a(textA);
  BaseString b(textB);
  BaseString a2(textA);
  const BaseString::Order order;
  struct Row {
    const char* form;
    bool result;
    bool expected;
  };
  const Row rows[] = {
      {"a == a2", a == a2, true},
      {"a == b", a == b, false},
      {"a != b", a != b, true},
      {"Equal(a, a text)", a.Equal(a, textA.c_str()), true},
      {"Equal(a, b text)", a.Equal(a, textB.c_str()), false},
      {"Equal(b text, a)", a.Equal(textB.c_str(), a), false},
      {"Equal(a, a shorter text)", a.Equal(a, prefix.c_str()), false},
      {"a.IsLess(b)", a.IsLess(b), true},
      {"b.IsLess(a)", b.IsLess(a), false},
      {"Order(a, b)", order(a, b), true},
      {"Order(b, a)", order(b, a), false},
      {"Order(a, a2)", order(a, a2), false},
  };
  for (const Row& row : rows) EXPECT_EQ(row.result, row.expected) << row.form;
  // As map keys they stay two entries.
  std::map<BaseString, int, BaseString::Order> keys{{a, 1}, {b, 2}, {a2, 3}};
  EXPECT_EQ(keys.size(), 2U);
  // The map keeps the first of two equal keys, so a2's 3 is dropped and a's 1 stays.
  EXPECT_EQ(keys.begin()->second, 1);
}

}  // namespace
}  // namespace tuvo
