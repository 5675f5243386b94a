/*
 * Drives the list of discovered units without a network: searches are given as pairs of address
 * and update mark, and configurations as small value trees. ApplySearch records who answered,
 * ToFetch names the units whose tree is still to be read, and ApplyTree stores a tree that was
 * read. RebuildActiveTree then joins the local services with those of the units held. The tests
 * follow entries through these steps by address.
 */
#include "services/discovery/discovery_list.h"

#include <gtest/gtest.h>

#include "framework/testing/values_fixture.h"
#include "framework/values/tree/util_values_io.h"

namespace tuvo::discovery {
namespace {

constexpr const char* kMark1 = "20261217120000001";
constexpr const char* kMark2 = "20261217120000002";

// The text is wrapped in one root element, so paths in the tree start below it, as in
// "/serviceList". A text that does not load marks the test as failed but still returns the tree.
UtilValues Tree(const std::string& xml) {
  UtilValues tree(0, kValuesTree, kMakeShared);
  UtilValuesIO io(0, 0, kMakeOwning);
  EXPECT_TRUE(io.LoadMemory(tree, "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<values>" + xml + "</values>"));
  return tree;
}

// A unit's configuration: its name, group and one service.
UtilValues Unit(const std::string& name, int group, const std::string& service) {
  std::string unit = "<unit><name value=\"" + name + "\"/><modelName value=\"Maral-8\"/>";
  // -99 is this helper's own mark for leaving groupNum out, so that the list has to supply the -1
  // itself.
  if (group != -99) unit += "<groupNum type=\"long\" value=\"" + std::to_string(group) + "\"/>";
  return Tree(unit + "</unit><serviceList type=\"list\" class=\"_service\"><_service><name value=\"" + service +
              "\"/><group type=\"long\" value=\"0\"/><ip value=\"127.0.0.1\"/><port type=\"long\" value=\"4000\"/>"
              "<redirect type=\"long\" value=\"0\"/></_service></serviceList>");
}

class DiscoveryListTest : public ::testing::Test {
 protected:
  void SetUp() override { test::EnsureValuesSetup(); }
  // Null when no entry has the address, which is how the tests see a removal. The tests look an
  // entry up anew for each check instead of keeping the pointer while the list changes.
  const DiscoveryEntry* Entry(const std::string& ip) {
    for (const DiscoveryEntry& e : list_.Entries()) {
      if (e.ip == ip) return &e;
    }
    return nullptr;
  }
  DiscoveryList list_;
};

TEST_F(DiscoveryListTest, AnUpdateMarkChangeAloneBringsAFetchAgain) {
  // The answer with an empty address must not turn up among the units to fetch.
  list_.ApplySearch({{"198.18.0.2", kMark1}, {"198.18.0.3", kMark1}, {"", kMark1}});
  EXPECT_EQ(list_.ToFetch(), (std::vector<std::string>{"198.18.0.2", "198.18.0.3"}));
  EXPECT_TRUE(list_.ApplyTree("198.18.0.2", Unit("b", 1, "tuvo.demo")));
  EXPECT_EQ(Entry("198.18.0.2")->status, kStatusReady);
  EXPECT_EQ(Entry("198.18.0.2")->name, "b");
  EXPECT_EQ(Entry("198.18.0.2")->modelName, "Maral-8");
  EXPECT_EQ(list_.ToFetch(), std::vector<std::string>{"198.18.0.3"}) << "a unit that was not read is tried again";
  list_.ApplySearch({{"198.18.0.2", kMark1}, {"198.18.0.3", kMark1}});
  EXPECT_EQ(list_.ToFetch(), std::vector<std::string>{"198.18.0.3"}) << "the same mark is not read again";
  // The mark alone moves a ready entry to kStatusChange, and the new mark is stored at once,
  // before any new tree is read.
  list_.ApplySearch({{"198.18.0.2", kMark2}});
  EXPECT_EQ(Entry("198.18.0.2")->status, kStatusChange);
  EXPECT_EQ(Entry("198.18.0.2")->update, kMark2);
}

TEST_F(DiscoveryListTest, AUnitThatMovesReplacesItsEntryAndSilentUnitsAgeOut) {
  list_.ApplySearch({{"198.18.0.2", kMark1}, {"198.18.0.4", kMark1}});
  list_.ApplyTree("198.18.0.2", Unit("b", 1, "tuvo.demo"));
  list_.ApplyTree("198.18.0.4", Unit("d", 2, "tuvo.rec"));
  // Unit b answers from a new address; the same name in another group is another unit.
  list_.ApplySearch({{"198.18.0.9", kMark1}, {"198.18.0.4", kMark1}});
  EXPECT_TRUE(list_.ApplyTree("198.18.0.9", Unit("b", 1, "tuvo.demo")));
  EXPECT_EQ(Entry("198.18.0.2"), nullptr);
  EXPECT_EQ(list_.Units().count("198.18.0.2"), 0u);
  EXPECT_EQ(list_.Units().count("198.18.0.9"), 1u);
  EXPECT_NE(Entry("198.18.0.4"), nullptr);

  // d stops answering: it stays for two searches and goes at the third.
  EXPECT_FALSE(list_.ApplySearch({{"198.18.0.9", kMark1}}));
  EXPECT_FALSE(list_.ApplySearch({{"198.18.0.9", kMark1}}));
  EXPECT_NE(Entry("198.18.0.4"), nullptr);
  // The return value tells whether the search changed the list: false for the first two misses,
  // true for the third, which removes the entry and its tree together.
  EXPECT_TRUE(list_.ApplySearch({{"198.18.0.9", kMark1}}));
  EXPECT_EQ(Entry("198.18.0.4"), nullptr);
  EXPECT_EQ(list_.Units().count("198.18.0.4"), 0u);
}

TEST_F(DiscoveryListTest, ConfiguredUnitsNeverAgeOutAndGroupZeroIsListedButNotMerged) {
  DiscoveryEntry configured;
  configured.ip = "198.18.0.5";
  configured.update = kMark1;
  list_.AddConfigured(configured);
  // Five empty searches are more than the three that remove a unit found by searching.
  for (int i = 0; i < 5; ++i) list_.ApplySearch({});
  EXPECT_NE(Entry("198.18.0.5"), nullptr);
  // The tree is read and its group 0 reaches the entry, but the result is false because nothing
  // was added to Units.
  EXPECT_FALSE(list_.ApplyTree("198.18.0.5", Unit("e", 0, "tuvo.rec")));
  EXPECT_EQ(Entry("198.18.0.5")->groupNum, 0);
  EXPECT_TRUE(list_.Units().empty());
}

TEST_F(DiscoveryListTest, TheActiveTreeListsOwnServicesFirstThenEachUnitsWithItsGroupAndAddress) {
  list_.ApplySearch({{"198.18.0.3", kMark1}, {"198.18.0.2", kMark1}});
  list_.ApplyTree("198.18.0.3", Unit("c", 1, "tuvo.c"));
  list_.ApplyTree("198.18.0.2", Unit("b", -99, "tuvo.b"));  // no group: merged with -1
  UtilValues local = Unit("a", 1, "tuvo.a");
  // The active tree starts with a service that neither the local tree nor a unit has, to show that
  // a rebuild replaces the old list instead of adding to it.
  UtilValues active = Unit("a", 1, "tuvo.stale");
  RebuildActiveTree(active, local, list_);
  const auto service = [&](int i, const char* key) {
    return "/serviceList/_service[" + std::to_string(i) + "]/" + key;
  };
  EXPECT_STREQ(active.GetStringPtr(PathText(service(0, "name"))), "tuvo.a");
  EXPECT_STREQ(active.GetStringPtr(PathText(service(0, "ip"))), "127.0.0.1");
  EXPECT_STREQ(active.GetStringPtr(PathText(service(1, "name"))), "tuvo.b");
  EXPECT_STREQ(active.GetStringPtr(PathText(service(1, "ip"))), "198.18.0.2");
  EXPECT_EQ(active.GetLong(PathText(service(1, "group"))), -1);
  EXPECT_EQ(active.GetLong(PathText(service(1, "redirect"))), 0) << "further keys are copied as they stand";
  EXPECT_STREQ(active.GetStringPtr(PathText(service(2, "name"))), "tuvo.c");
  EXPECT_EQ(active.GetLong(PathText(service(2, "group"))), 1);
  EXPECT_EQ(active.GetLong(PathText(service(2, "port"))), 4000);
  // A negative id means the path does not exist: one own service and two from units make indexes 0
  // to 2, and tuvo.stale is gone.
  EXPECT_LT(active.GetId(PathText(service(3, "name"))), 0);
  // Entries in the order their units first answered (a search's answers in address order).
  EXPECT_STREQ(active.GetStringPtr(PathText("/discoveryList/discovery[0]/ip")), "198.18.0.2");
  EXPECT_STREQ(active.GetStringPtr(PathText("/discoveryList/discovery[0]/status")), kStatusReady);
  EXPECT_EQ(active.GetLong(PathText("/discoveryList/discovery[0]/groupNum")), -1);
  EXPECT_STREQ(active.GetStringPtr(PathText("/discoveryList/discovery[1]/name")), "c");
  EXPECT_EQ(active.GetLong(PathText("/discoveryList/discovery[1]/groupNum")), 1);
}

}  // namespace
}  // namespace tuvo::discovery
