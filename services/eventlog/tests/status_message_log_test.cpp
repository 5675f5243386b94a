/*
 * Checks the status message log from the text of a single line up to the files on disk.
 * RecordDate, StatusLine, FieldText and NodeTypeOf are called on their own, while StatusMessageLog
 * writes into a temporary folder whose files are then read back. A record's time supplies both the
 * date in the file name and the time of day in the line; the second argument of Write is the date
 * used when that time holds no real one.
 */
#include "services/eventlog/status_message_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "services/eventlog/field_text.h"

namespace tuvo::eventlog {
namespace {

std::string ReadAll(const std::filesystem::path& path) {
  // Binary, so the CR LF line ends take part in the comparisons. A file that can't be opened reads
  // as empty text.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class StatusMessageLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("tuvo-status-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string Folder() const { return folder_.string() + "/"; }

  std::filesystem::path folder_;
};

TEST(StatusRecordDate, OnlyEightDigitsOfARealDateNameTheFile) {
  // No case's time contains this date, so getting it back shows that the fallback was taken.
  const std::string today = "20261217";
  const struct {
    std::string time;
    std::string date;
  } cases[] = {
      {"20241031235959999", "20241031"},
      {"20241031", "20241031"},
      {"20240229000000000", "20240229"},  // a leap day
      {"20230229000000000", today},       // not one
      {"20241399000000000", today},
      {"20241200120000000", today},
      {"2024103", today},  // 7 characters
      {"202410311200000001234567890123", "20241031"},  // 30 characters: the date is fine
      {"../../../etc/passwd", today},
      {"2024\\1031", today},
      {"..\\..\\2024", today},
      {"", today},
      {"2024-10-31", today},
      {"00000101000000000", today},
  };
  for (const auto& c : cases) EXPECT_EQ(RecordDate(c.time, today), c.date) << c.time;
}

TEST_F(StatusMessageLogTest, WritesTheFileOfEachRecordDateAsTheGoldenFile) {
  StatusMessageLog log(Folder());
  const StatusFields records[] = {
      {"WARN", "20241031100000123", "camera", "tuvo.com.kd-109[0]/unit[1]/ch[0]", "Entrance",
       "/string/service/com/disconnect", "Camera disconnected"},
      {"ERROR", "20241031100500456", "alarm", "tuvo.com.kd-109[0]/unit[1]/in[2]", "Back door",
       "/string/service/com/notFound", ""},
      // A point that is no camera or alarm shows in the name field.
      {"EVENT", "20241031235959999", "", "Recorder law", "Recorder law", "/string/law", "\xe8\xa8\x98\xe9\x8c\xb2"},
      {"FATAL", "20241101000000000", "camera", "node", "name", "/a", "b"},  // the next day's file
  };
  // The fallback date belongs to none of these records, so a record filed under it would be
  // missing from the files compared below.
  for (const StatusFields& r : records) ASSERT_TRUE(log.Write(r, "20261217"));
  const std::filesystem::path golden = std::filesystem::path(TUVO_EVENTLOG_GOLDEN) / "StatusMessage-20241031.log";
  EXPECT_EQ(ReadAll(folder_ / "StatusMessage-20241031.log"), ReadAll(golden));
  // A new file begins with the date line and the column names. The time column holds what follows
  // the eight date digits: 20241101000000000 gives 000000000.
  EXPECT_EQ(ReadAll(folder_ / "StatusMessage-20241101.log"),
            "*date\t20241101\r\n$error\ttime\tlevel\tnodeType\tnode\tname\tmsgPath\tmessage\r\n"
            ":\t\"000000000\"\t\"FATAL\"\t\"camera\"\t\"node\"\t\"name\"\t\"/a\"\t\"b\"\r\n");
}

TEST_F(StatusMessageLogTest, BadTimesGoToTodaysFileAndNeverOutsideTheFolder) {
  StatusMessageLog log(Folder());
  for (const char* time : {"2024103", "../../x", "20241399123456789", "..\\..\\evil", ""}) {
    ASSERT_TRUE(log.Write({"ERROR", time, "", "p", "p", "/m", ""}, "20261217")) << time;
  }
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder_)) names.push_back(entry.path().filename());
  // Exactly one name: the five bad times share today's file, and no text from them reaches a file
  // name.
  EXPECT_EQ(names, std::vector<std::string>{"StatusMessage-20261217.log"});
  const std::string text = ReadAll(folder_ / "StatusMessage-20261217.log");
  EXPECT_EQ(text.find("*date\t20261217\r\n"), 0u);
  EXPECT_NE(text.find(":\t\"\"\t\"ERROR\""), std::string::npos) << "a 7-character time has no time of day";
  // Month 13 spoils the date of 20241399123456789 but not the rest, so its time of day is still
  // written.
  EXPECT_NE(text.find(":\t\"123456789\"\t\"ERROR\""), std::string::npos);
}

