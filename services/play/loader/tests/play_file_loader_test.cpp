/*
 * Runs the file loader against recordings on disk and checks which frames it holds, which time it
 * reports as loaded and when it reads a file again. Recordings come from the store's own writer,
 * or are put together by hand where a damaged or rewritten file is needed. A test brings frames in
 * with Seek, or with SetPlayAt followed by ThreadCall, and then looks at the result through Held
 * and Loaded. ThreadCall is called by the tests themselves and the clock is manual, so time passes
 * only where a test advances it. Holding a frame and counting its span as loaded are separate
 * results: a cut file gives its whole frames but stays not loaded.
 */
#include "services/play/loader/play_file_loader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "framework/testing/framework_fixture.h"
#include "services/play/loader/play_frame_message.h"
#include "services/play/loader/tests/play_fixture.h"
#include "services/rec-format/ssa_time.h"

namespace tuvo::play::test {
namespace {

const std::string kCam1 = "tuvo.com.kd-109[0]/unit[1]/ch[1]";
const std::string kCam2 = "tuvo.com.kd-109[0]/unit[1]/ch[2]";

// The size comes from the block, so a payload is compared in full whatever bytes it holds.
std::string Text(BaseMemoryBlock block) {
  return std::string(reinterpret_cast<const char*>(block.GetData()), static_cast<size_t>(block.GetDataSize()));
}

std::string Param(TuvoMessage& message, const char* path) {
  bool ok = true;
  const char* text = message.GetValues().GetStringPtr(PathText(path), ok);
  return ok && text != nullptr ? text : "<none>";
}

class PlayFileLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsurePlaySetup();
    Clock::SetManual(true);
    recDir_ = rec::test::FreshFolder("loader-rec");
  }

  // Two cameras at 5 pictures a second over 10 s from `start`, written by the store.
  std::vector<RecordedFrame> Record(int64_t start) {
    // Gives 50 frames for each camera, spread over two files of 5 s. The second camera runs 37 ms
    // later, so the two never share a time and a frame given for the wrong node shows. The list
    // holds all of the first camera before the second: frames[7] is the first camera at start +
    // 1400.
    std::vector<RecordedFrame> frames;
    for (const std::string& node : {kCam1, kCam2}) {
      for (int64_t t = start + (node == kCam2 ? 37 : 0); t < start + 10000; t += 200)
        frames.push_back({node, t, StoredFrame(node, t, Payload(node, t))});
    }
    WriteWithStore(recDir_, frames);
    return frames;
  }

  // Every frame the loader holds, as node and time.
  std::set<std::pair<std::string, int64_t>> Held(PlayFileLoader& loader, int64_t from, int64_t to) {
    std::set<std::pair<std::string, int64_t>> held;
    for (const std::string& node : {kCam1, kCam2}) {
      int64_t t = from;
      int64_t found = 0;
      // Each hit moves the search to 1 ms after the found time, so the loop walks through all
      // frames of the node and ends at the first result other than kPlayOk. The window includes
      // `to`.
      while (t <= to && loader.GetFirst(node, t, to, true, found) == kPlayOk) {
        held.emplace(node, found);
        t = found + 1;
      }
    }
    return held;
  }

  bool Loaded(PlayFileLoader& loader, int64_t time) {
    int64_t start = 0, end = 0;
    loader.GetBufferedSpan(start, end);
    // The loaded span is half-open: its end is the first time not loaded.
    return start <= time && time < end;
  }

  ClockOverride clock_;
  std::string recDir_;
};

