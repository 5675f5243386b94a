// The arbitration of one camera without sessions or threads: who owns it
// after a sequence of joins, claims and departures, whom each check tells,
// and which event-log entries fall due, with time given by hand.
#include "services/camera/exclusion_arbiter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tuvo::camera {
namespace {

ExclusionClaim Claim(int32_t level, int32_t id = 0, const std::string& name = "") {
  return ExclusionClaim{level, id, true, name};
}

std::string Entries(const ExclusionOutcome& outcome) {
  std::string text;
  for (const ExclusionEntry& e : outcome.entries) {
    text += (e.on ? "ON_" : "OFF_") + std::to_string(e.id) + ":" + e.name + " ";
  }
  return text;
}

TEST(ExclusionArbiterTest, TheHighestLevelAboveZeroOwnsAndTheEarliestWinsATie) {
  struct Case {
    const char* what;
    std::vector<std::pair<int32_t, int32_t>> claims;  // session, level, in arrival order
    int32_t owner;
  };
  const Case cases[] = {
      {"alone at level 1", {{1, 1}}, 1},
      {"a higher level displaces", {{1, 1}, {2, 3}}, 2},
      {"an equal level waits", {{1, 2}, {2, 2}}, 1},
      {"the earliest of the highest", {{1, 1}, {2, 5}, {3, 5}}, 2},
      {"level 0 never owns", {{1, 0}}, -1},
      {"a negative level never owns", {{1, -4}, {2, 0}}, -1},
      {"nobody claims", {}, -1},
  };
  for (const Case& c : cases) {
    ExclusionArbiter arbiter(false, false);
    for (const auto& [session, level] : c.claims) {
      arbiter.Add(session);
      ASSERT_TRUE(arbiter.Claim(session, Claim(level)));
    }
    arbiter.Check(0);
    EXPECT_EQ(arbiter.Owner(), c.owner) << c.what;
    for (const auto& [session, level] : c.claims) {
      EXPECT_EQ(arbiter.IsAllowed(session), session == c.owner) << c.what << " session " << session;
    }
  }
}

TEST(ExclusionArbiterTest, ChecksTellTheLoserBusyTheWinnerAllowAndWriteOffBeforeOn) {
  ExclusionArbiter arbiter(false, true);
  arbiter.Add(1);
  arbiter.Claim(1, Claim(1, 7, "first"));
  ExclusionOutcome outcome = arbiter.Check(1000);
  EXPECT_EQ(outcome.allowTo, 1);
  EXPECT_EQ(outcome.busyTo, -1);
  EXPECT_EQ(Entries(outcome), "ON_7:first ");

  arbiter.Add(2);
  arbiter.Claim(2, Claim(2, 9, "second"));
  outcome = arbiter.Check(2000);
  EXPECT_EQ(outcome.busyTo, 1);
  EXPECT_EQ(outcome.allowTo, 2);
  EXPECT_EQ(Entries(outcome), "OFF_7:first ON_9:second ");

  // Nothing changed: nobody is told again.
  outcome = arbiter.Check(3000);
  EXPECT_EQ(outcome.busyTo, -1);
  EXPECT_EQ(outcome.allowTo, -1);
  EXPECT_EQ(Entries(outcome), "");

  // The owner leaves: the waiting session gets control; the one that left
  // is not told (it is gone), but its OFF entry is written.
  ASSERT_TRUE(arbiter.Remove(2));
  outcome = arbiter.Check(4000);
  EXPECT_EQ(outcome.busyTo, -1);
  EXPECT_EQ(outcome.allowTo, 1);
  EXPECT_EQ(Entries(outcome), "OFF_9:second ON_7:first ");
  EXPECT_FALSE(arbiter.Remove(2));

  // The last one leaves: nobody owns, the OFF entry still names it.
  arbiter.Remove(1);
  outcome = arbiter.Check(5000);
  EXPECT_EQ(arbiter.Owner(), -1);
  EXPECT_EQ(Entries(outcome), "OFF_7:first ");
}

TEST(ExclusionArbiterTest, OnIsRepeatedOnlyAfterFifteenSecondsOfKeptControl) {
  ExclusionArbiter arbiter(false, true);
  arbiter.Add(4);
  arbiter.Claim(4, Claim(3, 11, "op"));
  EXPECT_EQ(Entries(arbiter.Check(100000)), "ON_11:op ");
  EXPECT_EQ(Entries(arbiter.Check(100000 + 15000)), "");  // not more than 15 s yet
  EXPECT_EQ(Entries(arbiter.Check(100000 + 15001)), "ON_11:op ");
  EXPECT_EQ(Entries(arbiter.Check(100000 + 20000)), "");
  EXPECT_EQ(Entries(arbiter.Check(100000 + 30002)), "ON_11:op ");
}

TEST(ExclusionArbiterTest, WithoutEventsNothingIsWrittenAndMultiSharesWithEveryone) {
  ExclusionArbiter quiet(false, false);
  quiet.Add(1);
  quiet.Claim(1, Claim(1));
  ExclusionOutcome outcome = quiet.Check(0);
  EXPECT_EQ(outcome.allowTo, 1);
  EXPECT_TRUE(outcome.entries.empty());
  EXPECT_TRUE(quiet.Check(60000).entries.empty());

  ExclusionArbiter multi(true, true);
  for (int32_t session : {1, 2}) {
    multi.Add(session);
    multi.Claim(session, Claim(session == 1 ? 0 : 5));
  }
  outcome = multi.Check(0);
  EXPECT_EQ(outcome.allowTo, -1);
  EXPECT_EQ(outcome.busyTo, -1);
  EXPECT_TRUE(outcome.entries.empty());
  EXPECT_TRUE(multi.IsAllowed(1));
  EXPECT_TRUE(multi.IsAllowed(2));
  EXPECT_EQ(multi.Owner(), -1);
}

TEST(ExclusionArbiterTest, UnknownSessionsAreRefusedAndJoiningTwiceKeepsTheClaim) {
  ExclusionArbiter arbiter(false, false);
  EXPECT_FALSE(arbiter.Claim(3, Claim(1)));
  arbiter.Add(3);
  arbiter.Claim(3, Claim(2));
  arbiter.Add(3);  // the framework adds a session again after a repeated START
  arbiter.Check(0);
  EXPECT_EQ(arbiter.Owner(), 3);
  // Clear leaves the owner until the next check finds nobody.
  arbiter.Clear();
  EXPECT_FALSE(arbiter.Has(3));
  EXPECT_EQ(arbiter.Owner(), 3);
  arbiter.Check(0);
  EXPECT_EQ(arbiter.Owner(), -1);
}

}  // namespace
}  // namespace tuvo::camera
