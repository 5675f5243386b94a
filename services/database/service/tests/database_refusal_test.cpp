// tuvo.database.sorn's object when a request cannot have its lock in time:
// a client pairs answers with its requests by their order, so the request
// is refused at once, never left unanswered.
#include <gtest/gtest.h>

#include <string>

#include "framework/testing/service_app_fixture.h"
#include "services/database/service/database_service.h"

namespace tuvo::database {
namespace {

// Builds a request from pairs of path and text; each leaf is stored as a string value.
TuvoMessage Request(std::initializer_list<std::pair<const char*, const char*>> leaves) {
  TuvoMessage message(0, 0, kMakeShared);
  UtilValues values(0, 0, kMakeShared);
  for (const auto& [path, value] : leaves)
    values.PutValue(PathText(path), UtilTypedValue(value, 0, kMakeOwning));
  message.SetValues(values);
  return message;
}

// A missing leaf reads as "", so an empty expectation in the table below also covers an answer
// without that leaf.
std::string Leaf(TuvoMessage& message, const char* path) {
  bool ok = true;
  const char* text = message.GetValues().GetStringPtr(PathText(path), ok);
  return ok && text != nullptr ? text : "";
}

class DatabaseRefusalTest : public test::ServiceAppTest {};

TEST_F(DatabaseRefusalTest, RequestsWhileTheLockIsHeldTooLongAreRefused) {
  WriteCommon(DatabaseService::kServiceName, test::FreeLoopbackPort());
  WriteServiceConfig(DatabaseService::kServiceName, "");
  DatabaseService root;
  ASSERT_TRUE(root.Start(0));
  TuvoServiceObject object = TuvoServiceObjectManager(0).GetServiceObject(0);
  // The lock belongs to the implementation behind the object handle, so the test needs the
  // concrete type to hold it during a request.
  auto* working = dynamic_cast<TuvoServiceObjectDatabase*>(object.GetImplementation());
  ASSERT_NE(working, nullptr);
  const struct {
    const char* what;
    TuvoMessage request;
    const char* command;
    const char* word;     // "/param/command" of the answer
    // The search sends its id as strQueryID and gets it back as QueryID: "q7" must return under
    // the other name. The insert and the start send none and expect "".
    const char* queryId;  // "/param/QueryID" of the answer
  } cases[] = {
      {"a search",
       Request({{"/command", "EXECUTE"}, {"/param/command", "select"}, {"/param/strQueryID", "q7"}}),
       "ERROR.EXECUTE", "select", "q7"},
      {"an insert", Request({{"/command", "EXECUTE"}, {"/param/command", "insert"}}), "ERROR.EXECUTE",
       "insert", ""},
      {"a start", Request({{"/command", "START"}, {"/interface", "control.database"}}), "ERROR.START", "",
       ""},
  };
  // Each case is copied because the table is const while Leaf takes a message it may change. The
  // refusal is written into the request itself, so the checks read c.request after the call; its
  // command is the one sent with "ERROR." in front.
  for (auto c : cases) {
    EXPECT_EQ(test::RecvWhileLocked(object, working->LockForTest(), c.request), kMessageReplyError) << c.what;
    EXPECT_EQ(Leaf(c.request, "/command"), c.command) << c.what;
    EXPECT_EQ(Leaf(c.request, "/param/command"), c.word) << c.what;
    EXPECT_EQ(Leaf(c.request, "/param/QueryID"), c.queryId) << c.what;
  }
  root.Stop();
}

}  // namespace
}  // namespace tuvo::database