TEST_F(PlayFileLoaderTest, SeekLoadsTheFileOfTheTimeAndThePreloadAndGivesTheRecordedMessages) {
  const int64_t start = Lst("20260417080905000");
  const std::vector<RecordedFrame> frames = Record(start);
  PlayFileLoader loader(false);
  loader.SetDataDir(recDir_);
  // 08:09:09.999 lies in the span of 08:09:05; the preload 5 s ahead brings 08:09:10.
  loader.Seek(Lst("20260417080909999"), true, 5000);
  EXPECT_TRUE(Loaded(loader, start));
  EXPECT_TRUE(Loaded(loader, start + 9999));
  std::set<std::pair<std::string, int64_t>> expected;
  for (const auto& f : frames) expected.emplace(f.node, f.time);
  EXPECT_EQ(Held(loader, start, start + 10000), expected);

  const RecordedFrame& probe = frames[7];
  TuvoMessage message;
  ASSERT_EQ(loader.GetData(probe.node, probe.time, message), kPlayOk);
  EXPECT_EQ(Text(message.GetData()), Payload(probe.node, probe.time));
  EXPECT_EQ(Param(message, "/command"), "DATA");
  EXPECT_EQ(Param(message, "/interface"), "stream.video.jpeg");
  EXPECT_EQ(Param(message, "/param/time"), rec::TimeText(probe.time));
  EXPECT_EQ(Param(message, "/param/camera"), "cam");
  // GetData wants the exact time of a frame; 1 ms beside it fails instead of giving the nearest
  // one.
  EXPECT_EQ(loader.GetData(probe.node, probe.time + 1, message), kPlayFailed);

  // Preload 0 or beyond 5 s: only the file of the time.
  for (int64_t preload : {int64_t{0}, int64_t{5001}}) {
    PlayFileLoader only(false);
    only.SetDataDir(recDir_);
    only.Seek(start + 1000, true, preload);
    EXPECT_TRUE(Loaded(only, start + 1000)) << preload;
    // The file of start + 1000 covers start to start + 4999, so start + 5000 is the first time
    // that only a preload could bring in.
    EXPECT_FALSE(Loaded(only, start + 5000)) << preload;
  }
}

TEST_F(PlayFileLoaderTest, BothStoredHeaderFormsDecodeAndTheHeaderIsLookedForOnlyInTheFirst2048Bytes) {
  const int64_t t = Lst("20260417080905000");
  for (bool crlf : {false, true}) {
    TuvoMessage message;
    ASSERT_TRUE(MakeMessage(std::make_shared<const std::string>(StoredFrame(kCam1, t, "jpeg", crlf)), message));
    EXPECT_EQ(Param(message, "/param/time"), rec::TimeText(t)) << crlf;
    EXPECT_EQ(Text(message.GetData()), "jpeg") << crlf;
  }
  TuvoMessage message;
  // The filler puts the first line feed, and the length after it, more than 2100 bytes into the
  // text, beyond the part that is searched.
  const std::string longHeader = "SSP/1.0 DATA stream.video.jpeg x=" + std::string(2100, 'x') + "\n length=4\n";
  EXPECT_FALSE(MakeMessage(std::make_shared<const std::string>(longHeader + "jpeg"), message));
  EXPECT_FALSE(MakeMessage(std::make_shared<const std::string>("SSP/1.0 DATA s\n length=0\n"), message))
      << "no payload";
}

