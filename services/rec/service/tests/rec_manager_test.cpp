// The recording service's manager and recorders over a store without
// threads: which entries become recorders, what the writer and the purge
// are told, how a node finds its recorder, and what a recorder makes of the
// messages of its stream.
#include "services/rec/service/rec_service_object_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "framework/service/app/service_registrations.h"
#include "framework/testing/service_app_fixture.h"
#include "services/rec/service/rec_service_object_stream.h"
#include "services/rec/service/rec_store_parts.h"
#include "services/rec-format/rec_clock.h"
#include "services/rec-format/ssa_file.h"
#include "services/rec-format/ssa_time.h"
#include "services/rec/store/rec_files_in_use.h"
#include "services/rec/store/tests/rec_test_support.h"
#include "services/rec/store/rec_store_settings.h"

namespace tuvo::rec::test {
namespace {

constexpr const char* kService = "tuvo.rec";

struct Entry {
  Entry(std::string n, std::string t = "jpeg", std::string m = "") : node(std::move(n)), type(std::move(t)), more(std::move(m)) {}
  std::string node;
  std::string type;
  std::string more;  // further children, as XML
};

std::string EntriesXml(const std::vector<Entry>& entries, const std::string& settings = "") {
  std::string xml = "\t<_class><recNode type=\"long\" value=\"0\"/></_class>\r\n" + settings +
                    "\t<recNodeList type=\"list\" class=\"recNode\">\r\n";
  for (size_t i = 0; i < entries.size(); ++i) {
    xml += "\t\t<recNode type=\"long\" value=\"" + std::to_string(i) + "\"><targetNode value=\"" + entries[i].node +
           "\"/>";
    if (!entries[i].type.empty()) xml += "<dataType value=\"" + entries[i].type + "\"/>";
    xml += entries[i].more + "</recNode>\r\n";
  }
  return xml + "\t</recNodeList>\r\n";
}

class RecManagerTest : public tuvo::test::ServiceAppTest {
 protected:
  RecManagerTest() : ServiceAppTest(false) {
    auto files = std::make_shared<RecFilesInUse>();
    parts_.buffer = std::make_shared<MultiStreamBufferImp>(false);
    FileCreatorWin::Seams writerSeams;
    writerSeams.ownThread = false;
    parts_.writer = std::make_shared<FileCreatorWin>(parts_.buffer, files, writerSeams);
    RecStorageManagerWin::Seams purgeSeams;
    purgeSeams.ownThread = false;
    parts_.purge = std::make_shared<RecStorageManagerWin>(files, purgeSeams);
    registrations_.Keep(std::make_unique<RecStoreScope>(parts_));
    registrations_.AddPrototype<RecServiceObjectStream>(0);
    registrations_.SetManager<RecServiceObjectManager>();
    WriteCommon();
  }
  ~RecManagerTest() override {
    // The stop ends the recorders' sessions and waits for their threads: on
    // a stopped clock a thread in a timed pause (a session's worker pauses
    // after a lock wait that a clock step made run out) would never end.
    Clock::SetManual(false);
    Manager().Stop();
    // Before the prototype goes: the factory frees only instances of a
    // registered prototype.
    held_.Reset();
    registrations_.Clear();
    Clock::Reset();
  }

  RecServiceObjectManager& Manager() {
    return *static_cast<RecServiceObjectManager*>(UtilObjectFactory<TuvoServiceObjectManager>::Instance()->Get(0));
  }
  bool Start(const std::string& config) {
    WriteServiceConfig(kService, config);
    return Manager().Start(kService, tuvo::test::FreeLoopbackPort());
  }
  RecServiceObjectStream* Recorder(const std::string& node) {
    // Shared, not assigned: an assignment would make a copy of the recorder.
    held_.Share(Manager().GetServiceObject(BaseString("tuvo.rec[0]/" + node), BaseString("control.rec"), nullptr));
    return static_cast<RecServiceObjectStream*>(held_.GetImplementation());
  }
  std::string RecDirOfWriter() {
    std::string folder;
    parts_.writer->GetRecDir(folder);
    return folder;
  }

