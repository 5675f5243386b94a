/*
 * Checks the value tree behind the UtilValues handle: path lookup, creation, deletion, copying,
 * search, limits and locking. A test in the fixture starts from a tree that holds just its root at
 * id 0, and grows it through Add, which links a ready node under a parent id, or through PutValue,
 * which works by path and makes missing ancestors. Results are read back by id or path, or
 * compared as one text from Picture when a refused call must leave names, values and order
 * unchanged. Ids follow the order of creation, so many expected numbers depend on the calls before
 * them. Some tests also put the clock under manual control to see when the last write time moves.
 */
#include "framework/values/tree/util_values_tree.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "framework/values/tests/typed_values.h"
#include "framework/testing/values_fixture.h"
#include "framework/values/tree/values_limits.h"

namespace tuvo {
namespace {

using test::Long;
using test::Text;

// Joins the prefix and the decimal number, so 'n' and 7 give "n7". The prefix constructor makes a
// string of one character, which the digits are then appended to.
std::string Numbered(char prefix, int number) {
  std::string name(1, prefix);
  name += std::to_string(number);
  return name;
}

// Members are initialised in the order they are declared, so setUp_ has to stay above tree_: its
// comma expression runs the values setup first and then yields true. Moved below, the tree would
// be built before that setup had run.
class TreeTest : public ::testing::Test {
 protected:
  // The factories exist before the members below are made.
  bool setUp_ = (test::EnsureValuesSetup(), true);

  // Adds a child named `name` holding `value` and returns its id.
  int32_t Add(int32_t parent, const std::string& name, int32_t value = 0, int32_t position = -1) {
    // The node has no place in a tree until AddChildNode links it and gives it its id. A position
    // of -1 appends, and a refused link comes back as -1, which callers can check.
    UtilNode node(0, 0, kMakeOwning);
    node.SetName(name);
    node.SetValue(Long(value));
    return tree_.AddChildNode(node, parent, position);
  }
  // Names come in child order, with repeats kept. For an unknown id the child count is -1, so the
  // loop does not run and the list is empty.
  std::vector<std::string> ChildNames(int32_t id) const {
    std::vector<std::string> names;
    for (int32_t k = 0; k < tree_.GetSizeOfChildlen(id); ++k) {
      names.push_back(tree_.GetNodeName(tree_.GetChildId(id, k)).Str());
    }
    return names;
  }
  // Every node as "full path=value", in id order: a picture of the tree.
  static std::string Picture(const UtilValues& tree) {
    // The picture shows paths and values but neither ids nor attributes, so two equal pictures say
    // nothing about those. A root with a child a=0 that holds b=x gives "=;/a=0;/a/b=x;".
    std::string out;
    std::vector<int32_t> pending{0};
    while (!pending.empty()) {
      const int32_t id = pending.back();
      pending.pop_back();
      out += tree.GetFullPathName(id).Str() + "=" + tree.GetValue(id).GetString().Str() + ";";
      // The vector is used as a stack, so children are pushed last to first to make the first
      // child come out next. This gives depth-first order with a parent ahead of its children,
      // following child positions even where ids are ordered differently.
      for (int32_t k = tree.GetSizeOfChildlen(id) - 1; k >= 0; --k) pending.push_back(tree.GetChildId(id, k));
    }
    return out;
  }

