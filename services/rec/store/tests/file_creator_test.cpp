/*
 * Checks how the writer turns buffered frames into files of five seconds each, from the normal
 * path to restarts, clock changes, slow disks and disk faults. Feeders hand frames to the buffer
 * of a DrivenStore, whose ticks let the writer collect a span, create its file with header and
 * index, and append the frames. The clock is manual, so a test sets the time first, then builds
 * the store, and moves time on by running it. Results are read from the files on disk, the
 * captured log and events, and the writer's status and state.
 */
#include "services/rec/store/file_creator.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "framework/base/object/program_identity.h"
#include "framework/base/time/base_time.h"
#include "platform/registry/registry.h"
#include "services/rec-format/ssa_file.h"
#include "services/rec-format/ssa_index_scan.h"
#include "services/rec/store/tests/rec_test_support.h"

namespace tuvo::rec::test {
namespace {

// The two names differ in the last channel digit, so kCam1 sorts before kCam2; the tests that
// expect records in node order rely on this.
constexpr const char* kCam1 = "tuvo.com.kd-109[0]/unit[1]/ch[1]";
constexpr const char* kCam2 = "tuvo.com.kd-109[0]/unit[1]/ch[2]";

// Gives each test a manual clock, a log capture of its own and a folder named after the test, so
// the counts and file lists start from nothing.
class FileCreatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tuvo::test::EnsureCoreSetup();
    Clock::SetManual(true);
    log_ = std::make_unique<tuvo::test::CapturedLog>();
    dir_ = FreshFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override { log_.reset(); }

  // Looks for a part of the second text, so a test can leave out the variable rest of a message.
  // CountEvents below compares the whole first text instead, because event keys are fixed.
  size_t CountFile(const std::string& text) {
    size_t n = 0;
    for (const auto& r : log_->File().Records()) n += r.secondText.find(text) != std::string::npos ? 1 : 0;
    return n;
  }
  size_t CountEvents(const std::string& key) {
    size_t n = 0;
    for (const auto& r : log_->Events().Records()) n += r.firstText == key ? 1 : 0;
    return n;
  }
  // The levels of the events of one key, in order.
  std::vector<int32_t> EventLevels(const std::string& key) {
    std::vector<int32_t> levels;
    for (const auto& r : log_->Events().Records()) {
      if (r.firstText == key) levels.push_back(r.level);
    }
    return levels;
  }
  // The stored records of a file, checked whole first.
  std::vector<SsaRecord> Records(const std::string& path, std::string* bytes = nullptr) {
    // The span start comes from the file's own name, so the check also covers whether the content
    // belongs under that name. A problem fails the test without ending it, and the caller still
    // gets the records that can be read.
    const std::string file = ReadBytes(path);
    int64_t span = 0;
    ParseTimeText(std::filesystem::path(path).stem().string(), span);
    const auto problem = CheckSsaFile(file, span);
    EXPECT_FALSE(problem.has_value()) << path << ": " << (problem ? problem->what : "");
    SsaHeader header;
    std::vector<SsaRecord> records;
    // ParseSsaHeader returns a problem or nothing, so the index is read just when the header was
    // good. Otherwise the list stays empty.
    if (!ParseSsaHeader(file, header)) ParseSsaIndex(file, header, records);
    if (bytes != nullptr) *bytes = file;
    return records;
  }
  // Gives the full path with its day and hour folders: the span 20260417100005000 lies in
  // 20260417/10 below the test's folder.
  std::string Path(const char* spanStart) { return SpanFilePath(dir_, Lst(spanStart)); }
  // "node time" of each record of a file, whose span is its name's or `span`.
  std::vector<std::string> Times(const std::string& path, const char* span = nullptr) {
    std::vector<std::string> found;
    if (span == nullptr) {
      for (const SsaRecord& r : Records(path)) found.push_back(r.node + " " + r.time);
      return found;
    }
    // With a span given, the index is read by ScanSsaIndex instead of ParseSsaHeader and
    // ParseSsaIndex. The tests take this way for the files under .pending and the other for
    // finished ones.
    const std::string file = ReadBytes(path);
    const auto problem = CheckSsaFile(file, Lst(span));
    EXPECT_FALSE(problem.has_value()) << path << ": " << (problem ? problem->what : "");
    ScanSsaIndex(file, Lst(span), [&](const SsaRecord& r, int64_t, std::string_view) { found.push_back(r.node + " " + r.time); });
    return found;
  }
  // Stops at the first tick that reaches the time, so the clock may end slightly past it. It
  // relies on each tick moving the clock on.
  static void runTo(DrivenStore& store, const char* t) {
    while (RecNow() < Lst(t)) store.Tick();
  }

  ClockOverride clock_;
  std::unique_ptr<tuvo::test::CapturedLog> log_;
  std::string dir_;
};

// A span includes its start and excludes its end: the frame at 10:00:09.999 belongs to the file
// 10:00:05, the one at exactly 10:00:10.000 to the next. The writer starts in the middle of the
// first span, at 10:00:07.3, and still writes it.
TEST_F(FileCreatorTest, WritesTheSpanAfterTheStartAndMovesAFrameAtTheSpanEndToTheNextFile) {
  SetRecNow(Lst("20260417100007300"));
  DrivenStore store(dir_);
  auto cam = store.AddFeeder(kCam1);
  store.writer.Start();
  for (const char* t : {"20260417100007500", "20260417100009999", "20260417100010000"}) {
    cam->Add(Lst(t), WireFrame(kCam1, Lst(t), t));
  }
  store.Run(6000);  // 10:00:13.3: the span 10:00:05 is complete, 10:00:10 is not
  EXPECT_EQ(SsaFiles(dir_), std::vector<std::string>{Path("20260417100005000")});
  auto records = Records(Path("20260417100005000"));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].time, "20260417100007500");
  EXPECT_EQ(records[1].time, "20260417100009999");
  // Now 10:00:18.3, past the end of the second span at 10:00:15. Its file brings no second
  // recStart event, which marks the beginning of writing and not each file.
  store.Run(5000);
  records = Records(Path("20260417100010000"));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].time, "20260417100010000");
  EXPECT_EQ(store.Status(), kDiskWriting);
  EXPECT_EQ(CountEvents("/string/service/rec/recStart"), 1u);
}

