#include "framework/service/host/service_unit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "framework/testing/framework_fixture.h"
#include "framework/values/config/service_control.h"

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

// The description becomes one line of the unit: a line break in it would
// add a directive of the caller's choosing ("ExecStartPre=" runs as the
// service), so install refuses it and leaves no unit behind.
TEST(ServiceUnit, InstallTakesADescriptionOnlyAsOneLineOfText) {
  test::TestRoot();
  SetServiceControlProgram("/bin/true");  // the service manager says yes to everything
  const struct {
    const char* name;
    const char* description;
    bool installed;
  } cases[] = {
      {"tuvo.unit-plain", "Tuvo demo service", true},
      {"tuvo.unit-lf", "Demo\nExecStartPre=/bin/sh -c id", false},
      {"tuvo.unit-cr", "Demo\rExecStartPre=/bin/sh -c id", false},
      {"tuvo.unit-empty", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(InstallService(c.name, c.description, "/opt/tuvo/bin/tuvo.demo"), c.installed) << c.name;
    const std::filesystem::path unit = UnitFolder() / (std::string(c.name) + ".service");
    EXPECT_EQ(std::filesystem::exists(unit), c.installed) << c.name;
    std::filesystem::remove(unit);
  }
}

}  // namespace
}  // namespace tuvo
