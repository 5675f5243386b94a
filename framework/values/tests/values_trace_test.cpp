/*
 * Checks that dumps of a values tree show ordinary leaves but keep password values out, both in
 * the lines from ValuesTraceLines and in what TraceMember writes to a log. Each hidden value
 * contains the word "secret" and no node name does, so one search over the joined dump covers all
 * of them. A separate test pins down which node names count as passwords.
 */
#include "framework/values/tree/values_trace.h"

#include <gtest/gtest.h>

#include "framework/base/object/program_identity.h"
#include "framework/testing/values_fixture.h"
#include "platform/registry/registry.h"
#include "framework/values/tree/util_values.h"

namespace tuvo {
namespace {

TEST(ValuesTraceTest, TheDumpShowsEveryLeafButNoPassword) {
  test::EnsureValuesSetup();
  UtilValues tree(0, kValuesTree, kMakeOwning);
  const auto text = [](const char* t) { return UtilTypedValue(t, 0, kMakeOwning); };
  ASSERT_TRUE(tree.PutValue("/unitList/unit/name", text("gate camera")));
  ASSERT_TRUE(tree.PutValue("/unitList/unit/httpPort", UtilTypedValue(8080, 0, kMakeOwning)));
  ASSERT_TRUE(tree.PutValue("/unitList/unit/password", text("device-secret")));
  // The capital P makes this a different name from the node above, so the hiding has to work
  // regardless of case.
  ASSERT_TRUE(tree.PutValue("/unitList/unit/Password", text("device-secret-2")));
  ASSERT_TRUE(tree.PutValue("/system/systemPass", text("system-secret")));
  std::string dump;
  for (const std::string& line : ValuesTraceLines(tree)) dump += line + "\n";
  EXPECT_EQ(dump.find("secret"), std::string::npos) << dump;
  EXPECT_NE(dump.find("/unitList/unit/name = (string)gate camera"), std::string::npos) << dump;
  EXPECT_NE(dump.find("/unitList/unit/httpPort = (long)8080"), std::string::npos) << dump;
  // The line feed right after the type shows that the leaf is listed with nothing behind it,
  // rather than left out.
  EXPECT_NE(dump.find("/unitList/unit/password = (string)\n"), std::string::npos) << "shown, but empty";
  EXPECT_NE(dump.find("/system/systemPass = (string)\n"), std::string::npos) << dump;
}

TEST(ValuesTraceTest, NamesThatSpeakOfAPassword) {
  for (const char* name : {"password", "PASSWORD", "systemPass", "passwd", "httpPassword"})
    EXPECT_TRUE(NamesASecret(name)) << name;
  // None of these contains "pass" in one piece, whereas each name accepted above does, in some mix
  // of case: "bypas" is one letter short and "pa-ss" is interrupted.
  for (const char* name : {"", "pas", "name", "httpPort", "bypas", "pa-ss"}) EXPECT_FALSE(NamesASecret(name)) << name;
}

// The tree's own trace dump (its nodes, its paths, then every leaf) keeps
// the secrets out too; the other leaves are in it.
TEST(ValuesTraceTest, TraceMemberWritesNoPassword) {
  test::EnsureValuesSetup();
  test::CapturedLog captured;
  UtilValues tree(0, kValuesTree, kMakeOwning);
  const auto text = [](const char* t) { return UtilTypedValue(t, 0, kMakeOwning); };
  ASSERT_TRUE(tree.PutValue("/unitList/unit/name", text("gate camera")));
  ASSERT_TRUE(tree.PutValue("/unitList/unit/password", text("device-secret")));
  ASSERT_TRUE(tree.PutValue("/system/systemPass", text("system-secret")));
  // A logger that keeps traces, as the operator switches one on.
  ASSERT_TRUE(platform::SetDword(ProgramLogKey(), "ValuesTraceTest", kLogTrace).ok());
  BaseLog log(0, 0, kMakeOwning);
  // The trace level stored under this name must be in place before this call and is deleted right
  // after it, so the test relies on the logger having taken the level up by then.
  log.SetName(BaseString("ValuesTraceTest"));
  platform::DeleteValue(ProgramLogKey(), "ValuesTraceTest");
  tree.TraceMember(log, BaseString("conf"));
  std::string dump;
  // Both texts of a record are joined, so a password would be found in either of them.
  for (const auto& r : captured.File().Records()) dump += r.firstText + " " + r.secondText + "\n";
  // This also proves that the dump was written at all; with an empty log the search for "secret"
  // would succeed without testing anything.
  EXPECT_NE(dump.find("gate camera"), std::string::npos) << dump;
  EXPECT_EQ(dump.find("secret"), std::string::npos) << dump;
}

}  // namespace
}  // namespace tuvo