// A node that is behind (a pre-recording one holds its frames back on
// purpose) holds the span back: its file is written once, whole, when that
// node has caught up, and never changes afterwards. Meanwhile what the others
// recorded for it waits in a pending file, where a crash cannot take it.
TEST_F(FileCreatorTest, ASpanWaitsForANodeBehindAndIsWrittenOnceWhileItsPendingFileKeepsTheRest) {
  SetRecNow(Lst("20260417100001000"));
  DrivenStore store(dir_);
  auto prompt = store.AddFeeder(kCam1, 0);
  // This feeder runs 7 s behind the clock, longer than a span, so each span has to wait for it
  // well after its own end.
  auto behind = store.AddFeeder(kCam2, 7000);
  store.writer.Start();
  for (const char* t : {"20260417100006000", "20260417100011000"}) prompt->Add(Lst(t), WireFrame(kCam1, Lst(t), t));
  for (const char* t : {"20260417100007000", "20260417100012000"}) behind->Add(Lst(t), WireFrame(kCam2, Lst(t), t));
  const std::string cam1 = std::string(kCam1) + " ", cam2 = std::string(kCam2) + " ";
  const std::string pending05 = dir_ + "/.pending/20260417100005000.ssa";
  const std::string pending10 = dir_ + "/.pending/20260417100010000.ssa";
  // The node behind has delivered up to about 10:00:03.7 by now, so the pending file can hold just
  // the frame of the prompt one.
  runTo(store, "20260417100010700");  // a few ticks after the span's end
  EXPECT_TRUE(SsaFiles(dir_).empty()) << "the span waits for the node behind";
  EXPECT_EQ(Times(pending05, "20260417100005000"), std::vector<std::string>{cam1 + "20260417100006000"});
  // Seven seconds back from here is 10:00:10.5, past the end of the first span but not of the
  // second. So the first file is complete and its pending file gone, while the second span still
  // waits.
  runTo(store, "20260417100017500");  // the node behind has caught up with the first span
  EXPECT_EQ(Times(Path("20260417100005000")),
            (std::vector<std::string>{cam1 + "20260417100006000", cam2 + "20260417100007000"}));
  EXPECT_FALSE(std::filesystem::exists(pending05));
  EXPECT_EQ(Times(pending10, "20260417100010000"), std::vector<std::string>{cam1 + "20260417100011000"});
  // The inode shows whether the file was replaced by another of the same name, and the bytes show
  // whether it was changed in place; both are compared after the next span has been written.
  struct stat first {};
  ASSERT_EQ(::stat(Path("20260417100005000").c_str(), &first), 0);
  const std::string firstBytes = ReadBytes(Path("20260417100005000"));
  runTo(store, "20260417100022500");
  EXPECT_EQ(Times(Path("20260417100010000")),
            (std::vector<std::string>{cam1 + "20260417100011000", cam2 + "20260417100012000"}));
  struct stat later {};
  ASSERT_EQ(::stat(Path("20260417100005000").c_str(), &later), 0);
  EXPECT_EQ(later.st_ino, first.st_ino) << "the written file is never replaced";
  EXPECT_TRUE(ReadBytes(Path("20260417100005000")) == firstBytes) << "nor changed";
  EXPECT_EQ(SsaFiles(dir_).size(), 2u);
  // Nothing may be left over: no pending file on disk and, below, no frame in the buffer.
  EXPECT_TRUE(std::filesystem::is_empty(dir_ + "/.pending"));
  EXPECT_EQ(CountFile("file replaced"), 0u);
  EXPECT_EQ(CountFile("frames outside the span clock"), 0u);
  EXPECT_EQ(store.buffer->FrameCount(), 0u);
}

