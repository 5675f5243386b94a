/*
 * Checks the flat form of UtilValues, which keeps entries by full path and lists them under two
 * fixed roots, "/param" (10000) and "/data" (20000). Puts and setters go in by path, and each put
 * uses up one id from a counter that survives emptying. Reads go by path or id, and walks run from
 * a root with GetChildId and GetNextChildId until -1. An entry holds either a shared value object
 * or a plain text, which turns into a value object once GetValue asks for it. Tree operations that
 * the form lacks fail and log a numbered record.
 */
#include "framework/values/tree/util_values_flat.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "framework/values/tests/typed_values.h"
#include "framework/testing/values_fixture.h"
#include "framework/values/tree/values_limits.h"

namespace tuvo {
namespace {

using test::Long;
using test::Text;

// Gives each test an empty flat set. The comma expression in setUp_ runs the setup and yields
// true; because members are built in declaration order, setUp_ has to stay above flat_.
class FlatTest : public ::testing::Test {
 protected:
  // The factories exist before the members below are made.
  bool setUp_ = (test::EnsureValuesSetup(), true);

  // The children of a root as "name=value", walked the way the SSP codec
  // reads a message.
  std::vector<std::string> Children(int32_t root) const {
    std::vector<std::string> out;
    // The name is the last part of the path, so "/param/a/b" is listed as "b". GetString turns
    // other types into text, so a long 12 under "/data/length" comes out as "length=12". An id of
    // -1 ends the walk.
    for (int32_t id = flat_.GetChildId(root, 0); id != -1; id = flat_.GetNextChildId(id)) {
      out.push_back(flat_.GetNodeName(id).Str() + "=" + flat_.GetValue(id).GetString().Str());
    }
    return out;
  }
  // Numbers of the "Illegal Method" records captured.
  static std::vector<int32_t> Illegal(test::CapturedLog& log) {
    std::vector<int32_t> numbers;
    for (const auto& r : log.File().Records()) {
      // The method number follows the tab: "Illegal Method\t46" yields 46. Records of another
      // level or text are passed over here, so a test that must rule them out has to compare the
      // total record count too.
      if (r.level == kLogError && r.secondText.starts_with("Illegal Method\t")) {
        EXPECT_EQ(r.firstText, "");
        numbers.push_back(std::stoi(r.secondText.substr(r.secondText.find('\t') + 1)));
      }
    }
    return numbers;
  }