TEST(StatusLine, FieldsCannotForgeLinesAndLongOnesAreCut) {
  // Written raw, this would close its quotes, end the line and begin a second record.
  const std::string forged = "x\"\t\"ERROR\r\n:\t\"forged";
  const std::string line = StatusLine({"ERROR", "20241031100000000", "", forged, forged, "a\\b", "say \"hi\"\ttab"});
  // The node type is empty, so the node column stays empty too and the forged text appears once,
  // in the name column, with its quotes, tabs and line ends escaped.
  EXPECT_EQ(line,
            ":\t\"100000000\"\t\"ERROR\"\t\"\"\t\"\"\t\"x\\\"\\t\\\"ERROR\\r\\n:\\t\\\"forged\"\t\"a\\\\b\"\t"
            "\"say \\\"hi\\\"\\ttab\"\r\n");
  EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line";

  // 5 KB fields: kept up to the limit, cut on a character boundary, marked.
  const std::string big(5000, 'a');
  const std::string japanese = std::string(999, 'b') + "\xe8\xa8\x98\xe9\x8c\xb2";  // a 3-byte character at 999
  const std::string long_line = StatusLine({big, big, "camera", big, japanese, big, big});
  // Seven fields of at most the limit plus the marker, each with two quotes and a tab; the eighth
  // share leaves room for the colon and the line end.
  EXPECT_LT(long_line.size(), 8u * (kFieldLimit + kCutMarker.size() + 3));
  EXPECT_NE(long_line.find(std::string(999, 'b') + std::string(kCutMarker) + "\""), std::string::npos)
      << "the character that crosses the limit goes whole";
  EXPECT_EQ(FieldText(std::string(kFieldLimit, 'c')), std::string(kFieldLimit, 'c')) << "at the limit nothing is cut";
}

TEST_F(StatusMessageLogTest, AnUnwritableFolderFailsTheWrite) {
  StatusMessageLog log(Folder() + "missing/");
  // A missing folder is not created; the write answers false.
  EXPECT_FALSE(log.Write({"ERROR", "20241031100000000", "", "p", "p", "/m", ""}, "20261217"));
  // A link planted in place of the day's file is not followed.
  std::filesystem::create_symlink(folder_ / "elsewhere", folder_ / "StatusMessage-20241031.log");
  EXPECT_FALSE(StatusMessageLog(Folder()).Write({"ERROR", "20241031100000000", "", "p", "p", "/m", ""}, "x"));
  // Following the link would have created its target.
  EXPECT_FALSE(std::filesystem::exists(folder_ / "elsewhere"));
}

TEST(StatusNodeType, FollowsThePointType) {
  EXPECT_EQ(NodeTypeOf("LiveNodeName"), "camera");
  EXPECT_EQ(NodeTypeOf("AlarmNodeName"), "alarm");
  EXPECT_EQ(NodeTypeOf("LawName"), "");
  EXPECT_EQ(NodeTypeOf(""), "");
}

}  // namespace
}  // namespace tuvo::eventlog