// A crash (the writer never stopped, its frames in memory gone) while a span
// waited: the next start puts the span's pending file in place; a pending
// file whose span was written meanwhile, half a pending file and foreign
// names are removed, and the written file stays as it was.
TEST_F(FileCreatorTest, AStartAfterACrashPutsThePendingFileOfASpanNeverWrittenInPlace) {
  SetRecNow(Lst("20260417100001000"));
  const std::string written = Path("20260417100000000");
  {
    DrivenStore store(dir_);
    auto prompt = store.AddFeeder(kCam1, 0);
    auto behind = store.AddFeeder(kCam2, 7000);
    store.writer.Start();
    prompt->Add(Lst("20260417100006000"), WireFrame(kCam1, Lst("20260417100006000"), "kept"));
    behind->Add(Lst("20260417100007000"), WireFrame(kCam2, Lst("20260417100007000"), "in memory only"));
    // At 10:00:11 the node behind stands at 10:00:04, so the span 10:00:05 is still waiting. Its
    // frame at 10:00:07 has not reached the pending file and is lost with the store.
    runTo(store, "20260417100011000");
    ASSERT_TRUE(std::filesystem::exists(dir_ + "/.pending/20260417100005000.ssa"));
    ASSERT_TRUE(SsaFiles(dir_).empty());
    // Four things now lie side by side for the restart: a finished file, a pending file for that
    // same span, a half-written pending file and a name outside the scheme.
    std::filesystem::create_directories(std::filesystem::path(written).parent_path());
    { std::ofstream(written) << "written before the crash"; }
    { std::ofstream(dir_ + "/.pending/20260417100000000.ssa") << "its pending file"; }
    { std::ofstream(dir_ + "/.pending/20260417100015000.ssa.part") << "half"; }
    { std::ofstream(dir_ + "/.pending/notes.txt") << "foreign"; }
  }
  DrivenStore restarted(dir_);
  restarted.AddFeeder(kCam1, 0);
  // No tick follows before the checks, so Start itself has to put the pending file in place and
  // empty the folder.
  restarted.writer.Start();
  EXPECT_EQ(Times(Path("20260417100005000")), std::vector<std::string>{std::string(kCam1) + " 20260417100006000"});
  // The text is no valid span file, so finding it unchanged shows that the writer neither merged
  // the pending file into it nor wrote it anew.
  EXPECT_EQ(ReadBytes(written), "written before the crash");
  EXPECT_TRUE(std::filesystem::is_empty(dir_ + "/.pending"));
  EXPECT_EQ(CountFile("span kept from the run before"), 1u);
}

// Compares a whole file byte for byte with one built by hand, which fixes the format itself: 4096
// bytes of header, a 60-byte index record and 20000 bytes of frame make 24156. The frames start at
// 4096 + 60 = 4156, the third value in the header.
TEST_F(FileCreatorTest, OneFrameOfTwentyThousandBytesGivesTheFileOfTheWorkedExample) {
  const char* node = "tuvo.com.kd-109[0]/unit[10]/ch[1]";  // 33 characters: a 60-byte record
  const int64_t s = Lst("20260417014025000");
  SetRecNow(s - 3000);
  DrivenStore store(dir_);
  auto cam = store.AddFeeder(node);
  store.writer.Start();
  std::string frame;
  // Each round takes the excess over 20000 off the payload and builds the frame again, because a
  // shorter payload can also shorten its length line. If a round falls short, the unsigned
  // subtraction wraps round and adds the missing bytes.
  for (size_t payload = 20000; frame.size() != 20000;) {  // the length line grows with the payload
    frame = WireFrame(node, s, std::string(payload, '\x5a'));
    payload -= frame.size() - 20000;
  }
  ASSERT_EQ(frame.size(), 20000u);
  cam->Add(s, frame);
  store.Run(12000);

  std::string expected =
      "version1.0,1,4156,20260417014025000,20260417014025000,"
      "#version,dataNum,dataStartAddress,firstDataTime,lastDataTime#";
  // The header text is padded with zero bytes to its fixed size, so the index begins at 4096
  // whatever the length of the text.
  expected.resize(4096, '\0');
  expected += "tuvo.com.kd-109[0]/unit[10]/ch[1],20260417014025000,20000,0 ";
  expected += frame;
  ASSERT_EQ(expected.size(), 24156u);
  const std::string written = ReadBytes(dir_ + "/20260417/01/20260417014025000.ssa");
  EXPECT_EQ(written.size(), 24156u);
  EXPECT_TRUE(written == expected);
}

TEST_F(FileCreatorTest, NodesFollowInNameOrderAndTheHeaderTimesSpanAllNodes) {
  SetRecNow(Lst("20260417100001000"));
  DrivenStore store(dir_);
  // The second camera is added first, so an index in the order of registration would fail the
  // test.
  auto cam2 = store.AddFeeder(kCam2);
  auto cam1 = store.AddFeeder(kCam1);
  store.writer.Start();
  cam2->Add(Lst("20260417100005100"), WireFrame(kCam2, 0, "b1"));
  cam1->Add(Lst("20260417100006000"), WireFrame(kCam1, 0, "a1"));
  cam2->Add(Lst("20260417100009900"), WireFrame(kCam2, 0, "b2"));
  cam1->Add(Lst("20260417100006000"), WireFrame(kCam1, 0, "a1-again"));  // same time: refused
  store.Run(13000);
  std::string bytes;
  const auto records = Records(Path("20260417100005000"), &bytes);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].node, kCam1);
  EXPECT_EQ(records[1].node, kCam2);
  EXPECT_EQ(records[2].time, "20260417100009900");
  // Both header times come from the second camera, 10:00:05.100 and 10:00:09.900, although its
  // records follow those of the first. The times are therefore the earliest and latest of all
  // nodes, not those of the first and last record.
  EXPECT_NE(bytes.find("20260417100005100,20260417100009900,"), std::string::npos);
  // Of two frames with the same node and time the first is kept: the second insert is refused, and
  // its content must not appear in the file.
  EXPECT_EQ(cam1->Results(), (std::vector<int32_t>{kRecOk, kRecFailed}));
  EXPECT_NE(bytes.find("a1"), std::string::npos);
  EXPECT_EQ(bytes.find("a1-again"), std::string::npos);
}

