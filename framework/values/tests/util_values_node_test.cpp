/*
 * Pins down what a single node does on its own, with no tree around it: the ordered list of child
 * ids and names, the attributes and the value. Ids and names must move together through each
 * insert, removal and swap, because path steps are resolved by name and occurrence. Attribute
 * handles share the node's value, while a deep clone gets its own. Refused calls are checked by
 * their result and by the unchanged order, and some also by the ERROR record they write. The last
 * tests separate a handle with no implementation from a node that is merely blank.
 */
#include "framework/values/tree/util_values_node.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/testing/values_fixture.h"

namespace tuvo {
namespace {

class NodeTest : public ::testing::Test {
 protected:
  void SetUp() override { test::EnsureValuesSetup(); }

  // A node with children of the given names, ids 1, 2, 3, ...
  static UtilNode WithChildren(const std::vector<std::string>& names) {
    UtilNode node(0, 0, kMakeOwning);
    int32_t id = 1;
    // Position -1 appends, so the child order starts out the same as the id order.
    for (const auto& name : names) node.AddChildId(id++, -1, name);
    return node;
  }
  // Returns the child ids as text, in list order, and not the names. A handle without an
  // implementation reports size -1, which skips the loop and gives an empty list.
  static std::vector<std::string> Names(const UtilNode& node) {
    std::vector<std::string> names;
    for (int32_t k = 0; k < node.GetSizeOfChildlen(); ++k) {
      names.push_back(std::to_string(node.GetChildId(k)));
    }
    return names;
  }
  // The ERROR records written while the capture lived: "operation: message".
  static std::vector<std::string> Errors(test::CapturedLog& log) {
    std::vector<std::string> errors;
    for (const auto& r : log.File().Records()) {
      // Keeps only the part before the first tab. Without a tab, find returns npos and substr
      // keeps the whole text.
      if (r.level == kLogError) errors.push_back(r.firstText + ": " + r.secondText.substr(0, r.secondText.find('\t')));
    }
    return errors;
  }
};

TEST_F(NodeTest, AddChildIdPlacesAppendsOrRefusesWithARecord) {
  struct Case {
    int32_t id;
    int32_t position;
    const char* name;
    bool ok;
    std::vector<std::string> order;
    std::vector<std::string> errors;
  };
  // The node starts with ids 1 and 2. Positions 2 and 5 are at or past the end and append, as -1
  // does, while -2 is refused. A null name or a negative id is refused even at a valid position,
  // and the order stays as it was.
  const Case cases[] = {
      {9, 5, "n", true, {"1", "2", "9"}, {}},
      {9, 2, "n", true, {"1", "2", "9"}, {}},
      {9, 0, "n", true, {"9", "1", "2"}, {}},
      {9, 1, "n", true, {"1", "9", "2"}, {}},
      {9, -1, "n", true, {"1", "2", "9"}, {}},
      {9, -2, "n", false, {"1", "2"}, {"AddChildId: position error"}},
      {9, 0, nullptr, false, {"1", "2"}, {"AddChildId: name error"}},
      {-3, 0, "n", false, {"1", "2"}, {"AddChildId: id error"}},
  };
  for (const auto& c : cases) {
    test::CapturedLog log;
    UtilNode node = WithChildren({"a", "b"});
    EXPECT_EQ(node.AddChildId(c.id, c.position, c.name), c.ok) << c.position;
    EXPECT_EQ(Names(node), c.order) << c.position;
    EXPECT_EQ(Errors(log), c.errors) << c.position;
  }
}

TEST_F(NodeTest, DelateChildIdRemovesByPositionAndReportsOutOfRange) {
  test::CapturedLog log;
  UtilNode node = WithChildren({"a", "b", "c"});
  // Here -1 means the last child: 1, 2, 3 becomes 1, 2. Removing position 0 then leaves just id 2.
  EXPECT_TRUE(node.DelateChildId(-1));
  EXPECT_EQ(Names(node), (std::vector<std::string>{"1", "2"}));
  EXPECT_TRUE(node.DelateChildId(0));
  EXPECT_EQ(Names(node), (std::vector<std::string>{"2"}));
  EXPECT_EQ(node.GetChildIdByName("b"), 2) << "names move with their ids";
  // One child is left, so position 1 is past the end and fails in the removal itself, whereas -2
  // is turned down earlier by the position check. The two failures log different messages.
  EXPECT_FALSE(node.DelateChildId(1));
  EXPECT_FALSE(node.DelateChildId(-2));
  // On a node without children, -1 still passes the position check as a request for the last child
  // and fails only at the removal, hence the third message.
  UtilNode empty(0, 0, kMakeOwning);
  EXPECT_FALSE(empty.DelateChildId(-1));
  EXPECT_EQ(Errors(log), (std::vector<std::string>{"DelateChildId: m_childrenName.RemoveAt error",
                                                   "DelateChildId: position error",
                                                   "DelateChildId: m_childrenName.RemoveAt error"}));
}

TEST_F(NodeTest, PathStepsResolveByNameAndOccurrence) {
  // Children 1 a, 2 b, 3 a, 4 "", 5 "", 6 "c[0]".
  UtilNode node = WithChildren({"a", "b", "a", "", "", "c[0]"});
  struct Case {
    const char* step;
    int32_t id;
  };
  // An index counts children of equal name from 0, so "a[1]" is id 3 and "[1]" is the second
  // nameless child, id 5. An index that is empty or not a number reads as 0, a blank before the
  // digits is skipped, and text after the closing bracket is ignored. Without a closing bracket
  // the whole step is taken as a name. Case matters.
  const Case cases[] = {
      {"a", 1},     {"a[0]", 1}, {"a[1]", 3},   {"a[2]", -1},    {"a[]", 1},   {"a[x]", 1},
      {"a[-1]", -1}, {"a[-2]", -1}, {"a[1]tail", 3}, {"a[ 1]", 3},   {"b", 2},     {"B", -1},
      {"", 4},      {"[0]", 4},  {"[1]", 5},    {"[2]", -1},     {"c[0]", -1}, {"a[1", -1},
      {"c[0][-1]", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(node.GetChildIdByName(c.step), c.id) << c.step;
  // A name that itself looks indexed is reached only with the index -1 form.
  UtilNode odd = WithChildren({"a[-1]"});
  EXPECT_EQ(odd.GetChildIdByName("a[-1]"), 1);

  struct Segment {
    int32_t id;
    const char* segment;
  };
  // The way back from id to step: the first occurrence gets the bare name and later ones get their
  // index. Each segment here resolves to its own id again in the table above. Id 6 is left out
  // because the step "c[0]" does not lead back to it.
  const Segment segments[] = {{1, "a"}, {2, "b"}, {3, "a[1]"}, {4, ""}, {5, "[1]"}};
  for (const auto& s : segments) EXPECT_EQ(node.GetChildNameWithIndex(s.id).Str(), s.segment) << s.id;
  EXPECT_EQ(node.GetChildNameWithIndex(99).Str(), "");
}

// Nodes with many children answer from an index; every change of the child
// lists must leave the answers those of a plain scan.
TEST_F(NodeTest, ManyChildrenResolveLikeAScanThroughEveryChange) {
  std::vector<std::pair<int32_t, std::string>> model;  // what the node should hold
  UtilNode node(0, 0, kMakeOwning);
  int32_t nextId = 1;
  // Applies one insert to both the node and the model. Like the node, the model treats a negative
  // position or one past the end as an append. Ids are not used twice, so a stale answer cannot
  // match by chance.
  const auto add = [&](const std::string& name, int32_t position) {
    ASSERT_TRUE(node.AddChildId(nextId, position, name));
    const auto at = position < 0 || static_cast<size_t>(position) >= model.size() ? model.end()
                                                                                   : model.begin() + position;
    model.insert(at, {nextId++, name});
  };
  const auto check = [&](const char* after) {
    // An ASSERT, because the comparisons below make sense only when both sides have the same
    // number of children.
    ASSERT_EQ(node.GetSizeOfChildlen(), static_cast<int32_t>(model.size())) << after;
    // The name "zz" is never added, so it must resolve to -1 in each state.
    for (const char* name : {"a", "b", "c", "", "zz"}) {
      std::vector<int32_t> ids;
      for (const auto& [id, childName] : model) {
        if (childName == name) ids.push_back(id);
      }
      EXPECT_EQ(node.GetChildIdByName(name), ids.empty() ? -1 : ids[0]) << after << " " << name;
      // Runs one step past the last occurrence on purpose; that index must give -1.
      for (size_t n = 0; n <= ids.size(); ++n) {
        const std::string step = std::string(name) + "[" + std::to_string(n) + "]";
        EXPECT_EQ(node.GetChildIdByName(step), n < ids.size() ? ids[n] : -1) << after << " " << step;
      }
    }
    for (size_t k = 0; k < model.size(); ++k) {
      const auto& [id, name] = model[k];
      int32_t earlier = 0;
      // Counts equal names in front of position k, which gives the occurrence number the node has
      // to put in brackets.
      for (size_t j = 0; j < k; ++j) earlier += model[j].second == name ? 1 : 0;
      EXPECT_EQ(node.IndexOfChildId(id), static_cast<int32_t>(k)) << after;
      EXPECT_EQ(node.GetChildNameWithIndex(id).Str(), earlier == 0 ? name : name + "[" + std::to_string(earlier) + "]")
          << after;
    }
    EXPECT_EQ(node.IndexOfChildId(999), -1) << after;
  };
  const char* cycle[] = {"a", "b", "a", "", "c", "a", ""};
  // Twenty children in a cycle of seven: nine a, five nameless, three b and three c, so each name
  // has several occurrences.
  for (int k = 0; k < 20; ++k) add(cycle[k % 7], -1);
  check("appends");
  // An insert at the front shifts the position of each child and raises the occurrence number of
  // each a. The next one lands between existing children.
  add("a", 0);
  add("b", 9);
  check("inserts in front and inside");
  ASSERT_TRUE(node.DelateChildId(-1));
  model.pop_back();
  // Removes the last child by its real position, where the call before used -1; both ways have to
  // keep lookups right.
  ASSERT_TRUE(node.DelateChildId(static_cast<int32_t>(model.size()) - 1));
  model.pop_back();
  check("removals at the end");
  add("c", -1);
  check("an append after removals");
  ASSERT_TRUE(node.DelateChildId(3));
  model.erase(model.begin() + 3);
  check("a removal inside");
  // Positions 0 and 10 both hold an a at this point, so the names look the same after the swap and
  // only the ids reveal it: "a" and "a[4]" exchange their answers.
  ASSERT_TRUE(node.ChangeChildNode(0, 10));
  std::swap(model[0], model[10]);
  check("a swap");
  // Removes from the end until three children are left, so that lookups are also checked on a node
  // that was once large.
  while (node.GetSizeOfChildlen() > 3) {
    ASSERT_TRUE(node.DelateChildId(-1));
    model.pop_back();
  }
  check("shrunk below the indexed size");
}

// A reader hands attributes over as texts; they behave as values inserted
// with their own handle: present, refused twice, shared once asked for.
TEST_F(NodeTest, AttributesGivenAsTextBehaveAsInsertedValues) {
  UtilNode node(0, 0, kMakeOwning);
  EXPECT_TRUE(node.InsertAttributeText("type", "long"));
  EXPECT_TRUE(node.InsertAttributeText("save", ""));
  EXPECT_TRUE(node.InsertAttributeText("custom", ""));
  for (const char* name : {"type", "save", "custom"}) {
    EXPECT_FALSE(node.InsertAttributeText(name, "again")) << name;
    // An attribute given as text also blocks the other form of insert, and an empty text counts as
    // present just like a filled one.
    EXPECT_FALSE(node.InsertAttribute(name, UtilTypedValue("again", 0, kMakeOwning))) << name;
    EXPECT_TRUE(node.ViewAttribute(name).present) << name;
  }
  EXPECT_FALSE(node.ViewAttribute("class").present);
  EXPECT_EQ(node.ViewAttribute("type").text, "long");

  UtilTypedValue save = node.GetAttribute("save");
  EXPECT_EQ(save.GetType(), kTypeString);
  EXPECT_EQ(save.GetString().Str(), "");
  // Changes the value through the handle only. Both GetAttribute and ViewAttribute must then show
  // "false", so the text handed in at first may not be served any more.
  save.SetString("false");
  EXPECT_EQ(node.GetAttribute("save").GetString().Str(), "false") << "the handle shares the node's value";
  EXPECT_EQ(node.ViewAttribute("save").text, "false");
  EXPECT_EQ(node.GetAttribute("type").GetString().Str(), "long");

  // An attribute inserted with an empty handle is present but holds nothing.
  EXPECT_TRUE(node.InsertAttribute("min", UtilTypedValue()));
  EXPECT_FALSE(node.InsertAttributeText("min", "1"));
  EXPECT_EQ(node.GetAttribute("min").GetType(), kTypeError);
  EXPECT_EQ(node.ViewAttribute("min").text, "");

  UtilNode clone(node, kCopyDeep);
  EXPECT_EQ(clone.GetAttribute("type").GetString().Str(), "long");
  EXPECT_EQ(clone.GetAttribute("save").GetString().Str(), "false");
  EXPECT_TRUE(clone.ViewAttribute("custom").present);
  // Changes the original after the clone was made; the clone has to keep "false".
  save.SetString("0");
  EXPECT_EQ(clone.GetAttribute("save").GetString().Str(), "false") << "the clone's attributes are its own";

  // Deleting must clear an attribute however it came in, as text, as text later asked for as a
  // value, or as an empty handle, and the name can then be inserted again.
  for (const char* name : {"type", "save", "custom", "min"}) {
    EXPECT_TRUE(node.DeleteAttribute(name));
    EXPECT_FALSE(node.ViewAttribute(name).present) << name;
    EXPECT_EQ(node.GetAttribute(name).GetType(), kTypeError) << name;
    EXPECT_TRUE(node.InsertAttributeText(name, "new")) << name;
  }
}

TEST_F(NodeTest, ChangeChildNodeSwapsIdsAndNamesOrChangesNothing) {
  UtilNode node = WithChildren({"x", "y", "z"});
  EXPECT_TRUE(node.ChangeChildNode(0, 2));
  EXPECT_EQ(Names(node), (std::vector<std::string>{"3", "2", "1"}));
  EXPECT_EQ(node.GetChildIdByName("x"), 1);
  EXPECT_EQ(node.IndexOfChildId(1), 2);
  // Swapping a position with itself succeeds. Unlike in DelateChildId, -1 does not mean the last
  // child here and is refused.
  EXPECT_TRUE(node.ChangeChildNode(1, 1));
  EXPECT_FALSE(node.ChangeChildNode(0, 3));
  EXPECT_FALSE(node.ChangeChildNode(-1, 0));
  EXPECT_EQ(Names(node), (std::vector<std::string>{"3", "2", "1"}));
}

TEST_F(NodeTest, AttributesShareTheInsertedValueAndRefuseDuplicates) {
  UtilNode node(0, 0, kMakeOwning);
  UtilTypedValue first("list", 0, kMakeOwning);
  EXPECT_TRUE(node.InsertAttribute("type", first));
  EXPECT_FALSE(node.InsertAttribute("type", UtilTypedValue("other", 0, kMakeOwning)));
  EXPECT_EQ(node.GetAttribute("type").GetString().Str(), "list");
  first.SetString("changed");
  EXPECT_EQ(node.GetAttribute("type").GetString().Str(), "changed") << "the node shares the inserted value";
  EXPECT_EQ(node.GetAttribute("missing").GetType(), kTypeError);
  EXPECT_TRUE(node.DeleteAttribute("type"));
  // Deleting an attribute that is no longer there still returns true, so the result does not tell
  // whether it existed.
  EXPECT_TRUE(node.DeleteAttribute("type"));
  EXPECT_EQ(node.GetAttribute("type").GetType(), kTypeError);
}

TEST_F(NodeTest, CloneCopiesNameValueAttributesButNoStructure) {
  UtilNode node = WithChildren({"a", "b"});
  // Id, parent id and list index describe a place in a tree. The clone has no such place, so they
  // must come back as -1, -1 and 0 instead of these numbers.
  node.SetId(4);
  node.SetParentId(2);
  node.SetListIndex(3);
  node.SetName("cam");
  node.SetValue(UtilTypedValue("v", 0, kMakeOwning));
  UtilTypedValue attribute(5, 0, kMakeOwning);
  node.InsertAttribute("max", attribute);

  UtilNode clone(node, kCopyDeep);
  EXPECT_EQ(clone.GetName().Str(), "cam");
  EXPECT_EQ(clone.GetValue().GetString().Str(), "v");
  EXPECT_EQ(clone.GetAttribute("max").GetLong(), 5);
  EXPECT_EQ(clone.GetSizeOfChildlen(), 0);
  EXPECT_EQ(clone.GetId(), -1);
  EXPECT_EQ(clone.GetParentId(), -1);
  EXPECT_EQ(clone.GetListIndex(), 0);
  // Changes the original attribute through the handle it shares with the node; the clone must
  // still hold 5.
  attribute.SetLong(6);
  EXPECT_EQ(clone.GetAttribute("max").GetLong(), 5) << "the clone's attributes are its own";

  // On a node, Assign takes name and value only.
  UtilNode target(0, 0, kMakeOwning);
  // Unlike the deep clone above, this leaves the target without the max attribute.
  target.GetImplementation()->Assign(node);
  EXPECT_EQ(target.GetName().Str(), "cam");
  EXPECT_EQ(target.GetValue().GetString().Str(), "v");
  EXPECT_EQ(target.GetAttribute("max").GetType(), kTypeError);
  // The value read out is a copy.
  UtilTypedValue read = target.GetValue();
  read.SetLong(1);
  EXPECT_EQ(target.GetValue().GetString().Str(), "v");
}

// These answers differ from those of a real node: the child count is -1 and not 0, a missing
// attribute has type string and not error, and an unknown child's name is null and not an empty
// text.
TEST_F(NodeTest, EmptyHandleAnswersWithItsDefaults) {
  UtilNode empty;
  EXPECT_EQ(empty.GetId(), -1);
  EXPECT_FALSE(empty.SetName("x"));
  EXPECT_EQ(empty.GetValue().GetType(), kTypeString);
  EXPECT_EQ(empty.GetValue().GetString().Str(), "");
  EXPECT_EQ(empty.GetSizeOfChildlen(), -1);
  EXPECT_EQ(empty.GetChildIdByName("a"), -1);
  EXPECT_TRUE(empty.GetChildNameWithIndex(1).IsNull());
  EXPECT_EQ(empty.GetAttribute("type").GetType(), kTypeString);
  EXPECT_EQ(empty.GetListIndex(), -1);
  EXPECT_FALSE(empty.AddChildId(1, -1, "a"));
}

TEST_F(NodeTest, PooledReuseStartsBlank) {
  UtilNode node = WithChildren({"a"});
  node.SetName("n");
  node.InsertAttribute("type", UtilTypedValue("list", 0, kMakeOwning));
  // Runs the initialisation again on a node already in use; name, children and attributes must all
  // be gone. The value goes back to the long 0, not to the empty string an empty handle reports.
  ASSERT_TRUE(node.GetImplementation()->InitInstance());
  EXPECT_EQ(node.GetName().Str(), "");
  EXPECT_EQ(node.GetSizeOfChildlen(), 0);
  EXPECT_EQ(node.GetValue().GetType(), kTypeLong);
  EXPECT_EQ(node.GetValue().GetLong(), 0);
  EXPECT_EQ(node.GetAttribute("type").GetType(), kTypeError);
}

}  // namespace
}  // namespace tuvo
