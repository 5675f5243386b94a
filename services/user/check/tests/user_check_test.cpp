// The user check against hashed and text entries, the migration of text
// passwords, and log-safe names.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "framework/values/cipher/password_hash.h"
#include "framework/testing/values_fixture.h"
#include "framework/values/tree/util_values_io.h"
#include "services/user/check/user_list.h"

namespace tuvo::user {
namespace {

// Parses the given entries from memory under a fixed userList frame. The text goes into the XML
// unescaped, so names and passwords must hold no markup characters. A failed parse is reported,
// but the tree is still returned.
UtilValues Users(const std::string& xmlEntries) {
  test::EnsureValuesSetup();
  UtilValues tree(0, 0, kMakeShared);
  UtilValuesIO io(0, 0, kMakeOwning);
  EXPECT_TRUE(io.LoadMemory(tree, "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<values><userList>" +
                                      xmlEntries + "</userList></values>"));
  return tree;
}

std::string Entry(const std::string& name, const std::string& password) {
  return "<user><name value=\"" + name + "\"/><password value=\"" + password + "\"/></user>";
}

TEST(UserListTest, ChecksNamesAndHashedPasswordsExactly) {
  // Two entries share the name "op": the password "two" fails against the first and must still
  // reach the second.
  UtilValues tree = Users(Entry("admin", HashPassword("s3cret")) + Entry("op", HashPassword("one")) +
                          Entry("op", HashPassword("two")) + Entry("nopass", ""));
  struct Case {
    const char* name;
    const char* password;
    bool ok;
  };
  // "nopass" with an empty password is refused before the list is read; an empty stored password
  // must not count as a match.
  const Case cases[] = {
      {"admin", "s3cret", true}, {"admin", "S3cret", false}, {"Admin", "s3cret", false}, {"op", "one", true},
      {"op", "two", true},       {"op", "three", false},     {"", "s3cret", false},      {"admin", "", false},
      {"nopass", "", false},     {"nobody", "x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckUser(tree, c.name, c.password), c.ok) << c.name << "/" << c.password;
  EXPECT_FALSE(CheckUser(Users(""), "admin", "s3cret"));
}

TEST(UserListTest, TextPasswordsAreHashedOnceAndStillCheck) {
  // One text, one hash and one empty password: only the text counts, hence the result 1 below.
  UtilValues tree = Users(Entry("admin", "plain") + Entry("op", HashPassword("h")) + Entry("x", ""));
  EXPECT_TRUE(HasTextPasswords(tree));
  // A text entry must check before the migration too.
  EXPECT_TRUE(CheckUser(tree, "admin", "plain"));
  EXPECT_EQ(HashTextPasswords(tree), 1);
  EXPECT_FALSE(HasTextPasswords(tree));
  const std::string stored = tree.GetStringPtr(PathText("/userList/user[0]/password"));
  EXPECT_TRUE(stored.starts_with("$y$")) << stored;
  EXPECT_TRUE(CheckUser(tree, "admin", "plain"));
  EXPECT_FALSE(CheckUser(tree, "admin", stored)) << "the hash itself is no password";
  EXPECT_TRUE(CheckUser(tree, "op", "h"));
  // A second run recognises the hashes by their prefix and leaves them alone, so hashing at every
  // start is harmless.
  EXPECT_EQ(HashTextPasswords(tree), 0);
}

TEST(LogSafeNameTest, ControlBytesGoAndLongNamesAreCut) {
  EXPECT_EQ(LogSafeName("ad\r\nmin\t\x7f"), "admin");
  // Bytes from 0x80 up are no control bytes, so UTF-8 names pass whole.
  EXPECT_EQ(LogSafeName("管理者"), "管理者");
  // 63 letters and a three-byte character make 66 bytes. The limit of 64 falls inside that
  // character, so the cut moves back to 63.
  const std::string longName(63, 'a');
  EXPECT_EQ(LogSafeName(longName + "管"), longName) << "a character is never cut in half";
}

}  // namespace
}  // namespace tuvo::user