TEST_F(FileCreatorTest, FramesOlderThanTheSpanBeingWrittenAreDroppedAndFramesFarAheadAreReported) {
  SetRecNow(Lst("20260417100001000"));
  DrivenStore store(dir_);
  auto cam = store.AddFeeder(kCam1);
  store.writer.Start();
  cam->Add(Lst("20260417100006000"), WireFrame(kCam1, 0, "on time"));
  store.Run(13000);  // 10:00:14: span 10:00:05 written
  ASSERT_EQ(SsaFiles(dir_).size(), 1u);
  // These two go straight into the buffer, past the feeder. The first belongs to a span already
  // written; the second, at 10:01:14, to one a minute away.
  store.buffer->Insert(kCam1, Lst("20260417100007000"), Block(WireFrame(kCam1, 0, "late")));
  store.buffer->Insert(kCam1, RecNow() + 60000, Block(WireFrame(kCam1, 0, "a clock a minute ahead")));
  cam->Add(Lst("20260417100011000"), WireFrame(kCam1, 0, "next"));
  store.Run(6000);
  const auto files = SsaFiles(dir_);
  ASSERT_EQ(files.size(), 2u);
  for (const auto& file : files) EXPECT_EQ(ReadBytes(file).find("late"), std::string::npos);
  EXPECT_EQ(store.buffer->FrameCount(), 1u);  // the early one waits for its span
  const std::string report = "frames outside the span clock: " + std::string(kCam1);
  EXPECT_EQ(CountFile(report + " behind 0 ahead 1"), 1u);  // at once
  store.Run(60000);                                        // later counts wait a minute
  // The late frame is counted in this second report, whose ahead count is back at 0, so a report
  // covers what has come in since the one before. By now 10:01:20 is reached and the early frame
  // has left the buffer with its span.
  EXPECT_EQ(CountFile(report + " behind 1 ahead 0"), 1u);
  EXPECT_EQ(store.buffer->FrameCount(), 0u);
}

// The two frames lie one millisecond apart on either side of midnight at the turn of the year, so
// day, hour and name all have to change between them.
TEST_F(FileCreatorTest, ASpanAtTheEndOfTheDayAndTheNextOneLieInTheirOwnDayFolders) {
  SetRecNow(Lst("20261231235951000"));
  DrivenStore store(dir_);
  auto cam = store.AddFeeder(kCam1);
  store.writer.Start();
  cam->Add(Lst("20261231235959999"), WireFrame(kCam1, 0, "old year"));
  cam->Add(Lst("20270101000000000"), WireFrame(kCam1, 0, "new year"));
  store.Run(20000);
  EXPECT_EQ(SsaFiles(dir_), (std::vector<std::string>{dir_ + "/20261231/23/20261231235955000.ssa",
                                                      dir_ + "/20270101/00/20270101000000000.ssa"}));
}

TEST_F(FileCreatorTest, FoldersAndNamesAreInLocalStandardTimeUnderAZoneWithDaylightSaving) {
  // The zone belongs to the whole process, so it is put back for the tests that follow. The value
  // is copied because setenv may overwrite what getenv points to; afterwards the pointer just
  // tells whether TZ was set. The check in between is an EXPECT, so a failure still reaches the
  // restore.
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  ::setenv("TZ", "Europe/Berlin", 1);
  ReloadTimeZone();
  Clock::SetWallMs(Lst("20260715120001000"));  // 12:00 UTC in July: 14:00 on the wall, 13:00 standard
  DrivenStore store(dir_);
  auto cam = store.AddFeeder(kCam1);
  store.writer.Start();
  // Five seconds on is 13:00:06 in standard time, hence the span 13:00:05 in hour folder 13 and
  // not 14.
  cam->Add(RecNow() + 5000, WireFrame(kCam1, 0, "summer"));
  store.Run(15000);
  EXPECT_EQ(SsaFiles(dir_), std::vector<std::string>{dir_ + "/20260715/13/20260715130005000.ssa"});
  if (old)
    ::setenv("TZ", saved.c_str(), 1);
  else
    ::unsetenv("TZ");
  ReloadTimeZone();
}

TEST_F(FileCreatorTest, AClockJumpForwardDropsTheBufferAndResumesAtThePresent) {
  SetRecNow(Lst("20260417100001000"));
  DrivenStore store(dir_);
  auto cam = store.AddFeeder(kCam1, 0);
  store.writer.Start();
  cam->Add(Lst("20260417100006000"), WireFrame(kCam1, 0, "before"));
  cam->Add(Lst("20260417100011000"), WireFrame(kCam1, 0, "lost"));
  store.Run(11000);  // 10:00:12: first span written, "lost" sits in the buffer
  ASSERT_EQ(SsaFiles(dir_).size(), 1u);
  // The jump of almost ten minutes leaves the frame at 10:00:11 behind. Its span gets no file: the
  // list below goes from 10:00:05 straight to 10:10:05.
  SetRecNow(Lst("20260417101000000"));
  cam->Add(Lst("20260417101006000"), WireFrame(kCam1, 0, "after"));
  store.Run(12000);
  EXPECT_EQ(CountFile("Detect change time"), 1u);
  EXPECT_EQ(SsaFiles(dir_), (std::vector<std::string>{Path("20260417100005000"), Path("20260417101005000")}));
}