  UtilValues flat_{0, kValuesFlat, kMakeOwning};
};

TEST_F(FlatTest, EmptySetHasTheTwoFixedRoots) {
  // Captured from the start, so the last check shows that reads on an empty set, id 0 included,
  // count as legal and log nothing.
  test::CapturedLog log;
  EXPECT_EQ(flat_.GetId("/param"), UtilValuesFlat::kParamId);
  EXPECT_EQ(flat_.GetId("/data"), UtilValuesFlat::kDataId);
  EXPECT_EQ(flat_.GetId("param"), -1) << "no leading \"/\" is added when reading";
  EXPECT_EQ(flat_.GetSizeOfChildlen(10000), 0);
  EXPECT_EQ(flat_.GetSizeOfChildlen(20000), 0);
  EXPECT_EQ(flat_.GetSizeOfChildlen(0), 0);
  EXPECT_EQ(flat_.GetChildId(10000, 0), -1);
  EXPECT_EQ(flat_.GetNextLeafId(0), -1);
  EXPECT_EQ(flat_.GetNodeName(10000).Str(), "");
  EXPECT_EQ(flat_.GetFullPathName(20000).Str(), "");
  EXPECT_TRUE(Illegal(log).empty());
}

TEST_F(FlatTest, IdsRiseByOnePerPut) {
  struct Case {
    std::vector<const char*> puts;
    std::vector<std::pair<const char*, int32_t>> ids;
  };
  // A put uses up an id even when it only replaces a value: "a", "b", "a", "c" take 1 to 4, "a"
  // keeps 1, and "c" gets 4. Puts add a missing leading "/", reads do not, so GetId("a") is -1.
  // "/param/a/b" makes no entry for "/param/a". A put on "/param" itself uses up id 1, yet GetId
  // still answers with the root's 10000, and the next entry gets 2.
  const Case cases[] = {
      {{"a", "b", "a", "c"}, {{"/a", 1}, {"/b", 2}, {"/c", 4}, {"a", -1}}},
      {{"param/a"}, {{"/param/a", 1}, {"param/a", -1}}},
      {{"/param/a/b"}, {{"/param/a/b", 1}, {"/param/a", -1}}},
      {{"/param", "/param/x"}, {{"/param", 10000}, {"/param/x", 2}}},
  };
  for (const auto& c : cases) {
    // The counter belongs to the set, so each case needs a new one to start at 1.
    UtilValues flat(0, kValuesFlat, kMakeOwning);
    for (const char* path : c.puts) ASSERT_TRUE(flat.PutValue(path, Long(1))) << path;
    for (const auto& [path, id] : c.ids) EXPECT_EQ(flat.GetId(path), id) << c.puts.front() << " " << path;
  }
}

TEST_F(FlatTest, RootsListTheirEntriesInOrderOfFirstPut) {
  flat_.PutValue("/param/b", Text("2"));
  flat_.PutValue("/command", Text("GET"));
  flat_.PutValue("/param/a", Text("1"));
  flat_.PutValue("/data/length", Long(12));
  flat_.PutValue("/param/b", Text("22"));  // a second put keeps the place
  flat_.PutValue("/param/a/b", Text("deep"));
  flat_.PutValue("/paramx", Text("x"));
  flat_.PutValue("/param", Text("self"));
  flat_.PutValue("/header/session", Long(7));
  // Membership goes by the path's beginning alone: "/paramx" and "/param" itself are listed under
  // the "/param" root, and so is the deeper "/param/a/b". "/command" and "/header/session" fall
  // under neither root and can be reached only by path, id or the leaf walk.
  EXPECT_EQ(Children(10000),
            (std::vector<std::string>{"b=22", "a=1", "b=deep", "paramx=x", "param=self"}));
  EXPECT_EQ(Children(20000), (std::vector<std::string>{"length=12"}));
  EXPECT_EQ(flat_.GetSizeOfChildlen(10000), 5);
  EXPECT_EQ(flat_.GetChildId(10000, 1), 3);
  EXPECT_EQ(flat_.GetChildId(10000, 5), -1);
  EXPECT_EQ(flat_.GetChildId(10000, -1), -1);
  EXPECT_EQ(flat_.GetFullPathName(3).Str(), "/param/a");
  EXPECT_EQ(flat_.GetId(10000, "a"), 3);
  EXPECT_EQ(flat_.GetId(20000, "length"), 4);
  // An id with a name is looked up as the entry's path plus "/" plus the name: 3 is "/param/a", so
  // this finds "/param/a/b" although the set has no such parent and child.
  EXPECT_EQ(flat_.GetId(3, "b"), flat_.GetId("/param/a/b"));
  EXPECT_EQ(flat_.GetId(99, "b"), -1);
  EXPECT_EQ(flat_.GetStringPtr("/command"), std::string("GET"));
  EXPECT_EQ(flat_.GetLong("/header/session"), 7);

  // Leaves are every entry in id order.
  std::vector<int32_t> leaves;
  for (int32_t id = flat_.GetNextLeafId(0); id != -1; id = flat_.GetNextLeafId(id)) leaves.push_back(id);
  // Id 5 is absent because the second put of "/param/b" used it up while the entry kept id 1.
  EXPECT_EQ(leaves, (std::vector<int32_t>{1, 2, 3, 4, 6, 7, 8, 9}));
  EXPECT_EQ(flat_.GetNextLeafId(5), -1) << "an id no entry holds";
}

TEST_F(FlatTest, SettersByPathMakeTheParameterWhenMissing) {
  EXPECT_TRUE(flat_.SetLong("/param/rate", 5));
  EXPECT_TRUE(flat_.SetString("/param/name", "cam1"));
  EXPECT_TRUE(flat_.SetBool("param/on", true));
  EXPECT_TRUE(flat_.SetFloat("/param/f", 0.5F));
  EXPECT_TRUE(flat_.SetValue("/data/x", Long(3)));
  EXPECT_EQ(Children(10000), (std::vector<std::string>{"rate=5", "name=cam1", "on=true", "f=0.500000"}));
  EXPECT_EQ(Children(20000), (std::vector<std::string>{"x=3"}));
  EXPECT_TRUE(flat_.GetBool("/param/on"));

  // An existing entry is replaced in place and keeps its id.
  const int32_t rate = flat_.GetId("/param/rate");
  // The type changes from long to string here, and the id still stays the same, so ids taken
  // earlier remain usable after a replacement.
  EXPECT_TRUE(flat_.SetString("/param/rate", "fast"));
  EXPECT_EQ(flat_.GetId("/param/rate"), rate);
  bool ok = true;
  EXPECT_EQ(flat_.GetStringPtr(rate, ok), std::string("fast"));
  EXPECT_TRUE(flat_.SetLong(rate, 6));
  EXPECT_EQ(flat_.GetLong("/param/rate"), 6);

  // Setters by id change entries only; a null path is refused.
  EXPECT_FALSE(flat_.SetLong(999, 1));
  EXPECT_FALSE(flat_.SetLong(-1, 1));
  EXPECT_FALSE(flat_.SetLong(10000, 1));
  EXPECT_FALSE(flat_.SetLong(static_cast<const char*>(nullptr), 1));
  EXPECT_FALSE(flat_.PutValue("", Long(1)));
  EXPECT_EQ(flat_.GetSizeOfChildlen(10000), 4);
}

TEST_F(FlatTest, ReadsOfMissingEntriesGiveTheMissingResults) {
  flat_.PutValue("/param/a", Long(1));
  struct Case {
    const char* what;
    std::function<bool(bool&)> read;  // true when the result is the missing one
  };
  const Case cases[] = {
      {"GetLong path", [&](bool& ok) { return flat_.GetLong("/param/b", ok) == -1; }},
      {"GetLong no slash", [&](bool& ok) { return flat_.GetLong("param/a", ok) == -1; }},
      {"GetLong -1", [&](bool& ok) { return flat_.GetLong(-1, ok) == -1; }},
      {"GetLong 10000", [&](bool& ok) { return flat_.GetLong(10000, ok) == -1; }},
      {"GetStringPtr", [&](bool& ok) { return flat_.GetStringPtr("/x", ok) == nullptr; }},
      {"GetBool", [&](bool& ok) { return !flat_.GetBool(55, ok); }},
      {"GetFloat", [&](bool& ok) { return flat_.GetFloat("/x", ok) == 0.0F; }},
  };
  for (const auto& c : cases) {
    // The flag must start as true, since a read clears it on failure and leaves it alone on
    // success. It is the sure sign of a missing entry, because -1, false and 0.0 can also be
    // stored values.
    bool ok = true;
    EXPECT_TRUE(c.read(ok)) << c.what;
    EXPECT_FALSE(ok) << c.what;
  }
  bool ok = true;
  EXPECT_EQ(flat_.GetLong("/param/a", ok), 1);
  EXPECT_TRUE(ok) << "success leaves the flag alone";
  EXPECT_EQ(flat_.GetValue("/nothing").GetType(), kTypeError);
  EXPECT_EQ(flat_.GetValue(77).GetType(), kTypeError);
  EXPECT_TRUE(flat_.HasValue("/param/a"));
  EXPECT_FALSE(flat_.HasValue("/nothing"));
  EXPECT_FALSE(flat_.HasValue("param/a"));
  EXPECT_FALSE(flat_.HasValue(static_cast<const char*>(nullptr)));
  EXPECT_FALSE(UtilValues().HasValue("/param/a")) << "an empty handle holds nothing";
  // A form that keeps no texts answers as its value reads do.
  UtilValues tree(0, kValuesTree, kMakeOwning);
  tree.PutValue("/a/b", Long(1));
  EXPECT_TRUE(tree.HasValue("/a/b"));
  EXPECT_FALSE(tree.HasValue("/a/c"));
  // The two answers are compared with each other, so the check holds whichever way the tree treats
  // a node without a value of its own.
  EXPECT_EQ(tree.HasValue("/a"), tree.GetValue("/a").IsValid()) << "a node with children only";

  // Text reads of what holds no string leave the caller's text alone.
  flat_.PutValue("/param/s", Text("seen"));
  tree.PutValue("/a/s", Text("seen"));
  // GetText reports the type even when it delivers no text: a long gives kTypeLong and leaves
  // "before" in place. The reference member keeps the temporary UtilValues() alive as long as the
  // array, because the elements are initialised with braces.
  struct TextCase {
    const UtilValues& values;
    const char* path;
    int32_t type;
    const char* text;
  } const textCases[] = {
      {flat_, "/nothing", kTypeError, "before"}, {flat_, "param/a", kTypeError, "before"},
      {flat_, "/param/a", kTypeLong, "before"},  {flat_, "/param/s", kTypeString, "seen"},
      {tree, "/a/c", kTypeError, "before"},      {tree, "/a/b", kTypeLong, "before"},
      {tree, "/a/s", kTypeString, "seen"},       {UtilValues(), "/param/a", kTypeError, "before"},
  };
  for (const TextCase& c : textCases) {
    std::string text = "before";
    EXPECT_EQ(c.values.GetText(c.path, text), c.type) << c.path;
    EXPECT_EQ(text, c.text) << c.path;
  }
}

TEST_F(FlatTest, PutSharesTheValueObjectAndCloneDoesNot) {
  UtilTypedValue value = Text("one");
  flat_.PutValue("/param/v", value);
  value.SetString("two");
  EXPECT_EQ(flat_.GetStringPtr("/param/v"), std::string("two")) << "the entry is the put value object";
  UtilTypedValue read = flat_.GetValue("/param/v");
  EXPECT_EQ(read.GetImplementation(), value.GetImplementation());

  flat_.PutValue("/command", Text("SET"));
  flat_.PutValue("/param/v", Text("three"));  // id 3 is consumed
  flat_.PutValue("/data/d", Long(4));
  UtilValues clone(flat_, kCopyDeep);
  // The clone numbers entries by their place, not by the source's ids: "/param/v", "/command" and
  // "/data/d" hold 1, 2 and 4 in the source but 1, 2 and 3 here.
  EXPECT_EQ(clone.GetId("/param/v"), 1);
  EXPECT_EQ(clone.GetId("/command"), 2);
  EXPECT_EQ(clone.GetId("/data/d"), 3) << "a clone numbers its entries afresh";
  clone.GetValue("/param/v").SetString("changed");
  EXPECT_EQ(flat_.GetStringPtr("/param/v"), std::string("three")) << "a clone's values are its own";
}

// A set that keeps texts reads exactly as one that holds string value
// objects: by path and by id, as each type, as a value object, in the
// roots' order and with the same ids.
TEST_F(FlatTest, TextsReadAsTheStringValuesTheyStandFor) {
  const std::string texts[] = {"123", "-7x", " 42", "abc", "false", "0", "true", "1.5e3", "", "99999999999",
                               std::string("a\0b", 3), "a text longer than any short string room"};
  UtilValues objects(0, kValuesFlat, kMakeOwning);
  // PutText is called on the flat implementation itself, so the test has to reach through the
  // handle for it.
  auto* kept = dynamic_cast<UtilValuesFlat*>(flat_.GetImplementation());
  ASSERT_NE(kept, nullptr);
  for (size_t i = 0; i < std::size(texts); ++i) {
    // Even entries go to "/param" with the leading slash, odd ones to "data" without it, so
    // PutText must add the slash just as PutValue does. The reads below use the full form for
    // both.
    const std::string path = (i % 2 == 0 ? "/param/p" : "data/d") + std::to_string(i);
    ASSERT_TRUE(kept->PutText(path, texts[i]));
    ASSERT_TRUE(objects.PutValue(path, UtilTypedValue(BaseString(texts[i]), 0, kMakeOwning)));
  }
  EXPECT_FALSE(kept->PutText("", "x")) << "an empty path is refused as by PutValue";
  for (size_t i = 0; i < std::size(texts); ++i) {
    const std::string path = (i % 2 == 0 ? "/param/p" : "/data/d") + std::to_string(i);
    const int32_t id = objects.GetId(path);
    ASSERT_EQ(flat_.GetId(path), id) << path;
    EXPECT_TRUE(flat_.HasValue(path)) << path;
    bool okText = true;
    bool okObject = true;
    // Both flags must still be true after these reads, even for "abc" read as a long: the flag
    // reports a missing entry, not a text that is no number.
    EXPECT_EQ(flat_.GetLong(path, okText), objects.GetLong(path, okObject)) << path;
    EXPECT_EQ(flat_.GetLong(id, okText), objects.GetLong(id, okObject)) << path;
    EXPECT_EQ(flat_.GetBool(path, okText), objects.GetBool(path, okObject)) << path;
    EXPECT_EQ(flat_.GetFloat(id, okText), objects.GetFloat(id, okObject)) << path;
    // This compares only up to the first zero byte, so "a\0b" counts as "a" here. The GetText and
    // GetValue checks below compare all three bytes.
    EXPECT_STREQ(flat_.GetStringPtr(path, okText), objects.GetStringPtr(path, okObject)) << path;
    EXPECT_TRUE(okText) << path;
    EXPECT_TRUE(okObject) << path;
    std::string fromText = "a longer text that was there before";
    std::string fromObject;
    EXPECT_EQ(flat_.GetText(path, fromText), kTypeString) << path;
    EXPECT_EQ(objects.GetText(path, fromObject), kTypeString) << path;
    EXPECT_EQ(fromText, texts[i]) << "the whole text read, zero bytes and all: " << path;
    EXPECT_EQ(fromObject, texts[i]) << path;
    // GetValue has to come after the other reads of this entry: it turns the text into a value
    // object, and reads after it would no longer exercise the kept text.
    const UtilTypedValue value = flat_.GetValue(id);
    EXPECT_EQ(value.GetType(), kTypeString) << path;
    EXPECT_EQ(value.GetString().Str(), texts[i]) << "the whole text, zero bytes and all: " << path;
  }
  std::vector<std::string> fromObjects;
  for (int32_t id = objects.GetChildId(10000, 0); id != -1; id = objects.GetNextChildId(id)) {
    fromObjects.push_back(objects.GetNodeName(id).Str() + "=" + objects.GetValue(id).GetString().Str());
  }
  EXPECT_EQ(Children(10000), fromObjects);
}

// The value object made from a text is the value from then on: a change
// through it is what every read sees, a clone copies it, and putting the
// path again (as text or as value) replaces it.
TEST_F(FlatTest, TextBecomesAValueObjectWhenOneIsAskedFor) {
  auto* kept = dynamic_cast<UtilValuesFlat*>(flat_.GetImplementation());
  ASSERT_NE(kept, nullptr);
  kept->PutText("/param/t", "5");
  // The first GetValue makes the object and the entry keeps it, so the second call returns the
  // same one and SetLong(9) through this handle changes the entry.
  UtilTypedValue value = flat_.GetValue("/param/t");
  EXPECT_EQ(flat_.GetValue("/param/t").GetImplementation(), value.GetImplementation()) << "made once";
  value.SetLong(9);
  bool ok = true;
  EXPECT_EQ(flat_.GetLong("/param/t", ok), 9);
  EXPECT_STREQ(flat_.GetStringPtr("/param/t", ok), "9");
  std::string text;
  EXPECT_EQ(flat_.GetText("/param/t", text), kTypeLong) << "the changed object, not the kept text";

  kept->PutText("/param/u", "kept");
  // At this point "/param/t" is held as an object and "/param/u" still as a text, so one clone
  // covers both kinds of entry.
  UtilValues clone(flat_, kCopyDeep);
  EXPECT_EQ(clone.GetLong("/param/t", ok), 9);
  clone.GetValue("/param/u").SetString("changed");
  EXPECT_STREQ(flat_.GetStringPtr("/param/u", ok), "kept") << "a clone's texts are its own";

  kept->PutText("/param/t", "6");
  EXPECT_EQ(flat_.GetLong("/param/t", ok), 6) << "a text put again replaces the value object";
  EXPECT_EQ(value.GetLong(), 9) << "a handle taken before keeps its object";
  flat_.PutValue("/param/u", Long(3));
  EXPECT_EQ(flat_.GetValue("/param/u").GetType(), kTypeLong) << "a value put again replaces the text";
  EXPECT_TRUE(ok);
}

// A set refilled in place (a reused message) puts the same paths' texts
// again and again: every read sees the last text of each entry, a text
// put from the set's own bytes included, however often the store was
// tidied in between.
TEST_F(FlatTest, TextsPutAgainAndAgainReadAsTheLastOnes) {
  auto* kept = dynamic_cast<UtilValuesFlat*>(flat_.GetImplementation());
  ASSERT_NE(kept, nullptr);
  // This text is not put again, so it has to survive whatever the store does with its bytes while
  // other entries are replaced around it.
  kept->PutText("/param/still", "unchanged");
  kept->PutText("/param/made", "41");
  ASSERT_EQ(flat_.GetValue("/param/made").GetLong(), 41);  // its object is the value now
  for (int round = 0; round < 3000; ++round) {
    // The length changes from round to round: round 41 gives "41x", round 79 gives "79" and 39
    // times "x". New texts are therefore sometimes longer and sometimes shorter than the ones they
    // replace.
    const std::string text = std::to_string(round) + std::string(static_cast<size_t>(round % 40), 'x');
    ASSERT_TRUE(kept->PutText("/data/length", text));
    // The source pointer refers to the text of "/data/length" held by the set, so the put has to
    // cope with its input lying in the very store it writes to.
    ASSERT_TRUE(kept->PutText("param/time", flat_.GetStringPtr("/data/length")));  // the set's own bytes
    // The entry switches between the two kinds: a long from remainder 0 on, a text from remainder
    // 3 on. That is why the type check below expects a long for remainders 0 to 2 and a string for
    // 3 to 6.
    if (round % 7 == 0) flat_.PutValue("/param/other", Long(round));
    if (round % 7 == 3) kept->PutText("/param/other", text);
    bool ok = true;
    ASSERT_STREQ(flat_.GetStringPtr("/data/length", ok), text.c_str()) << round;
    ASSERT_STREQ(flat_.GetStringPtr("/param/time", ok), text.c_str()) << round;
    ASSERT_STREQ(flat_.GetStringPtr("/param/still", ok), "unchanged") << round;
    ASSERT_EQ(flat_.GetLong("/param/made", ok), 41) << round;
    std::string other;
    ASSERT_EQ(flat_.GetText("/param/other", other), round % 7 < 3 ? kTypeLong : kTypeString) << round;
    ASSERT_TRUE(ok);
  }
  // 2999 leaves remainder 39 when divided by 40 and 3 when divided by 7, so the last round writes
  // both "time" and "other" with 39 times "x". The order is that of the first puts.
  EXPECT_EQ(Children(10000), (std::vector<std::string>{"still=unchanged", "made=41",
                                                       "time=2999" + std::string(39, 'x'),
                                                       "other=2999" + std::string(39, 'x')}));
}

// Readers of one set on several threads: one asks for the value object
// while the other reads the text (the ThreadSanitizer build checks).
TEST_F(FlatTest, TextReadWhileAnotherThreadMakesItsValueObject) {
  auto* kept = dynamic_cast<UtilValuesFlat*>(flat_.GetImplementation());
  ASSERT_NE(kept, nullptr);
  for (int round = 0; round < 200; ++round) {
    // Putting the text again drops the object made in the round before; without this, only the
    // first round would have an object to make.
    kept->PutText("/data/length", "77");
    std::thread maker([this] { EXPECT_EQ(flat_.GetValue("/data/length").GetLong(), 77); });
    bool ok = true;
    EXPECT_EQ(flat_.GetLong("/data/length", ok), 77);
    // The join must come before the next round's put: the threads here only read side by side, and
    // no put runs next to a read.
    maker.join();
    ASSERT_TRUE(ok);
  }
}

TEST_F(FlatTest, EmptyingKeepsTheCounterRising) {
  flat_.PutValue("/param/a", Long(1));
  flat_.PutValue("/param/b", Long(1));
  // Id 0 stands for the whole set. The counter goes on across all three ways of emptying: "a" and
  // "b" took 1 and 2, "c" gets 3, "d" takes 4, and "e" gets 5 after Reinit.
  EXPECT_TRUE(flat_.DeleteNode(0));
  EXPECT_EQ(flat_.GetSizeOfChildlen(10000), 0);
  EXPECT_EQ(flat_.GetId("/param/a"), -1);
  flat_.PutValue("/param/c", Long(1));
  EXPECT_EQ(flat_.GetId("/param/c"), 3);

  // A reused message is emptied through its root's children.
  EXPECT_TRUE(flat_.DeleteChildNodes(0));
  EXPECT_EQ(flat_.GetNextLeafId(0), -1);
  flat_.PutValue("/param/d", Long(1));
  EXPECT_TRUE(flat_.GetImplementation()->Reinit(0));
  EXPECT_EQ(flat_.GetSizeOfChildlen(10000), 0);
  flat_.PutValue("/param/e", Long(1));
  EXPECT_EQ(flat_.GetId("/param/e"), 5);
}

TEST_F(FlatTest, TreeOperationsAreIllegalAndWriteOneRecordEach) {
  flat_.PutValue("/param/a", Long(1));
  flat_.PutValue("/command", Long(1));
  test::CapturedLog log;
  UtilNode node(0, 0, kMakeOwning);
  UtilValues other(0, kValuesTree, kMakeOwning);
  struct Case {
    int32_t number;
    std::function<bool()> call;  // true when the result is the failure one
  };
  // "/param/a" has id 1 and "/command" id 2. GetChildId, GetNextChildId and GetSizeOfChildlen work
  // on the roots and their children, so the rows use an entry as parent, or "/command", which no
  // root lists. TraceMember has no result to judge, so its row returns true and only the record
  // counts.
  const Case cases[] = {
      {11, [&] { return flat_.GetParentId(1) == -1; }},
      {12, [&] { return flat_.GetChildId(1, 0) == -1; }},
      {13, [&] { return flat_.GetNextChildId(2) == -1; }},
      {14, [&] { return flat_.GetSizeOfChildlen(1) == 0; }},
      {15, [&] { return flat_.Find(1, "a", Long(1)) == -1; }},
      {16, [&] { return flat_.Find(1, other) == -1; }},
      {17, [&] { return flat_.GetNode(1).GetId() == -1; }},
      {45, [&] { return !flat_.NewChildNode(10000, 0); }},
      {46, [&] { return !flat_.DeleteNode(1); }},
      {47, [&] { return !flat_.ChangeChildNode(10000, 0, 0); }},
      {48, [&] { return flat_.AddChildNode(node, 10000, -1) == -1; }},
      {51, [&] { return flat_.CopyTree(0).GetSizeOfChildlen(0) == 0; }},
      {52, [&] { return !flat_.CopyTo(0, other, 0); }},
      {53, [&] { BaseLog sink(0, 0, kMakeOwning); flat_.TraceMember(sink, "x"); return true; }},
  };
  // The list grows by one number per call and is compared whole, so a call that logged nothing,
  // twice or under another number fails at its own row.
  std::vector<int32_t> expected;
  for (const auto& c : cases) {
    EXPECT_TRUE(c.call()) << c.number;
    expected.push_back(c.number);
    EXPECT_EQ(Illegal(log), expected) << c.number;
  }
  // The password and write time calls also give their failure results, but log nothing: the next
  // comparison adds only the 46 from the refused delete.
  EXPECT_FALSE(flat_.SetPassword("/param/a", "x"));
  EXPECT_FALSE(flat_.CheckPassword("/param/a", "1"));
  EXPECT_EQ(flat_.GetLastWriteTime().Str(), "");
  // Deleting the children of "/param" costs one refused delete per child.
  EXPECT_FALSE(flat_.DeleteChildNodes(10000));
  expected.push_back(46);
  EXPECT_EQ(Illegal(log), expected);
  EXPECT_EQ(log.File().Records().size(), expected.size()) << "an unnamed logger: no \"log name = \" line";
  EXPECT_EQ(flat_.GetSizeOfChildlen(10000), 1) << "nothing else changed";
}

TEST_F(FlatTest, FixedRootIdsAreNeverGivenToEntries) {
  // The puts take ids 1 to 9999, then skip 10000, so the last one uses 10001 and "y" gets 10002.
  // "x" itself keeps id 1 throughout.
  for (int i = 0; i < 10000; ++i) flat_.PutValue("/param/x", Long(i));
  flat_.PutValue("/param/y", Long(1));
  EXPECT_EQ(flat_.GetId("/param/y"), 10002);
  EXPECT_EQ(flat_.GetChildId(10000, 1), 10002);
  EXPECT_EQ(flat_.GetNodeName(10000).Str(), "");
  EXPECT_EQ(Children(10000), (std::vector<std::string>{"x=9999", "y=1"}));
}

TEST_F(FlatTest, ManyEntriesAndLongPaths) {
  // Past the scan threshold lookups go through the path index; the answers stay the same.
  for (int i = 0; i < 200; ++i) flat_.SetLong("/param/p" + std::to_string(i), i);
  EXPECT_EQ(flat_.GetSizeOfChildlen(10000), 200);
  EXPECT_EQ(flat_.GetLong("/param/p150"), 150);
  EXPECT_EQ(flat_.GetId("/param/p3"), 4);
  // Replacing through the index must find the existing entry: the count stays at 200 instead of
  // rising to 201.
  flat_.PutValue("/param/p3", Long(-3));
  EXPECT_EQ(flat_.GetLong("/param/p3"), -3);
  EXPECT_EQ(flat_.GetSizeOfChildlen(10000), 200);
  // Emptying has to clear the path index together with the entries, or the lookup of "/param/p150"
  // would still find an id.
  EXPECT_TRUE(flat_.DeleteNode(0));
  EXPECT_EQ(flat_.GetId("/param/p150"), -1);
  flat_.PutValue("/param/q", Long(1));
  EXPECT_EQ(flat_.GetLong("/param/q"), 1);

  // "/param/" adds 7 characters, so the path is 7 over the limit. Both the put and the setter that
  // would make a missing entry refuse it, and "/param/q" stays the only child.
  const std::string longPath = "/param/" + std::string(values::kMaxPathLength, 'x');
  EXPECT_FALSE(flat_.PutValue(longPath, Long(1)));
  EXPECT_FALSE(flat_.SetLong(longPath, 1));
  EXPECT_EQ(flat_.GetSizeOfChildlen(10000), 1);
}

}  // namespace
}  // namespace tuvo
