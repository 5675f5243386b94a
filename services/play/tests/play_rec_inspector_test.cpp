#include "services/play/play_rec_inspector.h"

#include <gtest/gtest.h>

#include "services/play/loader/tests/play_fixture.h"
#include "services/rec-format/ssa_time.h"

namespace tuvo::play::test {
namespace {

// The second camera's node begins with the first's whole node.
const std::string kA = "tuvo.com.kd-109[0]/unit[1]/ch[1]";
const std::string kB = "tuvo.com.kd-109[0]/unit[1]/ch[10]";

// Counts a node's records in the files of an hour (from the file named
// `first` on) with the format library's strict index reader (not the
// inspector's walk).
int64_t CountInHour(const std::string& recDir, const std::string& hourFolder, const std::string& node,
                    const std::string& first = "") {
  int64_t count = 0;
  for (const std::string& path : rec::test::SsaFiles(recDir)) {
    if (path.find("/" + hourFolder + "/") == std::string::npos) continue;
    if (std::filesystem::path(path).filename().string() < first) continue;
    const std::string bytes = ReadBytes(path);
    rec::SsaHeader header;
    std::vector<rec::SsaRecord> records;
    EXPECT_FALSE(rec::ParseSsaHeader(bytes, header));
    EXPECT_FALSE(rec::ParseSsaIndex(bytes, header, records));
    for (const auto& r : records) count += r.node == node ? 1 : 0;
  }
  return count;
}

class PlayRecInspectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsurePlaySetup();
    Clock::SetManual(true);
    recDir_ = rec::test::FreshFolder("inspector-rec");
    logDir_ = rec::test::FreshFolder("inspector-log");
  }

  std::unique_ptr<PlayRecInspectorServiceObject> Inspector(
      std::vector<InspectedCamera> cameras = {{"入口", kA, 0}, {"裏口", kB, 0}}) {
    PlayRecInspectorServiceObject::Options options;
    options.recDir = recDir_;
    options.logFolder = logDir_;
    options.ownThread = false;
    options.cameras = [cameras] { return cameras; };
    auto inspector = std::make_unique<PlayRecInspectorServiceObject>(1, options);
    EXPECT_TRUE(inspector->Start());
    return inspector;
  }
  // Camera A every 200 ms and B every 500 ms from 10:58:30 to 11:00:30.
  void RecordBothCameras() {
    std::vector<RecordedFrame> frames;
    const int64_t from = Lst("20260417105830000"), to = Lst("20260417110030000");
    for (int64_t t = from; t < to; t += 200) frames.push_back({kA, t, StoredFrame(kA, t, "a")});
    for (int64_t t = from + 50; t < to; t += 500) frames.push_back({kB, t, StoredFrame(kB, t, "b")});
    WriteWithStore(recDir_, frames);
  }
  // One step of its thread per second of clock time until `until`.
  void RunUntil(PlayRecInspectorServiceObject& inspector, int64_t until) {
    while (rec::RecNow() < until) {
      Clock::Advance(1000);
      inspector.ThreadCall(0);
    }
  }

  ClockOverride clock_;
  std::string recDir_, logDir_;
};

TEST_F(PlayRecInspectorTest, HourLinesCountEachCamerasOwnRecordsAndARestartAppends) {
  RecordBothCameras();
  const int64_t a10 = CountInHour(recDir_, "10", kA), b10 = CountInHour(recDir_, "10", kB);
  // A restart at 11:01:10 counts from the file of 11:00:10 on: the hour
  // before a stop is not written.
  const int64_t a11 = CountInHour(recDir_, "11", kA, "20260417110010000");
  const int64_t b11 = CountInHour(recDir_, "11", kB, "20260417110010000");
  ASSERT_EQ(a11, 100);
  ASSERT_EQ(a10, 450);
  ASSERT_EQ(b10, 180);

  SetRecNow(Lst("20260417105700000"));
  auto inspector = Inspector();
  RunUntil(*inspector, Lst("20260417110110000"));
  const std::string path = logDir_ + "/RecordingStatus-20260417.log";
  EXPECT_EQ(inspector->GetLogPath(), path);
  const std::string header = "*date\t20260417\r\n$cameraList\ttime\tnode\tname\tframe\r\n";
  const std::string hour10 = ":\t10\t\"" + kA + "\"\t\"入口\"\t" + std::to_string(a10) + "\r\n:\t10\t\"" + kB +
                             "\"\t\"裏口\"\t" + std::to_string(b10) + "\r\n";
  EXPECT_EQ(ReadBytes(path), header + hour10);

  // A restart within the day keeps what the file holds and appends.
  inspector->Stop();
  inspector.reset();
  auto again = Inspector();
  RunUntil(*again, Lst("20260417120110000"));
  const std::string hour11 = ":\t11\t\"" + kA + "\"\t\"入口\"\t" + std::to_string(a11) + "\r\n:\t11\t\"" + kB +
                             "\"\t\"裏口\"\t" + std::to_string(b11) + "\r\n";
  EXPECT_EQ(ReadBytes(path), header + hour10 + hour11);
}

// A camera counts every record whose node holds its node's text: a list
// naming the node without the service counts the same pictures.
TEST_F(PlayRecInspectorTest, ACameraCountsTheRecordsWhoseNodeHoldsItsNode) {
  RecordBothCameras();
  const int64_t a10 = CountInHour(recDir_, "10", kA);
  SetRecNow(Lst("20260417105700000"));
  auto inspector = Inspector({{"入口", kA, 0}, {"短い", "unit[1]/ch[1]", 0}, {"全部", "unit[1]", 0}});
  RunUntil(*inspector, Lst("20260417110110000"));
  const int64_t b10 = CountInHour(recDir_, "10", kB);
  EXPECT_EQ(ReadBytes(logDir_ + "/RecordingStatus-20260417.log"),
            "*date\t20260417\r\n$cameraList\ttime\tnode\tname\tframe\r\n"
            ":\t10\t\"" + kA + "\"\t\"入口\"\t" + std::to_string(a10) + "\r\n"
            ":\t10\t\"unit[1]/ch[1]\"\t\"短い\"\t" + std::to_string(a10) + "\r\n"
            ":\t10\t\"unit[1]\"\t\"全部\"\t" + std::to_string(a10 + b10) + "\r\n");
}

TEST_F(PlayRecInspectorTest, TheFirstFileOfANewDayClosesTheOldDayAndBeginsTheNewOne) {
  SetRecNow(Lst("20260417235800000"));
  auto inspector = Inspector();
  RunUntil(*inspector, Lst("20260418000110000"));
  EXPECT_EQ(ReadBytes(logDir_ + "/RecordingStatus-20260417.log"),
            "*date\t20260417\r\n$cameraList\ttime\tnode\tname\tframe\r\n:\t23\t\"" + kA + "\"\t\"入口\"\t0\r\n:\t23\t\"" +
                kB + "\"\t\"裏口\"\t0\r\n");
  EXPECT_EQ(inspector->GetLogPath(), logDir_ + "/RecordingStatus-20260418.log");
}

}  // namespace
}  // namespace tuvo::play::test