// Only a step of the wall clock against the monotonic clock beyond two
// seconds is a clock change; a smaller one (a time sync nudging the clock)
// keeps the buffered frames.
TEST_F(FileCreatorTest, AWallClockStepOfOneSecondKeepsTheBufferAndOfThreeSecondsClearsIt) {
  // Steps on both sides of the limit and in both directions. A cleared buffer shows as one log
  // line and no file, a kept one as no line and the file.
  struct Case {
    int64_t stepMs;
    bool cleared;
  } cases[] = {{1000, false}, {-1000, false}, {3000, true}, {-3000, true}};
  for (const Case& c : cases) {
    log_.reset();
    log_ = std::make_unique<tuvo::test::CapturedLog>();
    // Each step writes the same span, so each needs a folder of its own; otherwise a file from an
    // earlier case would answer the last check.
    const std::string dir = dir_ + "/step" + std::to_string(c.stepMs);
    SetRecNow(Lst("20260417100001000"));
    DrivenStore store(dir);
    auto cam = store.AddFeeder(kCam1, 0);
    store.writer.Start();
    cam->Add(Lst("20260417100006000"), WireFrame(kCam1, 0, "buffered"));
    store.Run(6000);  // 10:00:07: the frame waits in the buffer for its span to end
    ASSERT_EQ(store.buffer->FrameCount(), 1u) << c.stepMs;
    // This moves the wall clock alone, which creates the difference to the monotonic clock that
    // the writer looks for; running the store moves time on without one.
    Clock::SetWallMs(Clock::WallMs() + c.stepMs);
    store.Run(8000);
    EXPECT_EQ(CountFile("Detect change time"), c.cleared ? 1u : 0u) << c.stepMs;
    EXPECT_EQ(std::filesystem::exists(SpanFilePath(dir, Lst("20260417100005000"))), !c.cleared) << c.stepMs;
  }
}

// Within one run the later recording wins outright: the file holds the second pass and nothing of
// the first, and the loss is told through a fileWriteError event. A restart is treated
// differently, as its frames are merged with the earlier file.
TEST_F(FileCreatorTest, AClockSetBackReplacesTheRepeatedSpanWithTheLaterRecordingAndSaysSo) {
  SetRecNow(Lst("20260417100001000"));
  DrivenStore store(dir_);
  auto cam = store.AddFeeder(kCam1, 0);
  store.writer.Start();
  cam->Add(Lst("20260417100006000"), WireFrame(kCam1, 0, "first pass"));
  store.Run(11000);  // 10:00:12: the span 10:00:05 is written
  ASSERT_EQ(SsaFiles(dir_).size(), 1u);
  // Back to where the test began, so the span 10:00:05 comes round a second time with its file
  // already on disk.
  SetRecNow(Lst("20260417100001000"));
  cam->Add(Lst("20260417100006500"), WireFrame(kCam1, 0, "second pass"));
  store.Run(12000);
  EXPECT_EQ(CountFile("Detect change time"), 1u);
  EXPECT_EQ(CountEvents("/string/service/rec/fileWriteError"), 1u);
  const std::string bytes = ReadBytes(Path("20260417100005000"));
  EXPECT_EQ(bytes.find("first pass"), std::string::npos);
  EXPECT_NE(bytes.find("second pass"), std::string::npos);
}

// A stop writes the span it is in; a restart within those five seconds came
// back to that span and replaced its file, so the seconds before the stop
// were lost after all. The new run now keeps the earlier file's frames, and
// a file a crash cut short gives the frames that are whole in it.
TEST_F(FileCreatorTest, ARestartWithinTheSpanOfTheStopKeepsTheFramesTheStopWrote) {
  const std::string cam1 = std::string(kCam1) + " ", cam2 = std::string(kCam2) + " ";
  auto times = [&](const char* span) {
    std::vector<std::string> found;
    for (const SsaRecord& r : Records(Path(span))) found.push_back(r.node + " " + r.time);
    return found;
  };
  SetRecNow(Lst("20260417100006000"));
  {
    DrivenStore before(dir_);
    auto cam = before.AddFeeder(kCam1, 0);
    before.writer.Start();
    for (const char* t : {"20260417100006100", "20260417100006600"}) cam->Add(Lst(t), WireFrame(kCam1, Lst(t), t));
    before.Run(1000);
    // The argument is a point on the monotonic clock, not a duration, which is why the current
    // tick time is added.
    ASSERT_EQ(before.writer.Flush(Clock::TickMs() + 3000), kRecOk);
    before.writer.Stop();
  }
  ASSERT_EQ(times("20260417100005000"), (std::vector<std::string>{cam1 + "20260417100006100",
                                                                   cam1 + "20260417100006600"}));
  DrivenStore after(dir_);
  auto cam = after.AddFeeder(kCam1, 0);
  auto other = after.AddFeeder(kCam2, 0);
  after.writer.Start();
  // The clock stands at 10:00:07, still inside the span that the first run wrote, so these frames
  // belong in a file that already exists.
  cam->Add(Lst("20260417100008000"), WireFrame(kCam1, Lst("20260417100008000"), "after"));
  other->Add(Lst("20260417100008500"), WireFrame(kCam2, Lst("20260417100008500"), "after"));
  after.Run(6000);
  EXPECT_EQ(times("20260417100005000"),
            (std::vector<std::string>{cam1 + "20260417100006100", cam1 + "20260417100006600",
                                      cam1 + "20260417100008000", cam2 + "20260417100008500"}));
  // Merging is not reported as a replacement, and the temporary file it uses must be gone
  // afterwards.
  EXPECT_EQ(CountFile("file replaced"), 0u);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/.merge.ssa.part"));

  // Cut inside its last frame by a crash, then started again: the whole
  // frames stay.
  const std::string path = Path("20260417100005000");
  // Records are in node order, so the last frame in the file is the one of the second camera at
  // 10:00:08.5. Cutting three bytes damages that frame alone; it is missing from the final list,
  // while the three of the first camera stay.
  const std::string whole = ReadBytes(path);
  {
    std::ofstream cut(path, std::ios::binary | std::ios::trunc);
    cut << whole.substr(0, whole.size() - 3);
  }
  // Set back into the same span, so that the third run has to take up the shortened file.
  SetRecNow(Lst("20260417100008700"));
  DrivenStore third(dir_);
  auto again = third.AddFeeder(kCam1, 0);
  third.writer.Start();
  again->Add(Lst("20260417100009000"), WireFrame(kCam1, Lst("20260417100009000"), "third"));
  third.Run(6000);
  EXPECT_EQ(times("20260417100005000"),
            (std::vector<std::string>{cam1 + "20260417100006100", cam1 + "20260417100006600",
                                      cam1 + "20260417100008000", cam1 + "20260417100009000"}));
}

