/*
 * Tests the layout functions against files put together by hand. Build joins header, index and
 * frames without calling FormatSsaHeader or AppendSsaRecord, so a mistake shared by writing and
 * reading cannot hide. The tests compare the written texts, read a good file back, break one rule
 * at a time for CheckSsaFile, and give the parsers counts and addresses that no file could hold.
 */
#include "services/rec-format/ssa_file.h"

#include <gtest/gtest.h>

#include "services/rec-format/ssa_time.h"

namespace tuvo::rec {
namespace {

// A frame as a stream session keeps it: header line, data line, payload.
std::string Frame(const std::string& payload) {
  // For a 7-byte payload the two lines take 33 and 15 bytes, so the whole frame has 55.
  return "SSP/1.0 7 DATA stream.video.jpeg\n/data/length=" + std::to_string(payload.size()) + "\n" + payload;
}

struct Item {
  std::string node;
  std::string time;
  std::string bytes;
};

// Lays out a file the long way round, independent of any writer.
std::string Build(const std::vector<Item>& items, const std::string& first, const std::string& last) {
  // The index comes first because the header states where it ends. `first` and `last` are written
  // as given, not worked out from the items, so a case can state wrong ones.
  std::string index;
  int64_t offset = 0;
  for (const Item& item : items) {
    index += item.node + "," + item.time + "," + std::to_string(item.bytes.size()) + "," +
             std::to_string(offset) + " ";
    offset += static_cast<int64_t>(item.bytes.size());
  }
  std::string file = "version1.0," + std::to_string(items.size()) + "," +
                     std::to_string(4096 + index.size()) + "," + first + "," + last +
                     ",#version,dataNum,dataStartAddress,firstDataTime,lastDataTime#";
  // Fills the header up to 4096 with zeros; the index must start exactly there.
  file.resize(4096, '\0');
  file += index;
  for (const Item& item : items) file += item.bytes;
  return file;
}

// The second node's only frame is the earliest of all, so kFirst comes from the last record. This
// shows that records are sorted by node before time. The index records take 56, 57 and 58 bytes,
// as the offsets 0, 55 and 110 grow by a digit.
const std::vector<Item> kTwoNodes = {
    {"tuvo.com.kd-109[0]/unit[1]/ch[1]", "20260417014025100", Frame("jpeg-a1")},
    {"tuvo.com.kd-109[0]/unit[1]/ch[1]", "20260417014026100", Frame("jpeg-a2")},
    {"tuvo.com.kd-109[0]/unit[1]/ch[2]", "20260417014025050", Frame("jpeg-b1")},
};
constexpr const char* kFirst = "20260417014025050";
constexpr const char* kLast = "20260417014026100";

// Gives the instant of the text without rounding it to a span, so callers pass a text on a
// five-second boundary. A bad text would give 0.
int64_t SpanOf(const char* text) {
  int64_t ms = 0;
  ParseTimeText(text, ms);
  return ms;
}

TEST(SsaFileTest, HeaderAndRecordTextsAreTheFormatsOfTheLayout) {
  EXPECT_EQ(FormatSsaHeader(1, 4156, "20260417014025000", "20260417014025000"),
            "version1.0,1,4156,20260417014025000,20260417014025000,"
            "#version,dataNum,dataStartAddress,firstDataTime,lastDataTime#");
  std::string index;
  // The record is 60 bytes long, which is where the 4156 in the header above comes from: 4096 +
  // 60.
  AppendSsaRecord(index, "tuvo.com.kd-109[0]/unit[10]/ch[1]", "20260417014025000", 20000, 0);
  EXPECT_EQ(index, "tuvo.com.kd-109[0]/unit[10]/ch[1],20260417014025000,20000,0 ");
  EXPECT_EQ(index.size(), 60u);
}

TEST(SsaFileTest, AWellFormedFileReadsBackAndPassesEveryCheck) {
  const std::string file = Build(kTwoNodes, kFirst, kLast);
  // The frames lie between 25.050 and 26.100 seconds, inside the span from 25 to 30.
  EXPECT_FALSE(CheckSsaFile(file, SpanOf("20260417014025000")).has_value());
  SsaHeader header;
  ASSERT_FALSE(ParseSsaHeader(file, header).has_value());
  EXPECT_EQ(header.dataNum, 3);
  std::vector<SsaRecord> records;
  ASSERT_FALSE(ParseSsaIndex(file, header, records).has_value());
  ASSERT_EQ(records.size(), 3u);
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].node, kTwoNodes[i].node);
    EXPECT_EQ(SsaFrame(file, header, records[i]), kTwoNodes[i].bytes);
  }
  EXPECT_EQ(SsaFrameHeaderText(SsaFrame(file, header, records[0])),
            "SSP/1.0 7 DATA stream.video.jpeg\n/data/length=7\n");
}

