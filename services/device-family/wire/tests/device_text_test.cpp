/*
 * Runs the text helpers used for talking to a device against tables of inputs and exact expected
 * outputs: credentials, query escaping, request paths, value lookup and the tidying of device
 * answers. The tests share no state and can run in any order. Escaping and path building report
 * unacceptable input by an empty optional instead of a repaired text, and a part refused by Add
 * surfaces when Build is called.
 */
#include "services/device-family/wire/device_text.h"

#include <gtest/gtest.h>

namespace tuvo {
namespace {

TEST(DeviceTextTest, BasicCredentials) {
  struct Case {
    const char* user;
    const char* password;
    const char* encoded;
  };
  // The lengths cover the padding cases: "a:b" is 3 bytes and needs none, "ab:c" is 4 bytes and
  // ends in two equals signs. A colon inside the password is kept as it is.
  const Case cases[] = {
      {"admin", "secret", "YWUkaM59x0YpbvG0"},
      {"admin", "", "YWRtaW46"},  // an empty password still encodes the colon
      {"a", "b", "YTpi"},
      {"ab", "c", "YWI6Yw=="},
      {"\xE3\x81\x82", "p:w", "44GCOnA6dw=="},
  };
  for (const Case& c : cases) EXPECT_EQ(BasicCredentials(c.user, c.password), c.encoded) << c.user;
  // No cut: long credentials are encoded whole.
  const std::string longUser(300, 'u');
  // User, colon and password are 302 bytes; adding 2 before the division rounds up to 101 groups
  // of 3, so 404 characters.
  EXPECT_EQ(BasicCredentials(longUser, "p").size(), (longUser.size() + 2 + 2) / 3 * 4);
}

TEST(DeviceTextTest, QueryValuesAreEscapedOnce) {
  struct Case {
    std::string value;
    const char* escaped;
  };
  const Case cases[] = {
      {"b/c d", "b%2Fc%20d"},
      {"12.00", "12.00"},
      {"-0.01", "-0.01"},
      {"s1278", "s1278"},
      {"a&b=c", "a%26b%3Dc"},
      {"50%#?", "50%25%23%3F"},
      {"\xE3", "%E3"},
      {"*_-.", "*_-."},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeQueryValue(c.value).value_or("<refused>"), c.escaped) << c.value;
  // The NUL case uses the count constructor because a plain literal would end at the NUL and give
  // an empty string.
  for (const std::string& bad : {std::string("a\r\nHost: x"), std::string("a\nb"), std::string(1, '\0'),
                                std::string("\x7F"), std::string("tab\t")}) {
    EXPECT_FALSE(EscapeQueryValue(bad)) << "control bytes are refused";
  }
}

TEST(DeviceTextTest, DevicePathsCannotCarryInjectedParametersOrHeaders) {
  EXPECT_EQ(DevicePath("param").Name("system.model").Build(), "param?system.model");
  EXPECT_EQ(DevicePath("param").Add("video.input(1).comment", "Gate & door").Build(),
            "param?video.input(1).comment=Gate%20%26%20door");
  // An empty value keeps its equals sign, unlike a bare word added with Name.
  EXPECT_EQ(DevicePath("find").Add("input", "1").Add("start", "20240101000000000").Add("response", "").Build(),
            "find?input=1&start=20240101000000000&response=");
  EXPECT_FALSE(DevicePath("param").Add("app.key", "x\r\nAuthorization: Basic AAAA").Build());
  EXPECT_FALSE(DevicePath("param").Add("app.key&x", "1").Build()) << "names are device words";
  EXPECT_TRUE(IsSendablePath("param?camera.motion.pan=s12&camera.motion.tilt=s3"));
  // A raw space would end the target in the HTTP request line.
  EXPECT_FALSE(IsSendablePath("param?a=b c"));
  EXPECT_FALSE(IsSendablePath(""));
}

TEST(DeviceTextTest, ValueAfterAndCaseFreeSearch) {
  EXPECT_EQ(GetValueAfter("camera.motion.pan=123.45&x=1", "camera.motion.pan=", "&"), "123.45");
  EXPECT_EQ(GetValueAfter("system.model=KD-109(E)", "system.model=", "&"), "KD-109(E)") << "to the end";
  EXPECT_EQ(GetValueAfter("nothing", "system.model=", "&"), "");
  EXPECT_EQ(FindNoCase("X-Kd109_Response: a", "x-kd109_response"), 0U);
  EXPECT_EQ(FindNoCase("ab", "abc"), std::string_view::npos);
}

}  // namespace
}  // namespace tuvo

namespace tuvo {
namespace {

TEST(DeviceTextTest, DeviceAnswersBecomeQuotableParameterText) {
  // Runs of line breaks and control bytes shrink to one space, the ends are trimmed and double
  // quotes become single ones.
  const struct {
    const char* in;
    const char* out;
  } rows[] = {
      {"system.model=KD-109\r\n", "system.model=KD-109"},
      {"a&200 OK\r\nb&200 OK\r\n", "a&200 OK b&200 OK"},
      {"\r\n\tx \"y\"\r\n\r\n", "x 'y'"},
      {"\xFFz\x01\x02w", "z w"},
      {"", ""},
  };
  for (const auto& row : rows) EXPECT_EQ(QuotableDeviceText(row.in), row.out) << row.in;
}

}  // namespace
}  // namespace tuvo