// Being slow is no reason to lose spans while the backlog is small. The 24 frames lie 2.5 s apart,
// two to a span, and so must give 12 files. The time spent in the writes must not be taken for a
// clock change either.
TEST_F(FileCreatorTest, ALaggingWriterKeepsWritingEverySpanAndReportsItsBacklog) {
  SetRecNow(Lst("20260417100001000"));
  // Each write takes six seconds of clock time: far slower than the spans come.
  FileCreatorWin::Seams slowDisk;
  slowDisk.beforeWrite = [](int64_t) { Clock::Advance(6000); };
  DrivenStore store(dir_, slowDisk);
  auto cam = store.AddFeeder(kCam1);
  store.writer.Start();
  for (int i = 0; i < 24; ++i) {
    const int64_t t = Lst("20260417100005000") + i * 2500;
    cam->Add(t, WireFrame(kCam1, t, "frame " + std::to_string(i)));
  }
  // The limit on the ticks turns a writer that gets stuck into a failed test instead of an endless
  // loop.
  for (int i = 0; i < 2000 && SsaFiles(dir_).size() < 12; ++i) store.Tick();
  EXPECT_EQ(SsaFiles(dir_).size(), 12u);
  EXPECT_EQ(CountFile("Detect change time"), 0u);
  EXPECT_GE(CountFile("writer behind"), 1u);
}

TEST_F(FileCreatorTest, SpansAlreadyCompleteFollowEachOtherWithoutWaitingForTheIdleTick) {
  SetRecNow(Lst("20260417100001000"));
  DrivenStore store(dir_);
  auto cam = store.AddFeeder(kCam1, 0);
  store.writer.Start();
  const int64_t from = Lst("20260417100005000");
  for (int i = 0; i < 6; ++i) cam->Add(from + i * kSpanMs, WireFrame(kCam1, 0, "span " + std::to_string(i)));
  // The buffer fills for 40 s while the writer is held up; then it catches up.
  for (int i = 0; i < 400; ++i) {
    Clock::Advance(100);
    // The buffer is driven without the writer, so frames pile up to 10:00:41. The last of the six
    // spans ends at 10:00:35, so all are complete when the writer gets its first tick.
    store.buffer->ThreadCall(0);
  }
  int ticks = 0;
  while (SsaFiles(dir_).size() < 6 && ticks < 200) {
    store.Tick();
    ++ticks;
  }
  // One idle tick, then collect, create and append for each span: 6 × 3 ticks.
  EXPECT_LE(ticks, 10 + 6 * 3);
  EXPECT_EQ(SsaFiles(dir_).size(), 6u);
}

// The counterpart of the lagging writer above: once the disk stays too slow, spans are given up so
// that memory stays bounded. At 80 s a span, a run of about 624 s has time for seven or eight
// files out of 120, well within the loose limits checked.
TEST_F(FileCreatorTest, ADiskThatStaysTooSlowMakesTheWriterSkipSpansInsteadOfFillingMemory) {
  SetRecNow(Lst("20260417100001000"));
  FileCreatorWin::Seams slowDisk;
  slowDisk.beforeWrite = [](int64_t) { Clock::Advance(40000); };  // two writes a span: 80 s for 5 s
  DrivenStore store(dir_, slowDisk);
  auto cam = store.AddFeeder(kCam1);
  store.writer.Start();
  const int64_t from = Lst("20260417100005000");
  // One frame per span over ten minutes, so the number of frames in the buffer is also the number
  // of spans waiting.
  for (int i = 0; i < 120; ++i)
    cam->Add(from + i * kSpanMs, WireFrame(kCam1, 0, "span " + std::to_string(i)));
  while (RecNow() < from + 120 * kSpanMs + 20000) store.Tick();
  const size_t written = SsaFiles(dir_).size();
  EXPECT_GT(written, 3u);
  EXPECT_LT(written, 60u);
  EXPECT_GE(CountFile("spans skipped"), 1u);
  EXPECT_EQ(CountFile("Detect change time"), 0u);
  // One frame a span: at most the backlog limit plus what arrives while one span is written.
  EXPECT_LE(store.buffer->FrameCount(),
            static_cast<size_t>((FileCreatorWin::kMaxBacklogMs + 80000) / kSpanMs + 2));
}