  RecStoreParts parts_;
  ServiceRegistrations registrations_;
  TuvoServiceObject held_;
};

TEST_F(RecManagerTest, UsableEntriesBecomeRecordersUpToSixtyFive) {
  std::vector<Entry> entries;
  entries.emplace_back("cam[0]");
  entries.emplace_back("");           // skipped, not counted
  entries.emplace_back("cam[0]");     // the same node again: refused
  entries.emplace_back("cam,1");      // a comma would split its index records
  entries.emplace_back("cam 2");      // so would a blank
  for (int32_t i = 1; i < 70; ++i) entries.emplace_back("cam[" + std::to_string(i) + "]");
  ASSERT_TRUE(Start(EntriesXml(entries)));
  std::vector<std::string> nodes = Manager().GetNodes();
  EXPECT_EQ(nodes.size(), 65U);
  EXPECT_EQ(std::count(nodes.begin(), nodes.end(), "cam[64]"), 1);
  EXPECT_EQ(std::count(nodes.begin(), nodes.end(), "cam[65]"), 0);
  EXPECT_TRUE(Logged(kLogError, "targetNode twice: cam[0]"));
  EXPECT_TRUE(Logged(kLogError, "targetNode refused: cam,1"));
  EXPECT_TRUE(Logged(kLogError, "targetNode refused: cam 2"));

  // The node after the first "/" finds the recorder, whatever the instance.
  EXPECT_NE(Recorder("cam[3]"), nullptr);
  for (const char* node : {"cam[3]", "tuvo.rec[0]/cam[99]", "tuvo.rec[0]/", "tuvo.rec[0]/tuvo.rec[0]/cam[3]"}) {
    EXPECT_FALSE(Manager().GetServiceObject(BaseString(node), BaseString("control.rec"), nullptr).HasImplementation())
        << node;
  }
  Manager().Stop();
  EXPECT_TRUE(Manager().GetNodes().empty());
}

TEST_F(RecManagerTest, FolderAndLimitsReachTheWriterAndThePurge) {
  // No recDir: both the one default folder below the data folder.
  ASSERT_TRUE(Start(EntriesXml({{"cam"}})));
  EXPECT_EQ(RecDirOfWriter(), DefaultRecDir());
  std::string purgeDir;
  parts_.purge->GetRecDir(purgeDir);
  EXPECT_EQ(purgeDir, DefaultRecDir());
  EXPECT_TRUE(std::filesystem::is_directory(DefaultRecDir()));
  Manager().Stop();

  struct Case {
    const char* settings;
    int32_t savePeriod, deleteStart, recStop;
  };
  for (const Case& c : {Case{"<savePeriod type=\"long\" value=\"0\"/>", 0, 2, 1},
                        Case{"<deleteStartFreeSpace type=\"long\" value=\"1\"/><recStopFreeSpace type=\"long\" "
                             "value=\"0\"/>",
                             30, 2, 1},
                        Case{"<deleteStartFreeSpace type=\"long\" value=\"5\"/><recStopFreeSpace type=\"long\" "
                             "value=\"3\"/><savePeriod type=\"long\" value=\"7\"/>",
                             7, 5, 3}}) {
    SCOPED_TRACE(c.settings);
    ASSERT_TRUE(Start(EntriesXml({{"cam"}}, c.settings)));
    int32_t value = -1;
    parts_.purge->GetSavePeriod(value);
    EXPECT_EQ(value, c.savePeriod);
    parts_.purge->GetDeleteStartFreeSpace(value);
    EXPECT_EQ(value, c.deleteStart);
    parts_.writer->GetRecStopFreeSpace(value);
    EXPECT_EQ(value, c.recStop);
    Manager().Stop();
    parts_.purge->SetSavePeriod(RecStorageManagerWin::kDefaultSavePeriod);
  }

  const std::string folder = (conf_.parent_path() / "recordings").string();
  ASSERT_TRUE(Start(EntriesXml({{"cam"}}, "<recDir value=\"" + folder + "\"/>")));
  EXPECT_EQ(RecDirOfWriter(), folder);
  Manager().Stop();

  // An empty recDir: nothing is written, the service still runs.
  ASSERT_TRUE(Start(EntriesXml({{"cam"}}, "<recDir value=\"\"/>")));
  EXPECT_TRUE(Logged(kLogWarn, "saveDestination not indicated"));
  Manager().Stop();
}

TEST_F(RecManagerTest, AFolderThatCannotBeMadeFailsTheStart) {
  const std::filesystem::path blocker = conf_.parent_path() / "not-a-folder";
  tuvo::test::WriteAll(blocker, "x");
  EXPECT_FALSE(Start(EntriesXml({{"cam"}}, "<recDir value=\"" + (blocker / "rec").string() + "\"/>")));
  EXPECT_TRUE(Logged(kLogFatal, "recDir error"));
  EXPECT_TRUE(Manager().GetNodes().empty());  // the recorders made went again
}

TEST_F(RecManagerTest, RecorderConfigurationIsReadAndBadEntriesStillGetARecorder) {
  ASSERT_TRUE(Start(EntriesXml(
      {{"video", "jpeg",
        "<contRecFramerate type=\"long\" value=\"5\"/><preRecPeriod type=\"long\" value=\"60\"/>"
        "<preRecFramerate type=\"long\" value=\"2\"/>"},
       {"sound", "g711", "<contRecFramerate type=\"long\" value=\"1\"/>"},
       {"typeless", ""},
       {"odd", "mpeg"}})));
  RecServiceObjectStream* video = Recorder("video");
  ASSERT_NE(video, nullptr);
  EXPECT_TRUE(video->IsConfigured());
  EXPECT_EQ(video->Config().channel.contRecFramerate, 5);
  EXPECT_EQ(video->Config().channel.preRecPeriod, kMaxPreRecPeriod);  // shortened
  EXPECT_TRUE(Logged(kLogWarn, "preRecPeriod shortened"));
  EXPECT_EQ(video->GetStreamFrameRate(), 5);
  EXPECT_EQ(Recorder("sound")->Config().dataType, RecDataType::kG711);
  EXPECT_FALSE(Recorder("typeless")->IsConfigured());
  EXPECT_TRUE(Logged(kLogFatal, "data type not indicated"));
  EXPECT_FALSE(Recorder("odd")->IsConfigured());
  EXPECT_TRUE(Logged(kLogFatal, "invalid data type"));
  // Unknown values answer 0; the node and the fixed date as text.
  EXPECT_EQ(video->GetValue(BaseString("targetNodeName")).GetString().Str(), "video");
  EXPECT_EQ(video->GetValue(BaseString("other")).GetLong(), 0);
  int64_t fixed = 0;
  EXPECT_TRUE(ParseTimeText(video->GetValue(BaseString("recordFixedDate")).GetString().Str(), fixed));
  // Not streaming yet, it has nothing on the way: only its pre-recording is held back.
  EXPECT_LE(fixed, RecNow() - 30000);
}

// A DATA message as the stream session delivers it: values, the header
// block as received, the payload.
// `room`: free bytes before the payload in its block, as the transport
// leaves them for a kept header.
TuvoMessage Data(const std::string& interfaceName, const std::string& params, const std::string& payload,
                 const std::string& stamp = "", const std::string& time = "", int32_t room = 0) {
  TuvoMessage message(0, 0, kMakeShared);
  UtilValues values = message.GetValues();
  values.PutValue(PathText("/command"), UtilTypedValue("DATA", 0, kMakeOwning));
  values.PutValue(PathText("/interface"), UtilTypedValue(interfaceName.c_str(), 0, kMakeOwning));
  values.PutValue(PathText("/data/length"), UtilTypedValue(static_cast<int32_t>(payload.size()), 0, kMakeOwning));
  if (!stamp.empty()) values.PutValue(PathText("/param/stamp"), UtilTypedValue(stamp.c_str(), 0, kMakeOwning));
  if (!time.empty()) values.PutValue(PathText("/param/time"), UtilTypedValue(time.c_str(), 0, kMakeOwning));
  const std::string header = "SSP/1.0/5 DATA " + interfaceName + " " + params + "\r\nlength=" +
                             std::to_string(payload.size()) + "\r\n";
  BaseMemoryBlock head(static_cast<int32_t>(header.size()), kMakeShared);
  std::memcpy(head.GetBuffer(), header.data(), header.size());
  head.SetData(nullptr, static_cast<int32_t>(header.size()));
  message.SetHeader(head);
  if (!payload.empty()) {
    BaseMemoryBlock data(static_cast<int32_t>(payload.size()) + room, kMakeShared);
    std::memcpy(data.GetBuffer() + room, payload.data(), payload.size());
    data.SetData(data.GetBuffer() + room, static_cast<int32_t>(payload.size()));
    message.SetData(data);
  }
  return message;
}

TEST_F(RecManagerTest, RecorderTakesMessagesOnceAndHandsThemOnWhenFinal) {
  ASSERT_TRUE(Start(EntriesXml({{"sound", "g711", "<contRecFramerate type=\"long\" value=\"1\"/>"}})));
  RecServiceObjectStream* sound = Recorder("sound");
  ASSERT_NE(sound, nullptr);
  const std::string block(512, '\x7f');
  // The first step marks the record rate at the present; what arrives
  // later is recorded once its time is 2 s old.
  Clock::SetManual(true);
  sound->ThreadCall(0);
  const int64_t base = RecNow() + 100;
  struct Case {
    const char* what;
    TuvoMessage message;
    bool taken;
  };
  Case cases[] = {
      {"first block", Data("stream.audio.g711.out", "stamp=512", block, "512", TimeText(base)), true},
      {"the same stamp again", Data("stream.audio.g711.out", "stamp=512", block, "512", TimeText(base + 64)), false},
      {"no stamp", Data("stream.audio.g711.out", "", block, "", TimeText(base + 128)), false},
      {"no payload", Data("stream.audio.g711.out", "stamp=1536", "", "1536", TimeText(base + 192)), false},
      {"next block", Data("stream.audio.g711.out", "stamp=1024", block, "1024", TimeText(base + 64)), true},
      {"the same time", Data("stream.audio.g711.out", "stamp=2048", block, "2048", TimeText(base + 64)), true},
  };
  int64_t received = 0;
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    sound->Message(c.message, 0);
    if (c.taken) ++received;
    EXPECT_EQ(sound->Counts().received, received);
  }
  Clock::Advance(1000);
  sound->ThreadCall(0);
  EXPECT_EQ(sound->Counts().sent, 0);  // not final yet
  // One step hands on everything up to the fixed date it leaves.
  Clock::Advance(2000);
  sound->ThreadCall(0);
  EXPECT_EQ(sound->Counts().sent, 3);
  EXPECT_EQ(sound->LocalSize(), 0U);
  int64_t time = 0;
  BaseMemoryBlock frame;
  ASSERT_EQ(parts_.buffer->GetNext("sound", base, base + 1000, time, frame), kRecOk);
  EXPECT_EQ(time, base);
  // The stored item: the header as received, then the payload.
  const std::string stored(reinterpret_cast<const char*>(frame.GetData()), static_cast<size_t>(frame.GetDataSize()));
  EXPECT_EQ(stored.rfind("SSP/1.0/5 DATA stream.audio.g711.out stamp=512\r\nlength=512\r\n", 0), 0U);
  EXPECT_EQ(stored.substr(stored.size() - 512), block);
  ASSERT_EQ(parts_.buffer->GetNext("sound", base + 1, base + 1000, time, frame), kRecOk);
  EXPECT_EQ(time, base + 64);
  ASSERT_EQ(parts_.buffer->GetNext("sound", base + 65, base + 1000, time, frame), kRecOk);
  EXPECT_EQ(time, base + 74);  // the same time moved 10 ms on
}

// The writer takes a span once every recorder's fixed date has passed its
// end: a recorder that tells a fixed date while items at or before it still
// wait in its own buffer loses them (they reach the collection buffer after
// their span was written, and are thrown away as too late).
TEST_F(RecManagerTest, AFixedDateToldCoversOnlyItemsAlreadyHandedOn) {
  ASSERT_TRUE(Start(EntriesXml({{"video", "jpeg", "<contRecFramerate type=\"long\" value=\"5\"/>"},
                                {"sound", "g711", "<contRecFramerate type=\"long\" value=\"1\"/>"}})));
  Clock::SetManual(true);
  struct Case {
    const char* node;
    const char* interfaceName;
    int64_t step;  // the time between two items
  };
  for (const Case& c : {Case{"video", "stream.video.jpeg", 200}, Case{"sound", "stream.audio.g711.out", 64}}) {
    SCOPED_TRACE(c.node);
    RecServiceObjectStream* recorder = Recorder(c.node);
    ASSERT_NE(recorder, nullptr);
    recorder->ThreadCall(0);  // the stream starts, the record rate is marked at the present
    const int64_t base = RecNow() + 100;
    for (int n = 0; n < 5; ++n) {
      const std::string stamp = std::to_string(512 * (n + 1));
      TuvoMessage m = Data(c.interfaceName, "stamp=" + stamp, std::string(512, 'x'), stamp,
                           TimeText(base + n * c.step));
      recorder->Message(m, 0);
    }
    Clock::Advance(1000);  // every item lies in the past
    recorder->ThreadCall(0);
    int64_t fixed = 0;
    ASSERT_TRUE(ParseTimeText(recorder->GetValue(BaseString("recordFixedDate")).GetString().Str(), fixed));
    int told = 0;
    for (int n = 0; n < 5; ++n) told += base + n * c.step <= fixed ? 1 : 0;
    EXPECT_GT(told, 0);
    int handed = 0;
    int64_t time = 0;
    BaseMemoryBlock frame;
    while (parts_.buffer->GetNext(c.node, base, fixed + 1, time, frame) == kRecOk) ++handed;
    EXPECT_EQ(handed, told);
  }
}

// A stream brings its items in stamping order: an item is final once a newer
// one came (sound keeps 100 ms in hand, its clock may step back a block), or
// 2 s after the stream went quiet; a pre-recording recorder holds its window
// back on top. Items used to wait 2 s in every recorder, and every span for
// the slowest recorder: what a crash of the service takes.
// The frames the .ssa files below `folder` hold, per node.
std::map<std::string, size_t> StoredFrames(const std::string& folder) {
  std::map<std::string, size_t> stored;
  for (const std::string& path : SsaFiles(folder)) {
    const std::string file = ReadBytes(path);
    SsaHeader header;
    std::vector<SsaRecord> records;
    if (ParseSsaHeader(file, header) || ParseSsaIndex(file, header, records)) continue;
    for (const SsaRecord& record : records) ++stored[record.node];
  }
  return stored;
}

TEST_F(RecManagerTest, AStopWritesWhatTheRecordersHeldTheSpanNotYetCompleteToo) {
  // A restart of the service (the setup asks for one after every change)
  // used to lose the seconds not yet on disk.
  const std::string folder = (conf_.parent_path() / "stopped").string();
  ASSERT_TRUE(Start(EntriesXml({{"video", "jpeg", "<contRecFramerate type=\"long\" value=\"5\"/>"},
                                {"sound", "g711", "<contRecFramerate type=\"long\" value=\"1\"/>"}},
                               "<recDir value=\"" + folder + "\"/>")));
  Clock::SetManual(true);
  RecServiceObjectStream* video = Recorder("video");
  RecServiceObjectStream* sound = Recorder("sound");
  video->ThreadCall(0);  // the streams start, the record rates are marked at the present
  sound->ThreadCall(0);
  const int64_t base = RecNow() + 100;
  for (int n = 0; n < 10; ++n) {
    const std::string stamp = std::to_string(n + 1);
    TuvoMessage picture = Data("stream.video.jpeg", "stamp=" + stamp, std::string(300, 'p'), stamp,
                               TimeText(base + n * 200));
    video->Message(picture, 0);
    TuvoMessage block = Data("stream.audio.g711.out", "stamp=" + stamp, std::string(512, 's'), stamp,
                             TimeText(base + n * 200));
    sound->Message(block, 0);
  }
  Clock::Advance(2000);  // every frame lies in the past; some are handed on, none written
  video->ThreadCall(0);
  sound->ThreadCall(0);
  held_.Reset();
  Clock::SetManual(false);  // the stop waits for the sessions' threads (see the destructor)
  Manager().Stop();
  EXPECT_EQ(StoredFrames(folder), (std::map<std::string, size_t>{{"sound", 10}, {"video", 10}}));
}

TEST_F(RecManagerTest, ItemsAreFinalOnceANewerOneCameOrTheStreamWentQuiet) {
  ASSERT_TRUE(Start(EntriesXml(
      {{"video", "jpeg", "<contRecFramerate type=\"long\" value=\"5\"/>"},
       {"sound", "g711", "<contRecFramerate type=\"long\" value=\"1\"/>"},
       {"prerec", "jpeg",
        "<contRecFramerate type=\"long\" value=\"5\"/><preRecPeriod type=\"long\" value=\"5\"/>"
        "<preRecFramerate type=\"long\" value=\"2\"/>"}})));
  Clock::SetManual(true);
  struct Recorded {
    RecServiceObjectStream* recorder;
    const char* interfaceName;
    int64_t step;  // the time between two items
  };
  const Recorded recorded[] = {{Recorder("video"), "stream.video.jpeg", 200},
                               {Recorder("sound"), "stream.audio.g711.out", 64},
                               {Recorder("prerec"), "stream.video.jpeg", 200}};
  auto stepAll = [&] {
    for (const Recorded& r : recorded) r.recorder->ThreadCall(0);
  };
  stepAll();  // the streams start, the record rates are marked at the present
  const int64_t base = RecNow() + 100;
  int stamp = 0;
  auto feed = [&](int n) {
    for (const Recorded& r : recorded) {
      const std::string payload(r.step == 64 ? 512 : 300, '\x11');
      const std::string s = std::to_string(512 * ++stamp);
      TuvoMessage m = Data(r.interfaceName, "stamp=" + s, payload, s, TimeText(base + n * r.step));
      r.recorder->Message(m, 0);
    }
  };
  auto sent = [&](size_t i) { return recorded[i].recorder->Counts().sent.load(); };
  feed(0);
  feed(1);
  feed(2);
  Clock::Advance(400);
  stepAll();
  stepAll();
  EXPECT_EQ(sent(0), 2);  // up to the newest picture, but not in the present's margin
  EXPECT_EQ(sent(1), 1);  // the first block; the others are within the clock's step back
  EXPECT_EQ(sent(2), 0);  // the pre-recording window
  Clock::Advance(2000);   // the streams go quiet
  stepAll();
  stepAll();
  EXPECT_EQ(sent(0), 3);
  EXPECT_EQ(sent(1), 3);
  EXPECT_EQ(sent(2), 0);
  Clock::Advance(5000);
  stepAll();
  stepAll();
  EXPECT_GT(sent(2), 0);  // thinned to the record rate's cadence
}

TEST_F(RecManagerTest, AHeaderThatFitsBeforeThePayloadIsStoredThereWithoutCopyingThePayload) {
  ASSERT_TRUE(Start(EntriesXml({{"sound", "g711", "<contRecFramerate type=\"long\" value=\"1\"/>"}})));
  RecServiceObjectStream* sound = Recorder("sound");
  ASSERT_NE(sound, nullptr);
  Clock::SetManual(true);
  sound->ThreadCall(0);
  const int64_t base = RecNow() + 100;
  const std::string header = "SSP/1.0/5 DATA stream.audio.g711.out stamp=1\r\nlength=512\r\n";
  struct Case {
    const char* what;
    int32_t room;
    bool inPlace;
  };
  const Case cases[] = {
      {"room for more than the header", 512, true},
      {"room for exactly the header", static_cast<int32_t>(header.size()), true},
      {"room one byte short", static_cast<int32_t>(header.size()) - 1, false},
      {"no room", 0, false},
  };
  std::vector<const uint8_t*> payloads;
  for (size_t i = 0; i < std::size(cases); ++i) {
    TuvoMessage message = Data("stream.audio.g711.out", "stamp=1", std::string(512, static_cast<char>('a' + i)),
                               std::to_string(i + 1), TimeText(base + 100 * static_cast<int64_t>(i)), cases[i].room);
    payloads.push_back(message.GetData().GetData());
    sound->Message(message, 0);
  }
  Clock::Advance(3000);
  sound->ThreadCall(0);
  sound->ThreadCall(0);
  ASSERT_EQ(sound->Counts().sent, static_cast<int64_t>(std::size(cases)));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    int64_t time = 0;
    BaseMemoryBlock frame;
    const int64_t at = base + 100 * static_cast<int64_t>(i);
    ASSERT_EQ(parts_.buffer->GetNext("sound", at, at + 1, time, frame), kRecOk);
    const std::string stored(reinterpret_cast<const char*>(frame.GetData()),
                             static_cast<size_t>(frame.GetDataSize()));
    const std::string stamped = "SSP/1.0/5 DATA stream.audio.g711.out stamp=1\r\nlength=512\r\n";
    EXPECT_EQ(stored, stamped + std::string(512, static_cast<char>('a' + i)));
    EXPECT_EQ(frame.GetData() + header.size() == payloads[i], cases[i].inPlace);
  }
}

}  // namespace
}  // namespace tuvo::rec::test