TEST_F(PlayFileLoaderTest, AFileCutAnywhereGivesItsWholeFramesAndIsReadAgainOnceComplete) {
  const int64_t start = Lst("20260417080905000");
  Record(start);
  const std::string path = rec::SpanFilePath(recDir_, start);
  const std::string whole = ReadBytes(path);
  rec::SsaHeader header;
  std::vector<rec::SsaRecord> records;
  ASSERT_FALSE(rec::ParseSsaHeader(whole, header));
  ASSERT_FALSE(rec::ParseSsaIndex(whole, header, records));
  // Cuts at every boundary of the layout and one byte either side of it.
  std::set<size_t> cuts = {0, 1, 100, static_cast<size_t>(rec::kSsaHeaderSize)};
  // For each record the cuts fall at the end of its index text, at the start of its frame and at
  // the end of its frame. The end of one frame is often the start of the next, and the set drops
  // such repeats.
  for (const auto& r : records) {
    for (int64_t at : {r.end, header.dataStart + r.offset, header.dataStart + r.offset + r.size}) {
      for (int64_t d : {-1, 0, 1}) cuts.insert(static_cast<size_t>(at + d));
    }
  }
  for (size_t cut : cuts) {
    // A cut at or past the full length would leave the file whole, which is not what this loop
    // tests.
    if (cut >= whole.size()) continue;
    WriteBytes(path, whole.substr(0, cut));
    PlayFileLoader loader(false);
    loader.SetDataDir(recDir_);
    // Seek takes both cameras without any node being added, as the first test shows. The nodes are
    // added for the later thread passes, which keep only the added ones.
    loader.AddNode(kCam1);
    loader.AddNode(kCam2);
    loader.Seek(start, true, 0);
    std::set<std::pair<std::string, int64_t>> expected;
    for (const auto& r : records) {
      int64_t t = 0;
      rec::ParseTimeText(r.time, t);
      // A frame can be expected only when the whole index is there and the frame's last byte lies
      // before the cut. For a frame of 200 bytes at offset 0, a cut at dataStart + 200 gives it
      // and a cut at dataStart + 199 does not.
      if (static_cast<int64_t>(cut) >= header.dataStart && header.dataStart + r.offset + r.size <= static_cast<int64_t>(cut))
        expected.emplace(r.node, t);
    }
    EXPECT_EQ(Held(loader, start, start + 4999), expected) << "cut at " << cut;
    EXPECT_FALSE(Loaded(loader, start)) << "cut at " << cut;
    // Unchanged, the file is not read again; grown to its end, the thread reads it whole.
    loader.SetPlayAt(start - 4000, true, 0);
    loader.ThreadCall(0);
    EXPECT_FALSE(Loaded(loader, start)) << "cut at " << cut;
    WriteBytes(path, whole);
    loader.ThreadCall(0);
    EXPECT_TRUE(Loaded(loader, start)) << "cut at " << cut;
    // Both cameras have 25 frames in the first 5 s: 0 to 4800 ms and 37 to 4837 ms.
    EXPECT_EQ(Held(loader, start, start + 4999).size(), 50u) << "cut at " << cut;
  }
}

TEST_F(PlayFileLoaderTest, BadRecordsAreSkippedAndTheRestIsKept) {
  const int64_t s = Lst("20260417080905000");
  // Ten minutes after the span, so that nearness to the present has no part in whether the file
  // counts as loaded.
  SetRecNow(s + 600000);
  const std::string path = rec::SpanFilePath(recDir_, s);
  auto good = [&](int64_t d) { return RecordedFrame{kCam1, s + d, StoredFrame(kCam1, s + d, Payload(kCam1, s + d))}; };
  // The frames differ only in the digits of their time, so they are equally long. The second one
  // therefore starts at offset `size`, which is why the cases below can use n both as a size and
  // as the offset of that frame.
  const int64_t size = static_cast<int64_t>(good(0).bytes.size());
  // The three frames with the first (or second) index record written as given.
  auto with = [&](int which, std::string record) {
    // Only the index text changes. The frame bytes stay in place, so the offsets of the other two
    // records remain right.
    std::vector<RecordedFrame> frames = {good(0), good(100), good(200)};
    frames[static_cast<size_t>(which)].record = std::move(record);
    return SsaBytes(frames);
  };
  auto record = [](const std::string& node, const std::string& time, const std::string& size, const std::string& at) {
    return node + "," + time + "," + size + "," + at + " ";
  };
  auto header = [&](const std::string& from, const std::string& to) {
    // The edit is made before the header is padded to its fixed size, so a longer number does not
    // move the index or the frames. Replacing ",3,4" turns a data start of, say, 4300 into
    // 9994300.
    return SsaBytes({good(0), good(100), good(200)}, [=](std::string text) {
      const size_t at = text.find(from);
      return at == std::string::npos ? text : text.replace(at, from.size(), to);
    });
  };
  const std::string t0 = rec::TimeText(s), t1 = rec::TimeText(s + 100);
  const std::string n = std::to_string(size);
  // `kept` lists the offsets of the frames that must survive, `loaded` whether the span counts as
  // read. A record with unusable fields is skipped and the span still counts as loaded. When the
  // file seems to lack something, such as an offset past its end or more records than the index
  // holds, the good frames are kept but the span stays not loaded.
  struct Case {
    const char* what;
    std::string bytes;
    std::set<int64_t> kept;
    bool loaded;
    const char* error = nullptr;  // the ERROR record's first text, if any
  } cases[] = {
      {"whole", SsaBytes({good(0), good(100), good(200)}), {0, 100, 200}, true},
      {"empty, just made", "", {}, false, "illegal sequence"},
      {"dataNum 0", header("version1.0,3,", "version1.0,0,"), {}, false},
      {"dataNum huge", header("version1.0,3,", "version1.0,999999999999,"), {0, 100, 200}, false},
      {"dataStartAddress past the end", header(",3,4", ",3,9994"), {}, false},
      {"size 0", with(0, record(kCam1, t0, "0", "0")), {100, 200}, true, "invalid Data size "},
      {"size not a number", with(0, record(kCam1, t0, "x", "0")), {100, 200}, true},
      {"offset past the end", with(1, record(kCam1, t1, n, "99999999")), {0, 200}, false},
      {"offset into another frame's middle", with(1, record(kCam1, t1, n, "7")), {0, 200}, true},
      {"time outside the span", with(1, record(kCam1, rec::TimeText(s + 100000), n, n)), {0, 200}, true},
      {"time not a time", with(1, record(kCam1, "2026041708090510X", n, n)), {0, 200}, true},
      {"600-character node", with(0, record(std::string(600, 'n'), t0, n, "0")), {100, 200}, true},
      {"600-character size", with(0, record(kCam1, t0, std::string(600, '9'), "0")), {100, 200}, true},
      {"600-character time", with(1, record(kCam1, std::string(600, '2'), n, n)), {0, 200}, true},
      {"a record without its fields", with(1, "justone "), {0, 200}, true},
      {"no header at all", std::string(5000, 'x'), {}, false},
  };
  for (const Case& c : cases) {
    WriteBytes(path, c.bytes);
    tuvo::test::CapturedLog log;
    PlayFileLoader loader(false);
    loader.SetDataDir(recDir_);
    loader.Seek(s, true, 0);
    std::set<int64_t> kept;
    for (const auto& [node, t] : Held(loader, s, s + 4999)) kept.insert(t - s);
    EXPECT_EQ(kept, c.kept) << c.what;
    EXPECT_EQ(Loaded(loader, s), c.loaded) << c.what;
    std::vector<std::string> errors;
    for (const auto& r : log.File().Records()) {
      if (r.level == kLogError) errors.push_back(r.firstText);
    }
    // Compares the whole list, so a second error, or an error in a case that names none, fails
    // too.
    EXPECT_EQ(errors, c.error ? std::vector<std::string>{c.error} : std::vector<std::string>{}) << c.what;
  }
}