TEST_F(FileCreatorTest, ThirtyMillionBytesAreCreatedInOneTickAndAppendedInPiecesOfTheSetting) {
  // What is waiting goes out in one tick by default; the setting bounds a
  // tick's piece (4 MiB: seven full pieces and the rest).
  struct Case {
    int32_t mib;  // 0: not set
    int appendTicks;
  };
  // For about 30,000,000 bytes, 4 MiB a tick gives seven full pieces of 4,194,304 and a rest, so 8
  // ticks; 16 MiB gives 2. 29 MiB is 30,408,704 bytes, just enough for a single tick.
  for (const Case& c : {Case{0, 1}, Case{4, 8}, Case{16, 2}, Case{29, 1}}) {
    SCOPED_TRACE(c.mib);
    if (c.mib != 0) {
      ASSERT_TRUE(platform::SetDword(ProgramSettingsKey(), "writeMiBPerTick", c.mib).ok());
    }
    // Each case starts with an empty folder, because the first file found below has to be its own.
    std::filesystem::remove_all(dir_);
    SetRecNow(Lst("20260417100001000"));
    DrivenStore store(dir_);
    // Deleted right after the store is built: the value has to be read by then, and the next case
    // must not inherit it.
    platform::DeleteValue(ProgramSettingsKey(), "writeMiBPerTick");
    auto cam = store.AddFeeder(kCam1);
    store.writer.Start();
    for (int i = 0; i < 30; ++i) {
      const int64_t t = Lst("20260417100005000") + i * 100;
      // An empty frame gives the size of everything but the payload, so that each frame comes to
      // about a million bytes.
      std::string frame = WireFrame(kCam1, t, "");
      cam->Add(t, WireFrame(kCam1, t, std::string(1000000 - frame.size(), static_cast<char>('a' + i % 26))));
    }
    int appendTicks = 0;
    // Stops at the tick in which the file appears. Header and index are written then but no frame
    // yet, so the size must equal dataStart.
    for (int i = 0; i < 200 && SsaFiles(dir_).empty(); ++i) store.Tick();
    ASSERT_EQ(store.State(), kWriterAppend);  // created: header and index are on disk
    SsaHeader header;
    ASSERT_FALSE(ParseSsaHeader(ReadBytes(SsaFiles(dir_)[0]), header).has_value());
    EXPECT_EQ(header.dataNum, 30);
    EXPECT_EQ(std::filesystem::file_size(SsaFiles(dir_)[0]), static_cast<uint64_t>(header.dataStart));
    while (store.State() == kWriterAppend && appendTicks < 20) {
      store.Tick();
      ++appendTicks;
    }
    EXPECT_EQ(appendTicks, c.appendTicks);
    const std::vector<SsaRecord> records = Records(SsaFiles(dir_)[0]);
    ASSERT_EQ(records.size(), 30u);
    // Every frame's bytes where its record says (pieces end inside frames).
    const std::string bytes = ReadBytes(SsaFiles(dir_)[0]);
    // Each frame is filled with its own letter, starting again at a after 26. The last byte at the
    // recorded offset and size therefore shows a frame that was shifted or cut where one piece
    // ends and the next begins.
    for (int i = 0; i < 30; ++i) {
      EXPECT_EQ(bytes[static_cast<size_t>(header.dataStart + records[i].offset + records[i].size - 1)],
                static_cast<char>('a' + i % 26))
          << i;
    }
  }
}

TEST_F(FileCreatorTest, StopWhileAppendingCompletesTheFile) {
  SetRecNow(Lst("20260417100001000"));
  DrivenStore store(dir_);
  auto cam = store.AddFeeder(kCam1);
  store.writer.Start();
  for (int i = 0; i < 10; ++i) {
    const int64_t t = Lst("20260417100005000") + i * 100;
    cam->Add(t, WireFrame(kCam1, t, std::string(1000000, 'x')));
  }
  // Ends as soon as the file is created and before any frame is appended, so Stop has all ten
  // million bytes still to write.
  for (int i = 0; i < 200 && store.State() != kWriterAppend; ++i) store.Tick();
  ASSERT_EQ(store.State(), kWriterAppend);
  store.writer.Stop();
  EXPECT_EQ(Records(Path("20260417100005000")).size(), 10u);
  EXPECT_EQ(store.State(), kWriterIdle);
}

TEST_F(FileCreatorTest, AFailingCloseRemovesTheFileAndIsReportedNotCountedAsWritten) {
  SetRecNow(Lst("20260417100001000"));
  int closes = 0;
  FileCreatorWin::Seams disk;
  // A write error may come to light as late as the close, so a file counts as written once its
  // close has succeeded. The descriptor is really closed here; for the first file the result alone
  // is made to fail.
  disk.closeFile = [&closes](int fd) {
    ::close(fd);
    if (++closes > 1) return 0;
    errno = EIO;  // the first file's data never reached the disk
    return -1;
  };
  DrivenStore store(dir_, disk);
  auto cam = store.AddFeeder(kCam1);
  store.writer.Start();
  cam->Add(Lst("20260417100006000"), WireFrame(kCam1, 0, "lost at the close"));
  cam->Add(Lst("20260417100011000"), WireFrame(kCam1, 0, "next span"));
  store.Run(13000);  // 10:00:14: the span 10:00:05 created, appended, closed
  ASSERT_EQ(closes, 1);
  EXPECT_FALSE(std::filesystem::exists(Path("20260417100005000")));
  EXPECT_FALSE(store.inUse->IsProtected(Path("20260417100005000"))) << "not among the completed files";
  EXPECT_EQ(store.Status(), kDiskWriteError);
  EXPECT_EQ(CountEvents("/string/service/rec/fileWriteError"), 1u);
  EXPECT_EQ(CountFile("close failed, file removed"), 1u);
  // A failed file does not stop the writer: the next span is written and brings the status back
  // from error to writing.
  store.Run(5000);
  EXPECT_EQ(SsaFiles(dir_), std::vector<std::string>{Path("20260417100010000")});
  EXPECT_EQ(store.Status(), kDiskWriting);
}

