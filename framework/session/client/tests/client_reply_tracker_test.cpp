// Which caller an answer belongs to: the waiter's own command, a command
// whose caller gave up (stale), or one nobody waited for.
#include "framework/session/client/client_reply_tracker.h"

#include <gtest/gtest.h>

namespace tuvo {
namespace {

using Owner = ClientReplyTracker::Owner;

TEST(ClientReplyTrackerTest, AnswersAreMatchedInOrderOfTheirWord) {
  ClientReplyTracker tracker;
  // A caller gave up on GET #1; GET #2 went out for nobody; then a caller
  // waits for GET #3. SET answers never count for GET.
  const uint64_t first = tracker.BeginWait("GET");
  tracker.Sent("GET", first);
  tracker.EndWait();
  tracker.Sent("GET", 0);
  tracker.Sent("SET", 0);
  const uint64_t third = tracker.BeginWait("GET");
  tracker.Sent("GET", third);
  EXPECT_EQ(tracker.Answer("SET"), Owner::kNobody);
  EXPECT_EQ(tracker.Answer("GET"), Owner::kStale) << "the late answer of the caller that gave up";
  EXPECT_EQ(tracker.Answer("GET"), Owner::kNobody);
  EXPECT_EQ(tracker.Answer("GET"), Owner::kWaiter);
  EXPECT_EQ(tracker.Answer("GET"), Owner::kNobody) << "nothing in flight any more";
}

TEST(ClientReplyTrackerTest, ANewConnectionForgetsWhatWasInFlight) {
  ClientReplyTracker tracker;
  const uint64_t ticket = tracker.BeginWait("EXECUTE");
  tracker.Sent("EXECUTE", 0);
  tracker.Sent("EXECUTE", ticket);
  tracker.Reset();
  EXPECT_EQ(tracker.Answer("EXECUTE"), Owner::kNobody);
  tracker.Sent("EXECUTE", ticket);
  tracker.Unsent("EXECUTE");
  EXPECT_EQ(tracker.Answer("EXECUTE"), Owner::kNobody) << "a command that did not go out is not in flight";
}

TEST(ClientReplyTrackerTest, OnlyOkOrErrorAndTheWholeWordIsAnAnswer) {
  struct Case {
    const char* command;
    bool answer;
    bool ok;
    const char* word;
  };
  const Case cases[] = {
      {"OK.GET", true, true, "GET"},     {"ERROR.SET", true, false, "SET"}, {"OK.GETALL", true, true, "GETALL"},
      {"ERROR", false, false, ""},       {"OK.", false, true, ""},          {"NOTOK.GET", false, false, ""},
      {"REPORT", false, false, ""},      {"ok.GET", false, false, ""},
  };
  for (const Case& c : cases) {
    bool ok = false;
    std::string word;
    EXPECT_EQ(ClientReplyTracker::SplitAnswer(c.command, ok, word), c.answer) << c.command;
    if (c.answer) {
      EXPECT_EQ(ok, c.ok) << c.command;
      EXPECT_EQ(word, c.word) << c.command;
    }
  }
  // "OK.GETALL" answers a GETALL, never a waiting GET.
  ClientReplyTracker tracker;
  tracker.Sent("GET", tracker.BeginWait("GET"));
  EXPECT_EQ(tracker.Answer("GETALL"), Owner::kNobody);
  EXPECT_EQ(tracker.Answer("GET"), Owner::kWaiter);
}

}  // namespace
}  // namespace tuvo