  UtilValues tree_{0, kValuesTree, kMakeOwning};
};

TEST_F(TreeTest, NewTreeHoldsOnlyTheRoot) {
  EXPECT_EQ(tree_.GetId(""), 0);
  EXPECT_EQ(tree_.GetId("/"), 0);
  EXPECT_EQ(tree_.GetNodeName(0).Str(), "");
  EXPECT_EQ(tree_.GetFullPathName(0).Str(), "");
  EXPECT_EQ(tree_.GetParentId(0), -1);
  EXPECT_EQ(tree_.GetSizeOfChildlen(0), 0);
  EXPECT_EQ(tree_.GetValue(0).GetType(), kTypeString);
  EXPECT_EQ(tree_.GetNode(0).GetAttribute("type").GetType(), kTypeString);
  // The search looks for ids above the given one, so the childless root does not report itself.
  EXPECT_EQ(tree_.GetNextLeafId(0), -1);
  EXPECT_EQ(Add(0, "first"), 1);
  EXPECT_EQ(tree_.GetId(static_cast<const char*>(nullptr)), -1) << "a null path is not the root";
}

TEST_F(TreeTest, PathsResolveStepByStep) {
  // The ids run from 1 to 9 in call order. The root gets two children named a, and b gets a child
  // with an empty name, so that indexes and empty steps both have something to hit.
  const int32_t a = Add(0, "a");
  const int32_t b = Add(0, "b");
  const int32_t a1 = Add(0, "a");
  // The inner Add runs first and makes /a/b, whose id is the parent for the outer one, which makes
  // /a/b/a.
  const int32_t aba = Add(Add(a, "b"), "a");
  const int32_t blank = Add(b, "");
  const int32_t blankX = Add(blank, "x");
  const int32_t slashed = Add(0, "p/q");
  const int32_t p = Add(0, "p");
  struct Case {
    const char* path;
    int32_t id;
  };
  // One leading and one trailing "/" are dropped, and what remains is split into steps. So "b/" is
  // b itself although b has an empty-named child, "b//x" goes through that child, and "a//" fails
  // because a has none. An index counts same-named siblings from 0; one that is no number reads as
  // 0, while a negative one or one past the last finds nothing.
  const Case cases[] = {
      {"a", a},          {"/a", a},         {"a[0]", a},    {"a[1]", a1},     {"a[2]", -1},
      {"a[x]", a},       {"a[-1]", -1},     {"a/", a},      {"a/b/a", aba},   {"/a/b/a", aba},
      {"a[1]/b", -1},    {"b//x", blankX},  {"b/", b},      {"//", -1},       {"b/[0]/x", blankX},
      {"p/q", -1},       {"p", p},          {"A", -1},      {"a//", -1},      {"nothing/a", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(tree_.GetId(c.path), c.id) << c.path;

  // With a parent id nothing is dropped: a leading "/" is an empty first step.
  EXPECT_EQ(tree_.GetId(b, "/"), blank);
  EXPECT_EQ(tree_.GetId(b, "/x"), blankX);
  // The same path that found the blank child under b fails here, since a has no child with an
  // empty name.
  EXPECT_EQ(tree_.GetId(a, "/"), -1);
  EXPECT_EQ(tree_.GetId(a, "b/a"), aba);
  // An empty path stays at the starting node, but that node must exist, as the lookup from 999
  // shows.
  EXPECT_EQ(tree_.GetId(a, ""), a);
  EXPECT_EQ(tree_.GetId(999, ""), -1);

  // Full paths render occurrence indexes and resolve back.
  for (int32_t id : {a, b, a1, aba, blankX, p}) {
    // The nodes blank and slashed are left out because their rendered paths do not lead back to
    // them: "/b/" resolves to b, and "/p/q" looks for a q below p.
    EXPECT_EQ(tree_.GetId(tree_.GetFullPathName(id)), id) << tree_.GetFullPathName(id).Str();
  }
  EXPECT_EQ(tree_.GetFullPathName(a1).Str(), "/a[1]");
  EXPECT_EQ(tree_.GetFullPathName(blankX).Str(), "/b//x");
  // A name holding "/" renders but cannot be reached by path.
  EXPECT_EQ(tree_.GetNodeName(slashed).Str(), "p/q");
  EXPECT_EQ(tree_.GetFullPathName(slashed).Str(), "/p/q");
  EXPECT_NE(tree_.GetId("/p/q"), slashed);
  // A first child with an empty name renders as its parent's path plus "/".
  EXPECT_EQ(tree_.GetFullPathName(blank).Str(), "/b/");
  // After the leading "/" is dropped, one empty step is left. It finds nothing until the root gets
  // an empty-named child, which is added next.
  EXPECT_EQ(tree_.GetId("//"), -1);
  const int32_t rootBlank = Add(0, "");
  EXPECT_EQ(tree_.GetId("//"), rootBlank);
}

TEST_F(TreeTest, NavigationByIdFollowsChildOrder) {
  const int32_t a = Add(0, "a");
  const int32_t b = Add(0, "b");
  const int32_t c = Add(a, "c");
  EXPECT_EQ(tree_.GetParentId(c), a);
  EXPECT_EQ(tree_.GetChildId(0, 1), b);
  EXPECT_EQ(tree_.GetChildId(0, 2), -1);
  EXPECT_EQ(tree_.GetChildId(0, -1), -1);
  EXPECT_EQ(tree_.GetNextChildId(a), b);
  EXPECT_EQ(tree_.GetNextChildId(b), -1);
  // The root has no siblings, so it gets the same -1 as a last child.
  EXPECT_EQ(tree_.GetNextChildId(0), -1);
  // An unknown id gives -1, which keeps it apart from an existing node without children, whose
  // count is 0.
  EXPECT_EQ(tree_.GetSizeOfChildlen(42), -1);
  // Leaves in increasing id order, skipping nodes with children.
  EXPECT_EQ(tree_.GetNextLeafId(0), b);
  // Here a is 1, b is 2 and c is 3. The walk goes by id and not by position in the tree, so it
  // passes from b to c although c lies under a.
  EXPECT_EQ(tree_.GetNextLeafId(b), c);
  EXPECT_EQ(tree_.GetNextLeafId(c), -1);
  EXPECT_EQ(tree_.GetNextLeafId(77), -1);
}

TEST_F(TreeTest, PutValueMakesMissingAncestorsOnceAndThenOnlyReplaces) {
  ASSERT_TRUE(tree_.PutValue("x/y/z", Text("leaf")));
  // Ancestors made on the way hold the long 0; the value that was put goes to the last step alone.
  EXPECT_EQ(tree_.GetLong("x"), 0);
  EXPECT_EQ(tree_.GetValue("x/y").GetType(), kTypeLong);
  EXPECT_EQ(tree_.GetStringPtr("/x/y/z"), std::string("leaf"));
  const int32_t z = tree_.GetId("x/y/z");
  ASSERT_TRUE(tree_.PutValue("/x/y/z", Long(7)));
  EXPECT_EQ(tree_.GetId("x/y/z"), z);
  bool ok = true;
  EXPECT_EQ(tree_.GetLong(z, ok), 7);
  EXPECT_TRUE(ok);
  // The nodes x, y and z took ids 1 to 3, so 4 here shows that replacing the value used up no id.
  EXPECT_EQ(Add(0, "next"), z + 1) << "the second put made nothing";
  // An empty path names the root for reading, but PutValue refuses it; the root's value is changed
  // through the setters.
  EXPECT_FALSE(tree_.PutValue("", Long(1)));
  EXPECT_FALSE(tree_.PutValue(static_cast<const char*>(nullptr), Long(1)));
}

// When the path already resolves, PutValue replaces that node's value; the index becomes an insert
// position only when a node has to be made. In the refused case item[1] does not exist yet, but
// inserting at position 1 would push the old item back, and "item" would then name the new node.
// At position 2 the new node really becomes item[1].
TEST_F(TreeTest, PutValueIndexIsAPositionAmongAllChildren) {
  struct Case {
    std::vector<std::string> before;
    const char* put;
    bool ok;
    std::vector<std::string> after;
  };
  const Case cases[] = {
      {{"a", "b"}, "item[0]", true, {"item", "a", "b"}},
      {{"a", "b"}, "item[1]", true, {"a", "item", "b"}},
      {{"a", "b"}, "item[2]", true, {"a", "b", "item"}},  // one past the end appends
      {{"a", "b"}, "item[9]", true, {"a", "b", "item"}},
      {{"a", "b"}, "item[-5]", true, {"a", "b", "item"}},
      {{"b", "item"}, "item[1]", false, {"b", "item"}},  // would take over the existing item's path
      {{"b", "item"}, "item[2]", true, {"b", "item", "item"}},
  };
  for (const auto& c : cases) {
    UtilValues tree(0, kValuesTree, kMakeOwning);
    // The names within one case must differ, because putting the same name twice would replace the
    // first value instead of adding a sibling.
    for (const auto& name : c.before) tree.PutValue(name, Long(0));
    EXPECT_EQ(tree.PutValue(c.put, Long(5)), c.ok) << c.put;
    std::vector<std::string> names;
    for (int32_t k = 0; k < tree.GetSizeOfChildlen(0); ++k) names.push_back(tree.GetNodeName(tree.GetChildId(0, k)).Str());
    EXPECT_EQ(names, c.after) << c.put;
  }
}

TEST_F(TreeTest, FailedPutLeavesTheTreeAsItWas) {
  ClockOverride clock;
  Clock::SetManual(true);
  tree_.PutValue("keep/me", Long(1));
  const std::string before = Picture(tree_);
  const BaseString written = tree_.GetLastWriteTime();
  // Time moves on between the good put and the failing ones, so a failed put that stamped the tree
  // would show a different write time.
  Clock::Advance(5000);
  // *list* is made, then list[2] names nothing: the put fails half way.
  EXPECT_FALSE(tree_.PutValue("list[2]/x", Long(1)));
  // This one fails below an existing node: a and b are made under keep before c[1] finds nothing.
  // Undoing it must remove those new nodes and still leave keep and its child me in place.
  EXPECT_FALSE(tree_.PutValue("keep/a/b/c[1]/d[2]/e", Long(1)));
  EXPECT_EQ(Picture(tree_), before);
  EXPECT_EQ(tree_.GetLastWriteTime().Str(), written.Str());
  // The nodes keep and me hold ids 1 and 2, so 3 means that every id taken by the failed puts was
  // given back.
  EXPECT_EQ(Add(0, "after"), 3) << "the ids the failed puts took are free again";
}

TEST_F(TreeTest, SettersChangeExistingNodesOnly) {
  const int32_t n = Add(0, "n", 4);
  struct Case {
    const char* what;
    bool done;
  };
  // The setter calls run while this table is being built, from left to right, and the loop below
  // just reads their results. SetString comes after SetLong on the same node, which is why n holds
  // "text" afterwards.
  const Case cases[] = {
      {"SetLong path", tree_.SetLong("n", 5)},     {"SetLong missing", !tree_.SetLong("m", 5)},
      {"SetLong -1", !tree_.SetLong(-1, 5)},       {"SetString id", tree_.SetString(n, "text")},
      {"SetBool missing", !tree_.SetBool("m", true)}, {"SetFloat missing", !tree_.SetFloat(9, 1.5F)},
      {"SetValue missing", !tree_.SetValue("m", Long(1))},
  };
  for (const auto& c : cases) EXPECT_TRUE(c.done) << c.what;
  // Unlike PutValue, a setter that finds no node makes none.
  EXPECT_EQ(tree_.GetId("m"), -1);
  EXPECT_EQ(tree_.GetStringPtr("n"), std::string("text"));

  // A pointer from GetStringPtr points into the node's own value.
  bool ok = true;
  const char* text = tree_.GetStringPtr(n, ok);
  EXPECT_TRUE(ok);
  // Both sides are plain character pointers, so this compares addresses and not texts: lookup by
  // id and by path must reach the same stored buffer.
  EXPECT_EQ(text, tree_.GetStringPtr("n"));

  tree_.SetFloat("n", 2.5F);
  EXPECT_FLOAT_EQ(tree_.GetFloat("n", ok), 2.5F);
  EXPECT_EQ(tree_.GetLong("n"), 2);
  tree_.SetBool(n, true);
  EXPECT_TRUE(tree_.GetBool("n"));

  // An empty value reads like a missing node.
  EXPECT_TRUE(tree_.SetValue(n, UtilTypedValue()));
  // The flag is set to true again before each read; otherwise a getter that failed to clear it
  // would pass on the false left by the one before.
  ok = true;
  EXPECT_EQ(tree_.GetLong(n, ok), -1);
  EXPECT_FALSE(ok);
  ok = true;
  EXPECT_EQ(tree_.GetStringPtr("n", ok), nullptr);
  EXPECT_FALSE(ok);
  ok = true;
  EXPECT_FLOAT_EQ(tree_.GetFloat("n", ok), 0.0F);
  EXPECT_FALSE(ok);
  EXPECT_EQ(tree_.GetValue("n").GetType(), kTypeError);
  EXPECT_TRUE(tree_.SetLong(n, 3)) << "a setter fills an emptied value again";
  EXPECT_EQ(tree_.GetLong("n"), 3);

  // GetValue hands out a copy.
  UtilTypedValue copy = tree_.GetValue(n);
  copy.SetLong(99);
  EXPECT_EQ(tree_.GetLong("n"), 3);
}

// A password is stored hashed; a value an older file holds as text is
// still compared as text (a long by its decimal text).
TEST_F(TreeTest, PasswordsAreStoredHashedAndOlderTextsStillMatch) {
  Add(0, "pin", 1234);
  EXPECT_TRUE(tree_.CheckPassword("pin", "1234"));
  EXPECT_FALSE(tree_.CheckPassword("pin", "1235"));
  // The whole text has to match: "12345" merely begins with the stored 1234 and is refused, as is
  // an empty password.
  EXPECT_FALSE(tree_.CheckPassword("pin", "12345"));
  EXPECT_FALSE(tree_.CheckPassword("pin", ""));

  EXPECT_TRUE(tree_.SetPassword("pin", "Secret"));
  const std::string stored = tree_.GetValue("pin").GetString().Str();
  EXPECT_TRUE(stored.starts_with("$y$")) << stored;
  EXPECT_EQ(stored.find("Secret"), std::string::npos);
  EXPECT_TRUE(tree_.CheckPassword("/pin", "Secret"));
  EXPECT_FALSE(tree_.CheckPassword("pin", "secret"));
  // Once a hash is stored the plain text comparison no longer applies; if it did, the stored text
  // would match itself here.
  EXPECT_FALSE(tree_.CheckPassword("pin", stored.c_str())) << "the hash itself is not the password";

  EXPECT_FALSE(tree_.CheckPassword("nope", ""));
  EXPECT_FALSE(tree_.SetPassword("nope", "x"));
  EXPECT_FALSE(tree_.SetPassword("pin", nullptr));
  EXPECT_TRUE(tree_.CheckPassword("pin", "Secret")) << "a refused set changes nothing";
}

// The ids are 1, 2 and 3. Deleting c frees 3, the last one given, so d gets it again. Deleting a
// frees 1, which is not the last one, so e moves on to 4. An old id can therefore come to name
// another node only when it was the newest.
TEST_F(TreeTest, IdsGrowAndOnlyTheLastGivenComesBack) {
  const int32_t a = Add(0, "a");
  const int32_t b = Add(0, "b");
  const int32_t c = Add(0, "c");
  ASSERT_TRUE(tree_.DeleteNode(c));
  EXPECT_EQ(Add(0, "d"), c) << "the id given last is tried first";
  ASSERT_TRUE(tree_.DeleteNode(a));
  const int32_t e = Add(0, "e");
  EXPECT_GT(e, c);
  EXPECT_NE(e, a);
  EXPECT_EQ(tree_.GetId("a"), -1);
  EXPECT_EQ(tree_.GetId("b"), b);
}

TEST_F(TreeTest, DeleteRemovesSubtreesAndTheRootStays) {
  tree_.PutValue("a/b/c", Long(1));
  tree_.PutValue("a/d", Long(2));
  tree_.PutValue("z", Long(3));
  // The handle shares ownership of the node, so it stays readable after its subtree is removed,
  // but its id drops to -1.
  UtilNode held = tree_.GetNode(tree_.GetId("a/b"));
  EXPECT_TRUE(tree_.DeleteNode(tree_.GetId("a")));
  EXPECT_EQ(ChildNames(0), (std::vector<std::string>{"z"}));
  EXPECT_EQ(tree_.GetId("a/d"), -1);
  EXPECT_EQ(held.GetName().Str(), "b") << "a node handed out outlives its deletion";
  EXPECT_EQ(held.GetId(), -1) << "and then belongs to no tree";
  // The path no longer resolves, so this passes -1 to DeleteNode, which refuses it.
  EXPECT_FALSE(tree_.DeleteNode(tree_.GetId("a")));

  tree_.GetNode(0).InsertAttribute("version", Long(2));
  tree_.SetString(0, "root value");
  // Deleting the root empties the tree below it and reports success; the root keeps its own value
  // and attributes.
  EXPECT_TRUE(tree_.DeleteNode(0));
  EXPECT_EQ(tree_.GetSizeOfChildlen(0), 0);
  EXPECT_EQ(tree_.GetStringPtr(""), std::string("root value"));
  EXPECT_EQ(tree_.GetNode(0).GetAttribute("version").GetLong(), 2);
  EXPECT_TRUE(tree_.PutValue("z", Long(4))) << "the path of a deleted node is free again";

  tree_.PutValue("list/a", Long(1));
  tree_.PutValue("list/b", Long(1));
  EXPECT_TRUE(tree_.DeleteChildNodes(tree_.GetId("list")));
  EXPECT_EQ(tree_.GetSizeOfChildlen(tree_.GetId("list")), 0);
  // Clearing a node that has no children counts as success.
  EXPECT_TRUE(tree_.DeleteChildNodes(tree_.GetId("list")));
  EXPECT_FALSE(tree_.DeleteChildNodes(555) && tree_.GetSizeOfChildlen(555) >= 0);
}

TEST_F(TreeTest, ChildMovesSwapPlacesOrChangeNothing) {
  const int32_t x = Add(0, "x");
  Add(0, "y");
  const int32_t z = Add(0, "z");
  // The two positions trade places and the child between them stays where it was, so x, y, z
  // becomes z, y, x.
  EXPECT_TRUE(tree_.ChangeChildNode(0, 0, 2));
  EXPECT_EQ(ChildNames(0), (std::vector<std::string>{"z", "y", "x"}));
  EXPECT_EQ(tree_.GetChildId(0, 0), z);
  EXPECT_EQ(tree_.GetNextChildId(z), tree_.GetId("y"));
  EXPECT_EQ(tree_.GetNextChildId(x), -1);
  EXPECT_TRUE(tree_.ChangeChildNode(0, 1, 1));
  // With three children the last valid position is 2, so 3 is refused and the order stays as it
  // was.
  EXPECT_FALSE(tree_.ChangeChildNode(0, 0, 3));
  EXPECT_FALSE(tree_.ChangeChildNode(99, 0, 1));
  EXPECT_EQ(ChildNames(0), (std::vector<std::string>{"z", "y", "x"}));

  // Swapped same-named siblings render by their new order, and deleting
  // them after the swap leaves the tree consistent.
  const int32_t a0 = Add(0, "a", 1);
  const int32_t a1 = Add(0, "a", 2);
  // The children are now z, y, x, a, a, so positions 3 and 4 are the two named a. After the swap
  // the node made second comes first and answers to plain "a".
  ASSERT_TRUE(tree_.ChangeChildNode(0, 3, 4));
  EXPECT_EQ(tree_.GetFullPathName(a1).Str(), "/a");
  EXPECT_EQ(tree_.GetLong("a"), 2);
  EXPECT_TRUE(tree_.DeleteNode(a1));
  EXPECT_TRUE(tree_.DeleteNode(a0));
  EXPECT_TRUE(tree_.PutValue("a", Long(3)));
  EXPECT_EQ(tree_.GetLong("a"), 3);
}

TEST_F(TreeTest, ListElementsComeFromClassTemplates) {
  tree_.PutValue("_class/cam/name", Text("camera"));
  tree_.PutValue("_class/cam/port", Long(80));
  tree_.GetNode(tree_.GetId("_class/cam/port")).InsertAttribute("max", Long(65535));
  const int32_t cams = Add(0, "cams");
  // GetNode gives a handle on the tree's own node, so attributes inserted through it take effect
  // in the tree. That differs from GetValue, which returns a copy.
  UtilNode list = tree_.GetNode(cams);
  list.InsertAttribute("type", Text("list"));
  list.InsertAttribute("class", Text("cam"));

  EXPECT_TRUE(tree_.NewChildNode(cams, 0));
  // Position 7 lies past the end of a list with one element, so the new element is appended.
  EXPECT_TRUE(tree_.NewChildNode(cams, 7));
  EXPECT_EQ(ChildNames(cams), (std::vector<std::string>{"cam", "cam"}));
  EXPECT_EQ(tree_.GetLong("cams/cam[1]/port"), 80);
  EXPECT_EQ(tree_.GetStringPtr("cams/cam/name"), std::string("camera"));
  EXPECT_EQ(tree_.GetNode(tree_.GetId("cams/cam/port")).GetAttribute("max").GetType(), kTypeError)
      << "attributes are not copied";
  tree_.SetLong("cams/cam/port", 81);
  EXPECT_EQ(tree_.GetLong("_class/cam/port"), 80) << "an element is a copy of the template";

  // Refusals: each leaves the tree unchanged.
  const int32_t plain = Add(0, "plain");
  const int32_t noClass = Add(0, "noClass");
  tree_.GetNode(noClass).InsertAttribute("type", Text("list"));
  // An empty class (what the XML reader gives a list without one) names no
  // template, not the template folder itself.
  const int32_t emptyClass = Add(0, "emptyClass");
  tree_.GetNode(emptyClass).InsertAttribute("type", Text("list"));
  tree_.GetNode(emptyClass).InsertAttribute("class", Text(""));
  const int32_t unknown = Add(0, "unknown");
  tree_.GetNode(unknown).InsertAttribute("type", Text("list"));
  tree_.GetNode(unknown).InsertAttribute("class", Text("nothing"));
  // The type must be exactly "list"; with a capital letter the node is not taken for a list,
  // although its class names a real template.
  const int32_t upper = Add(0, "upper");
  tree_.GetNode(upper).InsertAttribute("type", Text("List"));
  tree_.GetNode(upper).InsertAttribute("class", Text("cam"));
  // A list inside its own template would copy its own copies.
  const int32_t inner = tree_.GetId("_class/cam");
  const int32_t selfList = Add(inner, "again");
  tree_.GetNode(selfList).InsertAttribute("type", Text("list"));
  tree_.GetNode(selfList).InsertAttribute("class", Text("cam"));
  const std::string before = Picture(tree_);
  // The ids cover a node without attributes, a list with no class, an empty class or an unknown
  // one, a type in the wrong case, a list inside its own template, and an id that does not exist.
  for (int32_t id : {plain, noClass, emptyClass, unknown, upper, selfList, 999}) EXPECT_FALSE(tree_.NewChildNode(id, 0)) << id;
  EXPECT_EQ(Picture(tree_), before);
}

// A list inside a template stays a list in each element, so that the
// element's own list can grow (a camera's positions).
TEST_F(TreeTest, ListsInsideTemplatesStayListsInNewElements) {
  tree_.PutValue("_class/cam/name", Text(""));
  // The inner list carries its own type and class. Both must arrive in the new element, since
  // NewChildNode reads them there to find the template _class/pos.
  const int32_t inner = Add(tree_.GetId("_class/cam"), "positions");
  tree_.GetNode(inner).InsertAttribute("type", Text("list"));
  tree_.GetNode(inner).InsertAttribute("class", Text("pos"));
  tree_.PutValue("_class/pos/pan", Long(0));
  const int32_t cams = Add(0, "cams");
  tree_.GetNode(cams).InsertAttribute("type", Text("list"));
  tree_.GetNode(cams).InsertAttribute("class", Text("cam"));
  ASSERT_TRUE(tree_.NewChildNode(cams, -1));
  // This succeeds only if the copied positions node is still a list of class pos. Its new element
  // is a copy, so setting pan to 120 leaves the 0 in the template.
  ASSERT_TRUE(tree_.NewChildNode(tree_.GetId("cams/cam/positions"), -1));
  EXPECT_TRUE(tree_.SetLong("cams/cam/positions/pos/pan", 120));
  EXPECT_EQ(tree_.GetLong("cams/cam/positions/pos/pan"), 120);
  EXPECT_EQ(tree_.GetLong("_class/pos/pan"), 0);
}

// A new element keeps the kinds its template's nodes are read with, so that
// saving it writes type="long" as the template has it, and reading the
// file back gives numbers again (only the kind: other attributes stay
// behind).
TEST_F(TreeTest, NewElementsKeepTheKindsOfTheirTemplate) {
  tree_.PutValue("_class/cam", Long(0));
  tree_.PutValue("_class/cam/port", Long(80));
  tree_.PutValue("_class/cam/name", Text(""));
  for (const char* path : {"_class/cam", "_class/cam/port"}) {
    tree_.GetNode(tree_.GetId(path)).InsertAttribute("type", Text("long"));
  }
  tree_.GetNode(tree_.GetId("_class/cam/port")).InsertAttribute("max", Long(65535));
  tree_.GetNode(tree_.GetId("_class/cam/name")).InsertAttribute("type", Text("string"));
  const int32_t cams = Add(0, "cams");
  tree_.GetNode(cams).InsertAttribute("type", Text("list"));
  tree_.GetNode(cams).InsertAttribute("class", Text("cam"));
  ASSERT_TRUE(tree_.NewChildNode(cams, -1));
  // The viewed text is copied into a string at once, because the node handle is a temporary that
  // ends with this statement. An attribute that is not there gives an empty text.
  const auto type = [this](const char* path) {
    return std::string(tree_.GetNode(tree_.GetId(path)).ViewAttribute("type").text);
  };
  EXPECT_EQ(type("cams/cam"), "long");
  EXPECT_EQ(type("cams/cam/port"), "long");
  EXPECT_EQ(type("cams/cam/name"), "") << "a text needs no kind";
  EXPECT_EQ(tree_.GetNode(tree_.GetId("cams/cam/port")).GetAttribute("max").GetType(), kTypeError);
}

TEST_F(TreeTest, CopiesTakeNamesAndValuesButNoAttributes) {
  tree_.PutValue("a/b", Text("x"));
  tree_.PutValue("a/b[1]", Long(2));  // inserted at position 1, after the first b
  tree_.PutValue("c", Long(3));
  tree_.GetNode(tree_.GetId("a")).InsertAttribute("save", Text("false"));
  const std::string picture = Picture(tree_);

  UtilValues clone(tree_, kCopyDeep);
  // The clone has an implementation of its own, so setting c to 9 in it leaves 3 in the source.
  EXPECT_NE(clone.GetImplementation(), tree_.GetImplementation());
  EXPECT_EQ(Picture(clone), picture);
  EXPECT_EQ(clone.GetNode(clone.GetId("a")).GetAttribute("save").GetType(), kTypeError);
  clone.SetLong("c", 9);
  EXPECT_EQ(tree_.GetLong("c"), 3);

  UtilValues sub = tree_.CopyTree(tree_.GetId("a"));
  EXPECT_EQ(sub.GetMode(), kModeShared);
  // The copied node becomes a child of a fresh root with an empty value, which is the leading
  // "=;". Its own name is kept, so paths in the copy start with /a.
  EXPECT_EQ(Picture(sub), "=;/a=0;/a/b=x;/a/b[1]=2;");
  EXPECT_EQ(sub.GetId("a/b[1]"), 3) << "a copy numbers its nodes afresh";
  EXPECT_EQ(Picture(tree_.CopyTree(0)), picture) << "copying from the root copies its children";
  EXPECT_TRUE(tree_.CopyTree(123).IsNull());

  // CopyTo into another tree under a given parent.
  UtilValues other(0, kValuesTree, kMakeOwning);
  other.PutValue("home", Long(0));
  // The node itself is copied along with its children, so it appears below home as home/a.
  EXPECT_TRUE(tree_.CopyTo(tree_.GetId("a"), other, other.GetId("home")));
  EXPECT_EQ(other.GetStringPtr("home/a/b"), std::string("x"));
}

TEST_F(TreeTest, FindsTheFirstMatchingSibling) {
  for (int i = 0; i < 3; ++i) {
    // There are never ten elements, so cam[9] does not resolve and each round appends a new cam.
    // The path is then read back from its id, because the node is really cam, cam[1] or cam[2].
    tree_.PutValue("cams/cam[9]", Long(0));
    const int32_t id = tree_.GetChildId(tree_.GetId("cams"), i);
    tree_.PutValue(tree_.GetFullPathName(id).Str() + "/ip", Text(i == 2 ? "10.0.0.3" : "10.0.0.1"));
    tree_.PutValue(tree_.GetFullPathName(id).Str() + "/port", Long(80 + i));
  }
  const int32_t first = tree_.GetId("cams/cam");
  const int32_t third = tree_.GetId("cams/cam[2]");

  EXPECT_EQ(tree_.Find(first, "ip", Text("10.0.0.3")), third);
  // The search starts at the given node and goes on through the siblings after it. The ports are
  // 80, 81 and 82, so 81 belongs to cam[1].
  EXPECT_EQ(tree_.Find(first, "port", Long(81)), tree_.GetId("cams/cam[1]"));
  EXPECT_EQ(tree_.Find(first, "port", Text("81")), -1) << "equality is typed";
  EXPECT_EQ(tree_.Find(first, "missing", Long(0)), -1);
  EXPECT_EQ(tree_.Find(first, "", Long(0)), first) << "an empty path compares the sibling itself";

  UtilValues pattern(0, kValuesTree, kMakeOwning);
  EXPECT_EQ(tree_.Find(first, pattern), first) << "a pattern of the root alone matches at once";
  pattern.PutValue("ip", Text("10.0.0.3"));
  EXPECT_EQ(tree_.Find(first, pattern), third);
  pattern.PutValue("port", Long(82));
  EXPECT_EQ(tree_.Find(first, pattern), third);
  pattern.SetLong("port", 80);
  // One sibling must match every node of the pattern. The first has port 80 but another address,
  // and the third has the address but port 82, so neither is found.
  EXPECT_EQ(tree_.Find(first, pattern), -1);
  EXPECT_EQ(tree_.Find(999, pattern), -1);
}

TEST_F(TreeTest, OutsideInputIsBounded) {
  // A path longer than the limit is refused outright.
  const std::string longPath(values::kMaxPathLength + 1, 'a');
  EXPECT_EQ(tree_.GetId(longPath), -1);
  EXPECT_FALSE(tree_.PutValue(longPath, Long(1)));
  EXPECT_EQ(tree_.GetSizeOfChildlen(0), 0);

  // Depth: the deepest allowed node can be made, one more level cannot, and
  // the refused put leaves nothing behind.
  std::string deep;
  for (int32_t level = 0; level < values::kMaxDepth; ++level) deep += (level == 0 ? "d" : "/d");
  EXPECT_TRUE(tree_.PutValue(deep, Long(1)));
  EXPECT_EQ(tree_.GetLong(deep), 1);
  const std::string picture = Picture(tree_);
  EXPECT_FALSE(tree_.PutValue(deep + "/d", Long(2)));
  // This path has one step more than the limit. If it failed only on reaching the last level, the
  // nodes made from "other" down would have to be removed again, which the picture checks.
  EXPECT_FALSE(tree_.PutValue("other/" + deep, Long(2)));
  EXPECT_EQ(Picture(tree_), picture);
  EXPECT_TRUE(tree_.DeleteNode(0));

  // A name longer than the limit is refused.
  EXPECT_FALSE(tree_.PutValue(std::string(values::kMaxNameLength + 1, 'n'), Long(1)));
  // The limit itself is still allowed; a name is refused from one character more.
  EXPECT_TRUE(tree_.PutValue(std::string(values::kMaxNameLength, 'n'), Long(1)));
}

TEST_F(TreeTest, ANodeIsLinkedOnlyOnce) {
  UtilNode node(0, 0, kMakeOwning);
  node.SetName("once");
  EXPECT_EQ(tree_.AddChildNode(node, 0, -1), 1);
  EXPECT_EQ(tree_.AddChildNode(node, 0, -1), -1) << "a second link would give one node two places";
  UtilValues other(0, kValuesTree, kMakeOwning);
  // The node is still linked in the first tree, so another tree refuses it as well.
  EXPECT_EQ(other.AddChildNode(node, 0, -1), -1);
  UtilNode empty;
  EXPECT_EQ(tree_.AddChildNode(empty, 0, -1), -1);
  UtilNode orphan(0, 0, kMakeOwning);
  EXPECT_EQ(tree_.AddChildNode(orphan, 42, -1), -1);
  // A refused link leaves the node without an id, as it was before the call.
  EXPECT_EQ(orphan.GetId(), -1);
  EXPECT_EQ(ChildNames(0), (std::vector<std::string>{"once"}));
}

TEST_F(TreeTest, LastWriteTimeFollowsChangesOnly) {
  ClockOverride clock;
  Clock::SetManual(true);
  Clock::SetWallMs(1'700'000'000'123);
  UtilValues tree(0, kValuesTree, kMakeOwning);
  const std::string made = tree.GetLastWriteTime().Str();
  EXPECT_EQ(made.size(), 17U);
  // The last three characters are the milliseconds: a wall time ending in 123 gives "123" after
  // the first 14 characters.
  EXPECT_EQ(made.substr(14), "123");
  struct Step {
    const char* what;
    bool changes;
    std::function<void()> act;
  };
  // These lambdas run later, one per round and in this order. The attribute and delete steps use
  // id 1, which exists only after the put step. Swapping position 0 with itself still counts as a
  // write, while inserting an attribute does not.
  const Step steps[] = {
      {"read", false, [&] { tree.GetLong("a"); }},
      {"put", true, [&] { tree.PutValue("a", Long(1)); }},
      {"set", true, [&] { tree.SetLong("a", 2); }},
      {"missed set", false, [&] { tree.SetLong("b", 2); }},
      {"attribute", false, [&] { tree.GetNode(1).InsertAttribute("x", Long(1)); }},
      {"swap", true, [&] { tree.ChangeChildNode(0, 0, 0); }},
      {"delete", true, [&] { tree.DeleteNode(1); }},
  };
  std::string last = made;
  for (const auto& step : steps) {
    // The clock moves before each step, so a step that writes cannot end up with the same time as
    // the one before.
    Clock::Advance(1000);
    step.act();
    const std::string now = tree.GetLastWriteTime().Str();
    EXPECT_EQ(now != last, step.changes) << step.what;
    last = now;
  }
}

TEST_F(TreeTest, HundredThousandNodesAreBuiltQueriedAndDeleted) {
  constexpr int kGroups = 100;
  constexpr int kPerGroup = 1000;
  for (int g = 0; g < kGroups; ++g) {
    const int32_t group = Add(0, Numbered('g', g));
    // The names repeat every ten nodes, so each group holds 100 children of each name from n0 to
    // n9, and child i has the value i. That makes n7[99] the node with 99 * 10 + 7 = 997.
    for (int i = 0; i < kPerGroup; ++i) ASSERT_GE(Add(group, Numbered('n', i % 10), i), 0);
  }
  EXPECT_EQ(tree_.GetLong("g42/n7[99]"), 997);
  EXPECT_EQ(tree_.GetFullPathName(tree_.GetId("/g99/n9[99]")).Str(), "/g99/n9[99]");
  int leaves = 0;
  // The walk ends at -1. The groups have children and are skipped, which leaves 100 * 1000 leaves.
  for (int32_t id = tree_.GetNextLeafId(0); id > 0; id = tree_.GetNextLeafId(id)) ++leaves;
  EXPECT_EQ(leaves, kGroups * kPerGroup);
  EXPECT_EQ(tree_.Find(tree_.GetId("g0"), "n3[5]", Long(53)), tree_.GetId("g0"));
  EXPECT_TRUE(tree_.DeleteNode(0));
  EXPECT_EQ(tree_.GetSizeOfChildlen(0), 0);
  EXPECT_EQ(tree_.GetNextLeafId(0), -1);
  EXPECT_EQ(tree_.GetId("g42"), -1);
}

TEST_F(TreeTest, ReinitEmptiesAndRestoresTheRoot) {
  tree_.PutValue("a", Long(1));
  tree_.PutValue("b", Long(1));
  // The root gets a long and loses its type attribute, so that Reinit has both to restore as well
  // as children to remove.
  tree_.SetLong(0, 5);
  tree_.GetNode(0).DeleteAttribute("type");
  EXPECT_TRUE(tree_.GetImplementation()->Reinit(0));
  EXPECT_EQ(tree_.GetSizeOfChildlen(0), 0);
  EXPECT_EQ(tree_.GetValue(0).GetType(), kTypeString);
  EXPECT_EQ(tree_.GetNode(0).GetAttribute("type").GetType(), kTypeString);
  // The nodes a and b had ids 1 and 2. The last one given is free again and is tried first, so c
  // gets 2; a counter started afresh would give 1.
  EXPECT_EQ(Add(0, "c"), 2) << "the counter is not reset";
}

TEST_F(TreeTest, EmptyHandleAnswersWithItsDefaults) {
  UtilValues empty;
  bool ok = true;
  EXPECT_EQ(empty.GetId("a"), -1);
  EXPECT_EQ(empty.GetLong("a", ok), -1);
  EXPECT_FALSE(ok);
  ok = true;
  EXPECT_EQ(empty.GetStringPtr(0, ok), nullptr);
  EXPECT_FALSE(ok);
  EXPECT_FALSE(empty.PutValue("a", Long(1)));
  EXPECT_FALSE(empty.DeleteChildNodes(0));
  EXPECT_TRUE(empty.CopyTree(0).IsNull());
  EXPECT_EQ(empty.GetLastWriteTime().Str(), "");
  // Even without a tree the caller gets a node with an implementation, so calls on the result have
  // something to work on.
  EXPECT_TRUE(empty.GetNode(0).HasImplementation()) << "a blank node";
  EXPECT_EQ(empty.GetValue(0).GetType(), kTypeError);
}

TEST_F(TreeTest, SharedHandlesSeeOneTreeAndLockIt) {
  UtilValues shared(0, kValuesTree, kMakeShared);
  UtilValues second(shared);
  second.PutValue("a", Long(1));
  EXPECT_EQ(shared.GetLong("a"), 1);
  EXPECT_TRUE(shared.Lock(3));
  // The same thread already holds the lock through the other handle, so a lock that is not
  // recursive would block here. Each Lock is paired with an Unlock.
  EXPECT_TRUE(second.Lock(4)) << "the lock is recursive";
  EXPECT_TRUE(second.Unlock(4));
  EXPECT_TRUE(shared.Unlock(3));
}

// The lock is made by whichever thread locks first: threads that race for
// the first Lock all get the one lock (a counter they change under it adds
// up), and the holders that lost the race are freed (ASan's leak check).
TEST_F(TreeTest, FirstLockersRaceForOneLock) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 200;
  // The first Lock happens once per tree, so each of the 20 rounds makes a new tree to run the
  // race again.
  for (int set = 0; set < 20; ++set) {
    UtilValues shared(0, kValuesTree, kMakeShared);
    int counter = 0;  // guarded by shared's lock
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) {
          ASSERT_TRUE(shared.Lock(5));
          // The counter is a plain int on purpose: if two threads held different locks, increments
          // could get lost and the sum could fall short of 8 * 200 = 1600.
          ++counter;
          ASSERT_TRUE(shared.Unlock(5));
        }
      });
    }
    // The threads use shared and counter by reference, so they must be joined before counter is
    // read and before both go out of scope.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(counter, kThreads * kRounds);
  }
}

}  // namespace
}  // namespace tuvo
