#include "framework/service/host/service_unit.h"

#include <gtest/gtest.h>

#include <string>

namespace tuvo {
namespace {

TEST(ServiceUnit, NamesThatCanBeUnitAndFileNames) {
  struct Case {
    const char* name;
    bool valid;
  } const cases[] = {
      {"tuvo.com.kd-109", true}, {"tuvo.demo2", true}, {"a_b@c:d", true}, {"", false},
      {".hidden", false},       {"../x", false},       {"a/b", false},     {"a b", false},
      {"a\nb", false},          {"a$b", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidServiceName(c.name), c.valid) << c.name;
  EXPECT_FALSE(IsValidServiceName(std::string(201, 'a')));
}

TEST(ServiceUnit, ExecStartIsOneQuotedWordWhateverThePath) {
  const std::string text = ServiceUnitText("Demo", "/opt/my tuvo/50%\"$x\\/tuvo.demo");
  EXPECT_NE(text.find("\nExecStart=\"/opt/my tuvo/50%%\\\"$$x\\\\/tuvo.demo\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nType=notify\n"), std::string::npos);
  EXPECT_NE(text.find("\nUser=tuvo\n"), std::string::npos);
  EXPECT_NE(text.find("\nLimitNOFILE=65536\n"), std::string::npos);
  EXPECT_NE(text.find("\nWantedBy=multi-user.target\n"), std::string::npos);
}

}  // namespace
}  // namespace tuvo
