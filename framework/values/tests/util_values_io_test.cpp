/*
 * Checks that a value tree survives being written and read as XML text, as an enciphered ".cfg"
 * file and through memory blocks. A test usually builds a tree with Put, sends it through the
 * fixture's io_ handle, and then compares bytes or reads the result into a second tree. Import and
 * LoadMemory add what they read to the tree, while Overload merges it by name into what is already
 * there. Refused calls are judged by the false result and by what they must leave alone: the old
 * file, the tree or the output text. Several tests also count the captured log records, so a
 * change in wording, level or tag shows up here.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "framework/base/memory/base_memory_block.h"
#include "framework/base/system/util_system_info.h"
#include "framework/values/tests/typed_values.h"
#include "framework/testing/values_fixture.h"
#include "framework/testing/run_program.h"
#include "framework/testing/values_test_support.h"
#include "framework/values/xml/shift_jis_text.h"
#include "framework/values/tree/util_values_io.h"
#include "framework/values/config/config_file_io.h"
#include "framework/values/tree/util_value_codec.h"
#include "framework/values/cipher/value_cipher_key.h"
#include "framework/values/tree/values_limits.h"
#include "framework/values/xml/values_xml_parse_report.h"
#include "platform/registry/registry.h"

namespace tuvo {
namespace {

namespace fs = std::filesystem;

using test::Long;
using test::Text;

// Asks a reader that shares no code with the writer, because a mistake made alike on both sides
// would still round-trip. Exit status 0 means the document is well-formed; --noout keeps the tool
// from printing it.
bool XmlLintAccepts(const fs::path& file) { return test::RunProgram({"/usr/bin/xmllint", "--noout", file.string()}) == 0; }

// Members are built in the order they are declared and destroyed in reverse, so setUp_ has to stay
// first and io_ is gone before the log capture and the root directory are.
class ValuesIOTest : public ::testing::Test {
 protected:
  UtilValues NewTree() { return UtilValues(0, kValuesTree, kMakeShared); }
  // Puts a value and gives the node the attributes.
  int32_t Put(UtilValues& tree, const char* path, const UtilTypedValue& value,
              std::vector<std::pair<const char*, const char*>> attributes = {}) {
    // EXPECT rather than ASSERT, because an ASSERT returns without a value and this helper has to
    // return the id.
    EXPECT_TRUE(tree.PutValue(path, value)) << path << " " << value.GetType();
    const int32_t id = tree.GetId(path);
    // The handle refers to the tree's own node, not to a copy, so attributes inserted through it
    // are seen by a later save.
    UtilNode node = tree.GetNode(id);
    for (const auto& [name, text] : attributes) node.InsertAttribute(name, Text(text));
    return id;
  }
  std::string Attr(UtilValues& tree, const char* path, const char* name) {
    const UtilTypedValue value = tree.GetNode(tree.GetId(path)).GetAttribute(name);
    return value.HasImplementation() ? value.GetString().Str() : "<none>";
  }
  fs::path File(const char* name) { return root_.Path() / name; }

  // The factories exist before any member handle is made.
  bool setUp_ = (test::EnsureValuesSetup(), true);
  test::ScopedTuvoRoot root_;
  test::CapturedLog log_;
  UtilValuesIO io_{0, 0, kMakeOwning};
};

// Fixes the text byte for byte: one tab for each level, CRLF line ends, and value placed after
// type but before min and max. An empty string value writes neither value nor type, which is why
// "/list/e" comes out as a bare element although it was given the type string. The float 1.5 is
// written with six decimals.
TEST_F(ValuesIOTest, WritesTheFixedLayout) {
  UtilValues tree = NewTree();
  Put(tree, "/a", Long(5), {{"type", "long"}});
  Put(tree, "/list/e", Text(""), {{"type", "string"}});
  tree.SetValue("/list", Text(""));
  Put(tree, "/f", UtilTypedValue(1.5F, 0, kMakeOwning), {{"type", "float"}, {"min", "0"}, {"max", "9"}});
  std::string text;
  // The lambda after << runs only when the save fails; it then puts the captured log into the
  // failure message, since the bool alone gives no reason.
  ASSERT_TRUE(io_.SaveMemory(tree, text, true)) << [&] {
    std::string all;
    for (const auto& r : log_.File().Records()) all += r.firstText + "|" + r.secondText + "\n";
    return all;
  }();
  EXPECT_EQ(text,
            "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n"
            "<values>\r\n"
            "\t<a type=\"long\" value=\"5\"/>\r\n"
            "\t<list>\r\n"
            "\t\t<e/>\r\n"
            "\t</list>\r\n"
            "\t<f type=\"float\" value=\"1.500000\" min=\"0\" max=\"9\"/>\r\n"
            "</values>\r\n");
}

TEST_F(ValuesIOTest, RoundTripsHostileTextThroughXmlAndCfg) {
  // An XML reader turns raw tabs and line ends inside an attribute value into blanks, so those
  // texts return unchanged only if they are written as character references. The last text already
  // looks escaped: its ampersand must be escaped again and decoded just once.
  const char* const texts[] = {"カメラ１ 録画", "& < > \" '", "tab\there", "line\r\nbreak\nend", "  lead and trail  ",
                               "&amp; literally"};
  UtilValues tree = NewTree();
  for (size_t i = 0; i < std::size(texts); ++i) {
    Put(tree, ("/cameraList/camera[" + std::to_string(i) + "]/name").c_str(), Text(texts[i]));
  }
  // Covers what the loop above does not: an element name outside ASCII, a negative number that
  // must come back as a long, and an attribute other than value that needs escaping.
  Put(tree, "/日本/count", Long(-7), {{"type", "long"}, {"class", "a\"&<b"}});

  // Both rounds make the same calls, so the file name's extension alone decides between plain and
  // enciphered form.
  for (const char* name : {"round.xml", "round.cfg"}) {
    SCOPED_TRACE(name);
    const fs::path file = File(name);
    ASSERT_TRUE(io_.Save(tree, BaseString(file.string()), true));
    UtilValues back = NewTree();
    ASSERT_TRUE(io_.Import(back, BaseString(file.string())));
    for (size_t i = 0; i < std::size(texts); ++i) {
      EXPECT_EQ(back.GetValue(("/cameraList/camera[" + std::to_string(i) + "]/name").c_str()).GetString().Str(),
                texts[i]);
    }
    bool ok = true;
    EXPECT_EQ(back.GetLong("/日本/count", ok), -7);
    EXPECT_TRUE(ok);
    EXPECT_EQ(Attr(back, "/日本/count", "class"), "a\"&<b");
  }
  // The plain file is Shift_JIS with CRLF only, and another reader accepts it.
  const std::string plain = test::ReadAll(File("round.xml"));
  EXPECT_TRUE(plain.starts_with("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n"));
  // Looks at the byte before each line feed. The ASSERT guards the index: with a line feed at
  // offset 0, at - 1 would wrap around to a huge number. A line feed from "break\nend" written raw
  // would be caught here too.
  for (size_t at = plain.find('\n'); at != std::string::npos; at = plain.find('\n', at + 1)) {
    ASSERT_GT(at, 0U);
    EXPECT_EQ(plain[at - 1], '\r');
  }
  std::string sjis;
  // Searches for the converted bytes, because a file that declares Shift_JIS but holds UTF-8 would
  // still pass the header check above.
  ASSERT_TRUE(Utf8ToShiftJis("カメラ１", sjis));
  EXPECT_NE(plain.find(sjis), std::string::npos);
  EXPECT_TRUE(XmlLintAccepts(File("round.xml")));
  // The ".cfg" file is the plain file enciphered, nothing else.
  EXPECT_EQ(test::ReadAll(File("round.cfg")), UtilValueCodec(0, 0, kMakeOwning).Encode(plain));
  EXPECT_EQ(fs::status(File("round.cfg")).permissions() & fs::perms::others_read, fs::perms::none);
}

// The third argument of SaveMemory chooses between a partial save, which honours the save
// attribute, and a full one, which writes marked nodes as well. Both "false" and "0" take a node
// out of the partial text, while "true" keeps it in.
TEST_F(ValuesIOTest, SaveLeavesOutUnsavedNodesUnlessFull) {
  UtilValues tree = NewTree();
  Put(tree, "/keep", Long(1), {{"type", "long"}});
  Put(tree, "/volatile/child", Long(2), {{"type", "long"}});
  // The mark goes on the parent, which Put created on the way to the child. The child itself
  // carries no save attribute.
  tree.GetNode(tree.GetId("/volatile")).InsertAttribute("save", Text("false"));
  Put(tree, "/zero", Text("z"), {{"save", "0"}});
  Put(tree, "/yes", Text("y"), {{"save", "true"}});
  std::string partial, full;
  ASSERT_TRUE(io_.SaveMemory(tree, partial, false));
  ASSERT_TRUE(io_.SaveMemory(tree, full, true));
  EXPECT_EQ(partial.find("volatile"), std::string::npos);
  EXPECT_EQ(partial.find("zero"), std::string::npos);
  EXPECT_NE(partial.find("<yes value=\"y\" save=\"true\"/>"), std::string::npos);
  // The marked parent must come back together with its child, indented one level deeper.
  EXPECT_NE(full.find("save=\"false\">\r\n\t\t<child"), std::string::npos) << full;
  EXPECT_NE(full.find("<zero value=\"z\" save=\"0\"/>"), std::string::npos);
}

TEST_F(ValuesIOTest, RefusesTreesNoReaderCouldReadAndKeepsTheOldFile) {
  const fs::path file = File("keep.xml");
  test::WriteAll(file, "old");
  // A leading digit, a blank, a markup character, a path separator and an ideographic space: none
  // of these can stand in an XML element name.
  const char* const badNames[] = {"1st", "a b", "x<y", "a/b", "a\u3000b"};
  for (const char* bad : badNames) {
    // A new tree for each name, so that an earlier bad node cannot be the cause of a later
    // refusal.
    UtilValues tree = NewTree();
    UtilNode node(0, 0, kMakeOwning);
    // The name is set on a node directly, because a path given to Put would split "a/b" into two
    // steps.
    node.SetName(bad);
    ASSERT_GE(tree.AddChildNode(node, 0, -1), 0) << bad;
    EXPECT_FALSE(io_.Save(tree, BaseString(file.string()), true)) << bad;
  }
  UtilValues emoji = NewTree();
  // This character has no Shift_JIS code, so here it is the value, not a name, that makes the tree
  // impossible to write.
  Put(emoji, "/e", Text("\xF0\x9F\x98\x80"));
  EXPECT_FALSE(io_.Save(emoji, BaseString(file.string()), true));
  // Six saves to the same path have failed by now, five for names and one for the value. The old
  // content shows that none of them emptied or replaced the file.
  EXPECT_EQ(test::ReadAll(file), "old");
  int errors = 0;
  // One refused save leaves exactly one ERROR record, whose second text is the offending name.
  for (const auto& r : log_.File().Records()) errors += r.level == kLogError && r.secondText == "1st";
  EXPECT_EQ(errors, 1);
}

TEST_F(ValuesIOTest, SaveLeavesAReadOnlyFileAsItIs) {
  UtilValues tree = NewTree();
  Put(tree, "/a", Text("new"));
  for (const char* name : {"ro.xml", "ro.cfg"}) {
    const fs::path file = File(name);
    test::WriteAll(file, "old");
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_FALSE(io_.Save(tree, BaseString(file.string()), true)) << name;
    EXPECT_EQ(test::ReadAll(file), "old") << name;
    int warnings = 0;
    // The capture spans both rounds, so the record is matched on the full path as well; otherwise
    // the second round would also count the warning of the first.
    for (const auto& r : log_.File().Records()) {
      warnings += r.level == kLogWarn && r.secondText == "open file error : " + file.string();
    }
    EXPECT_EQ(warnings, 1) << name;
  }
}

TEST_F(ValuesIOTest, BrokenFilesFailAndLeaveTheTreeAlone) {
  UtilValues good = NewTree();
  Put(good, "/a", Text("x"));
  ASSERT_TRUE(io_.Save(good, BaseString(File("good.cfg").string()), true));
  // Real cipher text, cut in half below, gives a ".cfg" that starts out valid and then breaks off.
  const std::string cipher = test::ReadAll(File("good.cfg"));

  // `depth` elements nested inside `values`.
  const auto nested = [](int depth) {
    std::string open, close;
    for (int k = 0; k < depth; ++k) {
      open += "<n>";
      close += "</n>";
    }
    return "<values>" + open + close + "</values>";
  };
  // Each entry breaks one thing. The depth and name length cases go just one past their limits,
  // the doctype case names an external entity, and the other-root case is well-formed but has a
  // root that is not accepted.
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"mismatched.xml", "<values><b value=\"1\"/><c></d></values>"},
      {"too-deep.xml", nested(values::kMaxDepth + 1)},
      {"long-name.xml", "<values><" + std::string(values::kMaxNameLength + 1, 'n') + "/></values>"},
      {"doctype.xml", "<!DOCTYPE values [<!ENTITY e SYSTEM \"file:///etc/hostname\">]><values><b value=\"&e;\"/></values>"},
      {"other-root.xml", "<config><b value=\"1\"/></config>"},
      {"empty.xml", ""},
      {"empty.cfg", ""},
      {"garbage.cfg", "this is not base64 at all!"},
      {"truncated.cfg", cipher.substr(0, cipher.size() / 2)},
  };
  for (const Case& c : cases) {
    test::WriteAll(File(c.name), c.bytes);
    UtilValues tree = NewTree();
    // A node put in beforehand makes a half-done read visible. In the mismatched case, b comes
    // before the error, so adding elements while parsing would leave two children under the root
    // instead of one.
    Put(tree, "/before", Long(1), {{"type", "long"}});
    EXPECT_FALSE(io_.Import(tree, BaseString(File(c.name).string()))) << c.name;
    EXPECT_FALSE(io_.Overload(tree, BaseString(File(c.name).string()))) << c.name;
    EXPECT_EQ(tree.GetSizeOfChildlen(0), 1) << c.name;
  }
  // The counterpart of the too-deep case: exactly kMaxDepth nested elements must still load, which
  // pins the limit from both sides.
  UtilValues deepest = NewTree();
  test::WriteAll(File("deepest.xml"), nested(values::kMaxDepth));
  EXPECT_TRUE(io_.Import(deepest, BaseString(File("deepest.xml").string())));
  std::string deepestPath = "n";
  // Starts at 1 because the path already holds one step. With a depth of 3 the result would be
  // "n/n/n".
  for (int k = 1; k < values::kMaxDepth; ++k) deepestPath += "/n";
  EXPECT_GE(deepest.GetId(deepestPath), 0);

  UtilValues tree = NewTree();
  EXPECT_FALSE(io_.Import(tree, BaseString(File("missing.xml").string())));
  // The same ".cfg" under another system name does not decipher into XML.
  UtilSystemInfo info(0);
  info.SetSystemName("other");
  EXPECT_FALSE(io_.Import(tree, BaseString(File("good.cfg").string())));
  info.SetSystemName(kServiceSystemName);
  EXPECT_EQ(tree.GetSizeOfChildlen(0), 0);
}

// A document that fails to parse costs one ERROR record with the reason,
// under the operation's tag; a file that is not there costs none.
TEST_F(ValuesIOTest, AFailedReadWritesOneRecord) {
  test::WriteAll(File("mismatched.xml"), "<values><b value=\"1\"/><c></d></values>");
  test::WriteAll(File("other-root.xml"), "<config/>");
  // Import reports under tag 5 and Overload under tag 6. The mismatched document goes through
  // both, so the tag is shown to follow the operation and not the error.
  struct Case {
    const char* name;
    bool overload;
    int32_t tag;
    size_t records;
  };
  for (const Case& c : {Case{"mismatched.xml", false, 5, 1}, Case{"mismatched.xml", true, 6, 1},
                        Case{"other-root.xml", false, 5, 1}, Case{"missing.xml", true, 6, 0}}) {
    // A capture of its own for each case keeps the records of earlier cases out of the count.
    test::CapturedLog log;
    UtilValues tree = NewTree();
    const BaseString name(File(c.name).string());
    EXPECT_FALSE(c.overload ? io_.Overload(tree, name) : io_.Import(tree, name)) << c.name;
    std::vector<test::CapturedRecord> errors;
    for (const auto& r : log.File().Records()) {
      if (r.level == kLogError) errors.push_back(r);
    }
    ASSERT_EQ(errors.size(), c.records) << c.name;
    // For the missing file the list is empty, so this loop does not run and the tag in that case
    // is never compared.
    for (const auto& r : errors) {
      EXPECT_EQ(r.second, c.tag) << c.name;
      EXPECT_EQ(r.firstText, "parse error") << c.name;
      EXPECT_FALSE(r.secondText.empty()) << c.name;
    }
  }
}

// The library's own start failure keeps its subject and tag 0.
TEST(XmlParseReportTest, LibraryFailureAndParseFailureRecords) {
  // This test does not use the fixture, so it has to do the set-up itself before making a handle.
  test::EnsureValuesSetup();
  struct Case {
    XmlParseResult result;
    int32_t tag;
    const char* subject;
  };
  // The second field of the result tells the cases apart. Both are reported with tag 6, so the 0
  // expected for the library failure shows that the tag passed in is replaced.
  const Case cases[] = {
      {{false, true, "out of memory"}, 0, "XMLPlatformUtils::Initialize() error"},
      {{false, false, "line 1, column 9: bad"}, 6, "parse error"},
  };
  for (const Case& c : cases) {
    test::CapturedLog log;
    BaseLog logger(0, 0, kMakeOwning);
    ReportXmlParseFailure(logger, 6, c.result);
    const auto records = log.File().Records();
    ASSERT_EQ(records.size(), 1U) << c.subject;
    EXPECT_EQ(records[0].level, kLogError);
    EXPECT_EQ(records[0].second, c.tag) << c.subject;
    EXPECT_EQ(records[0].firstText, c.subject);
    EXPECT_EQ(records[0].secondText, c.result.error);
  }
}

TEST_F(ValuesIOTest, OverloadMergesByNameAndGrowsListsFromTheirTemplate) {
  UtilValues tree = NewTree();
  // The children of "/_class/cam" are the template. The list below names it through its class
  // attribute, and new entries start out with the template's values.
  Put(tree, "/_class/cam/name", Text("default"));
  Put(tree, "/_class/cam/port", Long(80), {{"type", "long"}});
  Put(tree, "/cams/cam/name", Text("first"));
  Put(tree, "/cams/cam/port", Long(81), {{"type", "long"}});
  Put(tree, "/port", Long(7), {{"type", "long"}, {"min", "1"}});
  UtilNode list = tree.GetNode(tree.GetId("/cams"));
  list.InsertAttribute("type", Text("list"));
  list.InsertAttribute("class", Text("cam"));

  // The list has one cam and the patch has three. The first merges into the existing entry, while
  // the other two are created from the template before their own values are applied.
  test::WriteAll(File("patch.xml"),
                 "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<values>\r\n"
                 "\t<cams type=\"list\" class=\"cam\">\r\n"
                 "\t\t<cam><name value=\"A\"/></cam>\r\n"
                 "\t\t<cam><name value=\"B\"/></cam>\r\n"
                 "\t\t<cam><name value=\"C\"/><port type=\"long\" value=\"90\"/></cam>\r\n"
                 "\t</cams>\r\n"
                 "\t<port min=\"5\"/>\r\n"
                 "\t<added type=\"bool\" value=\"0\"/>\r\n"
                 "</values>\r\n");
  // In the second round all three cam elements find an entry at their position, so the list stays
  // at 3 instead of growing to 5.
  for (int round = 0; round < 2; ++round) {  // a second overload changes nothing
    ASSERT_TRUE(io_.Overload(tree, BaseString(File("patch.xml").string())));
    EXPECT_EQ(tree.GetSizeOfChildlen(tree.GetId("/cams")), 3);
    EXPECT_EQ(tree.GetValue("/cams/cam[0]/name").GetString().Str(), "A");
    EXPECT_EQ(tree.GetValue("/cams/cam[2]/name").GetString().Str(), "C");
    bool ok = true;
    EXPECT_EQ(tree.GetLong("/cams/cam[0]/port", ok), 81);  // not mentioned: kept
    EXPECT_EQ(tree.GetLong("/cams/cam[1]/port", ok), 80);  // from the template
    // The new entry starts with 80 from the template, and the patch then overrides it with 90.
    EXPECT_EQ(tree.GetLong("/cams/cam[2]/port", ok), 90);
    EXPECT_TRUE(ok);
    // An element without value empties the node; its attributes stay.
    EXPECT_EQ(tree.GetValue("/port").GetType(), kTypeString);
    EXPECT_EQ(tree.GetValue("/port").GetString().Str(), "");
    EXPECT_EQ(Attr(tree, "/port", "type"), "long");
    // The patch says min 5, yet the node keeps 1: an attribute that is already there is not
    // overwritten.
    EXPECT_EQ(Attr(tree, "/port", "min"), "1");
    EXPECT_FALSE(tree.GetBool("/added", ok));
  }
}

TEST_F(ValuesIOTest, ImportAddsResultsDocumentsAndMemoryTexts) {
  UtilValues tree = NewTree();
  // A root named results is accepted like values, and an element's text becomes its value.
  ASSERT_TRUE(io_.LoadMemory(tree, "<results>\n  <row record_id=\"12\">abc</row>\n  <row number=\"3\"> </row>\n"
                                   "  <outer>t<in>u</in>\n</outer>\n</results>"));
  EXPECT_EQ(tree.GetValue("/row").GetString().Str(), "abc");
  EXPECT_EQ(Attr(tree, "/row", "record_id"), "12");
  // The number is on the second row. The first row has none, which reads as an empty text.
  EXPECT_EQ(Attr(tree, "/row", "number"), "");
  // Text made up of blanks alone is kept when the element has no children.
  EXPECT_EQ(tree.GetValue("/row[1]").GetString().Str(), " ");
  // The line end that follows the inner element does not become part of the outer value.
  EXPECT_EQ(tree.GetValue("/outer").GetString().Str(), "t");
  EXPECT_EQ(tree.GetValue("/outer/in").GetString().Str(), "u");

  UtilValues twice = NewTree();
  const char* doc = "<values><a value=\"1\"/><b><c/></b></values>";
  ASSERT_TRUE(io_.LoadMemory(twice, doc));
  // Loading adds and does not merge: the second pass puts another a and b beside the first pair,
  // which makes four children.
  ASSERT_TRUE(io_.LoadMemory(twice, doc));
  EXPECT_EQ(twice.GetSizeOfChildlen(0), 4);
  std::string text;
  ASSERT_TRUE(io_.SaveMemory(twice, text, true));
  // "/b[1]" exists only because of the second load, so finding it here shows that a save keeps
  // siblings of equal name apart.
  UtilValues again = NewTree();
  ASSERT_TRUE(io_.LoadMemory(again, text));
  EXPECT_EQ(again.GetId("/b[1]/c"), again.GetId("/b[1]/c"));
  EXPECT_GE(again.GetId("/b[1]/c"), 0);
}

TEST_F(ValuesIOTest, EmptyHandleFails) {
  // A default-made handle has no implementation behind it. Its calls must fail without touching
  // the output text or creating a file.
  UtilValuesIO empty;
  UtilValues tree = NewTree();
  std::string text = "kept";
  EXPECT_FALSE(empty.Import(tree, BaseString(File("x.xml").string())));
  EXPECT_FALSE(empty.Save(tree, BaseString(File("x.xml").string()), true));
  EXPECT_FALSE(empty.SaveMemory(tree, text, true));
  EXPECT_EQ(text, "kept");
  EXPECT_FALSE(FileExists(File("x.xml")));
}

// The block forms: a text that does not fit the block is refused, never cut.
TEST_F(ValuesIOTest, MemoryBlockFormsRoundTripAndNeverCutShort) {
  UtilValues tree = NewTree();
  std::string bulk(1000, 'x');
  Put(tree, "/bulk", Text(bulk.c_str()), {{"type", "string"}});
  Put(tree, "/n", Long(7), {{"type", "long"}});

  // The 1000 characters of bulk alone exceed these 256 bytes. SetData with a null pointer sets
  // only the data size, here to 0, so that a partial write would show.
  BaseMemoryBlock small(256, kMakeOwning);
  small.SetData(nullptr, 0);
  EXPECT_FALSE(io_.SaveMemory(tree, small, true));
  EXPECT_EQ(small.GetDataSize(), 0) << "the block is left as it was";

  BaseMemoryBlock block(1024 * 1024, kMakeOwning);
  ASSERT_TRUE(io_.SaveMemory(tree, block, true));
  std::string text;
  ASSERT_TRUE(io_.SaveMemory(tree, text, true));
  // Compares by data size and not up to a zero byte, so a terminator counted into the size would
  // make the two differ.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.GetData()), static_cast<size_t>(block.GetDataSize())),
            text);

  UtilValues copy = NewTree();
  ASSERT_TRUE(io_.LoadMemory(copy, block));
  EXPECT_EQ(copy.GetValue("/bulk").GetString().Str(), bulk);
  EXPECT_EQ(copy.GetValue("/n").GetLong(), 7);
  BaseMemoryBlock empty;
  EXPECT_FALSE(io_.LoadMemory(copy, empty));
}

TEST_F(ValuesIOTest, CodecBlockFormsRoundTrip) {
  // The cipher text depends on the system name, so it is set explicitly here.
  UtilSystemInfo(0).SetSystemName(kServiceSystemName);
  UtilValueCodec codec(0, 0, kMakeOwning);
  const std::string plain = "<values>\r\n</values>\r\n";
  BaseMemoryBlock input(static_cast<int32_t>(plain.size() + 8), kMakeOwning);
  std::copy(plain.begin(), plain.end(), input.GetBuffer());
  input.GetBuffer()[plain.size()] = '\0';
  input.GetBuffer()[plain.size() + 1] = 'z';  // after the zero byte: not part of the text
  // The text has 21 bytes and the size is set to 23. The cipher can equal that of the plain string
  // only if encoding stops at the zero byte.
  input.SetData(nullptr, static_cast<int32_t>(plain.size() + 2));
  BaseMemoryBlock cipher;
  codec.Encode(cipher, input);
  ASSERT_GT(cipher.GetDataSize(), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(cipher.GetData()), static_cast<size_t>(cipher.GetDataSize())),
            codec.Encode(plain));
  BaseMemoryBlock back;
  codec.Decode(back, cipher);
  // The decoded block may be longer than the text, so only the first plain.size() bytes are
  // compared. This check keeps that read inside the data.
  ASSERT_GE(back.GetDataSize(), static_cast<int32_t>(plain.size()));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.GetData()), plain.size()), plain);

  BaseMemoryBlock nothing(16, kMakeOwning);
  nothing.SetData(nullptr, 0);
  BaseMemoryBlock out;
  codec.Encode(out, nothing);
  EXPECT_EQ(out.GetDataSize(), 0);
  // A codec handle without an implementation gives a null block even though the input holds text.
  UtilValueCodec none;
  none.Encode(out, input);
  EXPECT_TRUE(out.IsNull());
}

}  // namespace
}  // namespace tuvo