TEST_F(PlayFileLoaderTest, AMissingSpanNearThePresentIsLookedForAgainAndAnOldOneCountsAsEmpty) {
  const int64_t now = Lst("20260417120000000");
  SetRecNow(now);
  PlayFileLoader loader(false);
  loader.SetDataDir(recDir_);
  // Both spans have no file. Two minutes back the gap is taken as final, while 20 s back it stays
  // open.
  const int64_t old = now - 120000, recent = now - 20000;
  loader.Seek(old, true, 0);
  EXPECT_TRUE(Loaded(loader, old)) << "nothing was recorded then";
  loader.Seek(recent, true, 0);
  EXPECT_FALSE(Loaded(loader, recent)) << "the recorder may still write it";
  // The recorder writes it late; the thread finds it.
  WriteBytes(rec::SpanFilePath(recDir_, rec::SpanStartOf(recent)),
             SsaBytes({{kCam1, recent, StoredFrame(kCam1, recent, "late")}}));
  loader.AddNode(kCam1);
  // Puts the play time exactly the look-ahead before the span, so the span lies at the edge of
  // what the thread reads. Speed 0 keeps it there.
  loader.SetPlayAt(recent - PlayFileLoader::kLookAheadMs, true, 0);
  loader.ThreadCall(0);
  EXPECT_TRUE(Loaded(loader, recent));
  int64_t t = 0;
  EXPECT_EQ(loader.GetFirst(kCam1, recent, recent, true, t), kPlayOk);
}

