// A worker slower than the sequencer must not let the pictures pile up in
// memory, and holding the sequencer back must not lose or repeat one.
#include "services/export/delivery_inbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace tuvo::exportavi {
namespace {

struct InboxItem {
  int64_t time = 0;
  std::string payload;
  size_t Size() const { return payload.size(); }
};

// A sequencer that hands out its next picture only when a step reaches it,
// and a worker that takes the inbox only every `takeEvery` deliveries (or
// when the sequencer stands still): what the worker got, and the most the
// inbox held.
struct ExportRun {
  std::vector<int64_t> taken;
  size_t mostBytes = 0;
  size_t mostItems = 0;
};

ExportRun Export(int pictures, size_t pictureBytes, size_t boundBytes, size_t boundItems, int takeEvery) {
  DeliveryInbox<InboxItem> inbox(boundBytes, boundItems);
  ExportRun run;
  int next = 0;  // the picture the sequencer sends on the next step
  bool stepSent = true;  // the seek that brings the first picture
  int deliveries = 0;
  const auto take = [&]() {
    bool owed = false;
    for (InboxItem& item : inbox.Take(owed)) run.taken.push_back(item.time);
    if (owed) stepSent = true;  // the worker sends the step kept back
  };
  while (next < pictures) {
    if (!stepSent) {
      // Nothing comes without a step: the worker's turn.
      take();
      if (!stepSent) {
        ADD_FAILURE() << "the sequencer stands still with nothing left to take, at " << next;
        break;
      }
      continue;
    }
    stepSent = inbox.Put({next * 100, std::string(pictureBytes, 'p')}, true);
    ++next;
    run.mostBytes = std::max(run.mostBytes, inbox.Bytes());
    run.mostItems = std::max(run.mostItems, inbox.Count());
    if (++deliveries % takeEvery == 0) take();
  }
  take();
  return run;
}

TEST(DeliveryInbox, HoldsTheSequencerBackAtItsBoundWithoutLosingAPicture) {
  struct Case {
    const char* what;
    size_t pictureBytes, boundBytes, boundItems;
    int takeEvery;
    size_t mostItems;  // the inbox never held more
  };
  const Case cases[] = {
      {"a worker that keeps up never meets the bound", 1000, 64000, 100, 8, 8},
      {"large pictures stop at the byte bound", 250000, 1000000, 1000, 1000000, 4},
      {"small items stop at the item bound", 10, 1000000, 16, 1000000, 16},
      {"a worker taking a little under the bound", 1000, 10000, 100, 9, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ExportRun run = Export(500, c.pictureBytes, c.boundBytes, c.boundItems, c.takeEvery);
    ASSERT_EQ(run.taken.size(), 500u);
    for (size_t i = 0; i < run.taken.size(); ++i) ASSERT_EQ(run.taken[i], static_cast<int64_t>(i) * 100);
    EXPECT_EQ(run.mostItems, c.mostItems);
    EXPECT_LE(run.mostBytes, c.mostItems * c.pictureBytes);
  }
}

TEST(DeliveryInbox, ItemsThatSendNoStepAreKeptAndOweNone) {
  // Sound blocks of a moment whose picture already sent the step, or items
  // past the end: they are queued beyond the bound all the same.
  DeliveryInbox<InboxItem> inbox(1000, 2);
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(inbox.Put({i, std::string(512, 's')}, false));
  EXPECT_FALSE(inbox.OwesStep());
  bool owed = true;
  EXPECT_EQ(inbox.Take(owed).size(), 5u);
  EXPECT_FALSE(owed);
  EXPECT_EQ(inbox.Bytes(), 0u);
  EXPECT_TRUE(inbox.Put({9, "p"}, true));
}

TEST(DeliveryInbox, AStepOwedToAPassThatEndedIsNotSent) {
  DeliveryInbox<InboxItem> inbox(1, 100);
  EXPECT_FALSE(inbox.Put({1, "picture"}, true));
  EXPECT_TRUE(inbox.OwesStep());
  inbox.ForgetStep();
  bool owed = true;
  EXPECT_EQ(inbox.Take(owed).size(), 1u);  // the item stays for the worker
  EXPECT_FALSE(owed);

  EXPECT_FALSE(inbox.Put({2, "picture"}, true));
  inbox.Clear();
  EXPECT_TRUE(inbox.Empty());
  EXPECT_FALSE(inbox.OwesStep());
}

}  // namespace
}  // namespace tuvo::exportavi
