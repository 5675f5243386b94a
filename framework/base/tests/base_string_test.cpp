#include "framework/base/base_string.h"

#include <gtest/gtest.h>

#include "framework/base/tests/framework_fixture.h"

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
  EXPECT_EQ(s.Mid(4, 2).Str(), "");
  EXPECT_EQ(s.Mid(6, 8).Str(), "");
  EXPECT_EQ(s.Mid(-3, 2).Str(), "ab");
  EXPECT_EQ(s.Mid(1, 99).Str(), "bcdef");
  BaseString abc("abc");
  EXPECT_EQ(abc.Find("c", 5), -1);
  EXPECT_EQ(abc.Find("", 1), 1);
  EXPECT_EQ(abc.Find("bc", -4), 1);
  BaseString path("a\\b\\c");
  EXPECT_TRUE(path.Replace("\\", "/"));
  EXPECT_EQ(path.Str(), "a/b/c");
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
  EXPECT_TRUE(BaseString("\x82\xa0").IsLess(BaseString("A"))) << "bytes compare signed";
  EXPECT_FALSE(BaseString("ab") == BaseString("abc"));
  EXPECT_TRUE(BaseString("ab") == "ab");
  EXPECT_FALSE(BaseString("ab").Equal(BaseString("ab"), nullptr));
  BaseString empty(0, 0, kMakeEmpty);
  BaseString any("x");
  EXPECT_TRUE(any.Less(empty, any));
  EXPECT_FALSE(any.Less(any, empty));
  EXPECT_FALSE(any.Equal(empty, empty));
}

// Long keys are compared whole: texts that agree in their first 10,000
// bytes and differ after them must not collide.
TEST_F(BaseStringTest, LongStringsCompareWhole) {
  const std::string prefix(10'001, 'k');
  BaseString a(prefix + "a");
  BaseString b(prefix + "b");
  BaseString a2(prefix + "a");
  EXPECT_TRUE(a == a2);
  EXPECT_TRUE(a.Equal(a, (prefix + "a").c_str()));
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(a.IsLess(b));
  EXPECT_FALSE(b.IsLess(a));
}

}  // namespace
}  // namespace tuvo