TEST(SsaFileTest, CheckNamesTheFirstBrokenRuleAndItsOffset) {
  const std::string good = Build(kTwoNodes, kFirst, kLast);
  const int64_t indexStart = 4096;
  const std::string firstRecord =
      kTwoNodes[0].node + "," + kTwoNodes[0].time + "," + std::to_string(kTwoNodes[0].bytes.size()) + ",0 ";
  // 4096 + 56 = 4152, the offset expected when the second record is the one at fault.
  const int64_t secondRecord = indexStart + static_cast<int64_t>(firstRecord.size());
  // Each case must pass all rules checked before its own, or another problem would be named. The
  // out-of-order case therefore gets a matching last time, and the case with a frame before the
  // first time only moves that time to 25.060, past the frame at 25.050. An offset of -1 leaves
  // the position unchecked.
  struct Case {
    const char* name;
    std::string file;
    std::optional<int64_t> span;
    std::string what;
    int64_t offset;
  } cases[] = {
      {"empty", "", std::nullopt, "file shorter than its header", 0},
      {"still being written", Build({}, kFirst, kLast), std::nullopt,
       "dataNum below 1 (file still being written?)", 0},
      {"version", "x" + good.substr(1), std::nullopt, "version is not \"version1.0\"", 0},
      {"padding",
       [&] {
         auto f = good;
         f[4000] = 'x';
         return f;
       }(),
       std::nullopt, "non-zero byte in the header padding", 4000},
      {"cut in the data", good.substr(0, good.size() - 1), std::nullopt, "file shorter than its frames",
       static_cast<int64_t>(good.size() - 1)},
      {"trailing bytes", good + "z", std::nullopt, "bytes after the last frame",
       static_cast<int64_t>(good.size())},
      {"nodes out of order", Build({kTwoNodes[2], kTwoNodes[0]}, kFirst, "20260417014025100"), std::nullopt,
       "nodes out of order", -1},
      {"duplicate time", Build({kTwoNodes[0], kTwoNodes[0]}, "20260417014025100", "20260417014025100"),
       std::nullopt, "node has two frames with one time", secondRecord},
      {"outside first/last", Build(kTwoNodes, "20260417014025060", kLast), std::nullopt,
       "frameTime outside firstDataTime..lastDataTime", -1},
      {"first not earliest", Build(kTwoNodes, "20260417014025000", kLast), std::nullopt,
       "firstDataTime is not the earliest frame time", 0},
      {"outside the span", good, SpanOf("20260417014030000"), "frameTime outside the file's span",
       indexStart},
      {"no header lines",
       Build({{"n", "20260417014025000", "raw"}}, "20260417014025000", "20260417014025000"), std::nullopt,
       "frame without header and data lines", -1},
  };
  for (const Case& c : cases) {
    const auto problem = CheckSsaFile(c.file, c.span);
    // ASSERT leaves the test here, as the lines below read through `problem`.
    ASSERT_TRUE(problem.has_value()) << c.name;
    EXPECT_EQ(problem->what, c.what) << c.name;
    if (c.offset >= 0) {
      EXPECT_EQ(problem->offset, c.offset) << c.name;
    }
  }
}

TEST(SsaFileTest, IndexFieldsAreBoundedBeforeAnythingIsKept) {
  std::string file = Build(kTwoNodes, kFirst, kLast);
  SsaHeader header;
  ASSERT_FALSE(ParseSsaHeader(file, header).has_value());
  std::vector<SsaRecord> records;
  // The 171 index bytes allow 171 / 24 = 7 records, so the count is refused before any memory is
  // reserved for it.
  header.dataNum = 1000000000000;  // a count the index could never hold
  EXPECT_EQ(ParseSsaIndex(file, header, records)->what, "dataNum larger than the index can hold");
  header.dataNum = 3;
  // One byte past the end of the file is enough to make the index count as cut short.
  header.dataStart = static_cast<int64_t>(file.size()) + 1;
  EXPECT_EQ(ParseSsaIndex(file, header, records)->what, "index cut short");
  // Adding 4096 to this offset would overflow, so the test holds only while SsaFrame compares by
  // subtraction.
  SsaRecord wild{"n", "t", 10, INT64_MAX - 5, 0, 0};
  header.dataStart = 4096;
  EXPECT_TRUE(SsaFrame(file, header, wild).empty());
}

}  // namespace
}  // namespace tuvo::rec