TEST_F(FileCreatorTest, FreeSpaceAtTheThresholdStopsWritingWithOneEventPerNotifyInterval) {
  SetRecNow(Lst("20260417100001000"));
  // Exactly at the threshold counts as full, and a single byte more lets writing resume. The
  // variable is captured by reference, so the test can change the answer while the store runs.
  uint64_t free = uint64_t{1} << 30;  // exactly the 1 GiB threshold
  FileCreatorWin::Seams disk;
  disk.freeBytes = [&free](const std::string&) { return std::optional<uint64_t>(free); };
  DrivenStore store(dir_, disk);
  auto cam = store.AddFeeder(kCam1);
  store.writer.Start();
  for (int i = 0; i < 200; ++i) cam->Add(Lst("20260417100005000") + i * 1000, WireFrame(kCam1, 0, "f"));
  store.Run(30000);
  EXPECT_EQ(store.Status(), kDiskFull);
  EXPECT_TRUE(SsaFiles(dir_).empty());
  EXPECT_EQ(CountEvents("/string/service/rec/recStopByDiskFreeSpace"), 1u);
  // After 70 s in all a second event is due. Both have the info level.
  store.Run(40000);  // past the one-minute notify interval
  // A notice: the error subscribers are not told of it.
  EXPECT_EQ(EventLevels("/string/service/rec/recStopByDiskFreeSpace"), (std::vector<int32_t>{kLogInfo, kLogInfo}));
  free += 1;
  store.Run(10000);
  EXPECT_EQ(store.Status(), kDiskWriting);
  EXPECT_FALSE(SsaFiles(dir_).empty());
  // Nothing was written before the space came back, so this is the first and only start of
  // writing.
  EXPECT_EQ(CountEvents("/string/service/rec/recStart"), 1u);
}

// With this setting the writer stops for free space just as without it, with the same status and
// no files; only the event is left out.
TEST_F(FileCreatorTest, AMulticastViewerStopsWritingForFreeSpaceWithoutTheEvent) {
  ASSERT_TRUE(platform::SetDword(ProgramSettingsKey(), "MULTICAST_VIEWER", 1).ok());
  SetRecNow(Lst("20260417100001000"));
  FileCreatorWin::Seams disk;
  disk.freeBytes = [](const std::string&) { return std::optional<uint64_t>(uint64_t{1} << 30); };
  DrivenStore store(dir_, disk);
  auto cam = store.AddFeeder(kCam1);
  store.writer.Start();
  for (int i = 0; i < 20; ++i) cam->Add(Lst("20260417100005000") + i * 1000, WireFrame(kCam1, 0, "f"));
  store.Run(30000);
  // Removed before the checks, so that the setting does not reach the tests that follow.
  platform::DeleteValue(ProgramSettingsKey(), "MULTICAST_VIEWER");
  EXPECT_EQ(store.Status(), kDiskFull);
  EXPECT_EQ(CountEvents("/string/service/rec/recStopByDiskFreeSpace"), 0u);
  EXPECT_TRUE(SsaFiles(dir_).empty());
}

// Three faults and how each is told: without a folder or without an answer about the volume the
// status is kDiskNone, while a folder that cannot be created counts as a write error with its own
// event.
TEST_F(FileCreatorTest, DiskFaultsGiveTheirEventsAndNoFiles) {
  struct Case {
    const char* name;
    std::string recDir;
    bool queryFails;
    const char* key;
    int32_t status;
  } cases[] = {
      {"no folder", "", false, "/string/service/rec/recStopByDiskFalt", kDiskNone},
      {"volume unreadable", "x", true, "/string/service/rec/recStopByDiskFalt", kDiskNone},
      {"folder not creatable", "file/below", false, "/string/service/rec/fileWriteError", kDiskWriteError},
  };
  // A regular file in the place of a parent folder makes it impossible to create file/below.
  std::ofstream(dir_ + "/file") << "a regular file";
  for (const Case& c : cases) {
    log_.reset();  // one capture at a time: each puts back the writers it found
    log_ = std::make_unique<tuvo::test::CapturedLog>();
    SetRecNow(Lst("20260417100001000"));
    FileCreatorWin::Seams disk;
    if (c.queryFails) disk.freeBytes = [](const std::string&) { return std::optional<uint64_t>(); };
    DrivenStore store(dir_, disk);
    // The empty folder is passed on as it is; with the prefix it would become a path that exists.
    store.writer.SetRecDir(c.recDir.empty() ? "" : dir_ + "/" + c.recDir);
    auto cam = store.AddFeeder(kCam1);
    store.writer.Start();
    for (int i = 0; i < 20; ++i) cam->Add(Lst("20260417100005000") + i * 1000, WireFrame(kCam1, 0, "f"));
    store.Run(65000);  // a fault present from the start is told one notify interval after construction
    EXPECT_EQ(store.Status(), c.status) << c.name;
    EXPECT_GE(CountEvents(c.key), 1u) << c.name;
    EXPECT_LE(CountEvents(c.key), 2u) << c.name;  // repeated at most once per minute
    EXPECT_TRUE(SsaFiles(dir_).empty()) << c.name;
  }
}

}  // namespace
}  // namespace tuvo::rec::test