// A span's file can be written again soon after it was read whole: the
// recorder keeps what its stop wrote when it restarts within the span, and
// writes the span with it again. The new file replaces the old one whole.
// What it gained used to stay unseen by a playback that had read the span.
TEST_F(PlayFileLoaderTest, ARecentSpanWrittenAgainIsReadAgainAndAnOldOneIsNotLookedAt) {
  const int64_t now = Lst("20260417120000000");
  SetRecNow(now);
  struct Case {
    const char* what;
    int64_t span;
    size_t heldAfter;
  };
  // The recent span ends with two frames, "before" and "merged". The old one keeps the single
  // frame it was read with, although its file has gained the same second frame.
  for (const Case& c : {Case{"recent", rec::SpanStartOf(now - 20000), 2}, Case{"old", rec::SpanStartOf(now - 120000), 1}}) {
    SCOPED_TRACE(c.what);
    const std::string path = rec::SpanFilePath(recDir_, c.span);
    WriteBytes(path, SsaBytes({{kCam1, c.span + 100, StoredFrame(kCam1, c.span + 100, "before")}}));
    PlayFileLoader loader(false);
    loader.SetDataDir(recDir_);
    loader.AddNode(kCam1);
    loader.AddNode(kCam2);
    loader.Seek(c.span, true, 0);
    ASSERT_TRUE(Loaded(loader, c.span));
    ASSERT_EQ(Held(loader, c.span, c.span + 4999).size(), 1u);
    // Written beside and renamed over it, as the recorder does.
    WriteBytes(path + ".part", SsaBytes({{kCam1, c.span + 100, StoredFrame(kCam1, c.span + 100, "before")},
                                         {kCam2, c.span + 3000, StoredFrame(kCam2, c.span + 3000, "merged")}}));
    std::filesystem::rename(path + ".part", path);
    loader.SetPlayAt(c.span + 1000, true, 0);
    // The thread looks for rewritten files at this interval, so the clock must move by it before a
    // pass can notice the new file. At speed 0 the play time stays inside the span meanwhile.
    Clock::Advance(PlayFileLoader::kRewriteCheckMs);
    loader.ThreadCall(0);
    EXPECT_EQ(Held(loader, c.span, c.span + 4999).size(), c.heldAfter);
    // Read once: unchanged since, it is not read again.
    Clock::Advance(PlayFileLoader::kRewriteCheckMs);
    loader.ThreadCall(0);
    EXPECT_EQ(Held(loader, c.span, c.span + 4999).size(), c.heldAfter);
  }
}

TEST_F(PlayFileLoaderTest, TheThreadKeepsOnlyTheFilteredNodesReadsAgainForANewOneAndPrunesFarFrames) {
  const int64_t start = Lst("20260417080905000");
  Record(start);
  PlayFileLoader loader(false);
  loader.SetDataDir(recDir_);
  loader.AddNode(kCam2);
  loader.SetPlayAt(start - PlayFileLoader::kLookAheadMs, true, 1);
  loader.ThreadCall(0);
  std::set<std::string> nodes;
  for (const auto& [node, t] : Held(loader, start, start + 10000)) nodes.insert(node);
  EXPECT_EQ(nodes, std::set<std::string>{kCam2});
  // A node added later: the files read before hold none of its frames, so
  // they are not loaded for it, and the thread reads them again.
  loader.AddNode(kCam1);
  EXPECT_FALSE(Loaded(loader, start));
  loader.ThreadCall(0);
  loader.ThreadCall(0);
  nodes.clear();
  for (const auto& [node, t] : Held(loader, start, start + 10000)) nodes.insert(node);
  EXPECT_EQ(nodes, (std::set<std::string>{kCam1, kCam2}));
  // Backward at speed 2 for 30 s of play time: the frames are far behind.
  loader.SetPlayAt(start + 5000, false, 2);
  Clock::Advance(15000);
  // 15000 ms at speed 2 make 30000 ms backward: start + 5000 - 30000 = start - 25000. Even the
  // earliest frame is then 25 s away from the play time, so the next pass drops them all.
  EXPECT_EQ(loader.GetPlayTime(), start - 25000);
  loader.ThreadCall(0);
  EXPECT_EQ(loader.FrameCount(), 0u);
  // Speed -4: a quarter of the wall time; speed 0 stands still.
  loader.SetPlayAt(start, true, -4);
  Clock::Advance(1000);
  EXPECT_EQ(loader.GetPlayTime(), start + 250);
  loader.SetPlayAt(start, true, 0);
  Clock::Advance(1000);
  EXPECT_EQ(loader.GetPlayTime(), start);
}

}  // namespace
}  // namespace tuvo::play::test
