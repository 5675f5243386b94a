// The picture session against kdsim: the pictures it publishes are the
// frames kdsim sent (decoded by ffmpeg and compared frame by frame), what
// each DATA message carries, the stream requests by rate, model and
// settings, and the device's faults.
#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include <algorithm>
#include <cstring>
#include <optional>
#include <sstream>

#include "framework/base/object/program_identity.h"
#include "framework/testing/framework_fixture.h"
#include "platform/registry/registry.h"
#include "services/device-family/device/com_brev_client_session_jpeg_stream_win.h"
#include "services/device-family/device/com_brev_unit_info.h"
#include "services/device-family/device/tests/device_kdsim_fixture.h"
#include "services/device-family/device/tests/media_session_support.h"
#include "services/device-family/wire/jpeg_picture_format.h"

namespace tuvo::test {
namespace {

constexpr char kJpeg[] = "stream.video.jpeg";
constexpr std::size_t kHeadBytes = 137;  // kdsim's picture head; the encoder's bytes follow

bool HaveProgram(const char* path) {
  struct stat st {};
  return ::stat(path, &st) == 0;
}

// The frames' encoded bytes as kdsim sends them: each file without its
// start code and JFIF segment.
std::vector<std::vector<uint8_t>> FrameBodies() {
  std::vector<std::vector<uint8_t>> bodies;
  for (const auto& file : KdsimFrameFiles()) {
    const std::vector<uint8_t> bytes = ReadBytes(file);
    std::size_t pos = 2;
    if (bytes.size() > 6 && bytes[2] == 0xFF && bytes[3] == 0xE0) pos = 4 + ((bytes[4] << 8) | bytes[5]);
    bodies.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(pos), bytes.end());
  }
  return bodies;
}

// Which frame a published picture is (-1: none of them, so it is spoiled).
int FrameOf(const std::vector<uint8_t>& picture, const std::vector<std::vector<uint8_t>>& bodies) {
  if (picture.size() < kHeadBytes) return -1;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    if (picture.size() - kHeadBytes == bodies[i].size() &&
        std::equal(bodies[i].begin(), bodies[i].end(), picture.begin() + kHeadBytes)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// Frames missing between consecutive pictures; -1 when a picture is not a
// frame kdsim sent or frames come out of order.
int MissingFrames(const std::vector<Delivered>& pictures, const std::vector<std::vector<uint8_t>>& bodies) {
  int missing = 0;
  int previous = -1;
  for (const auto& p : pictures) {
    const int frame = FrameOf(p.payload, bodies);
    if (frame < 0) return -1;
    if (previous >= 0) {
      const int step = (frame - previous + static_cast<int>(bodies.size())) % static_cast<int>(bodies.size());
      if (step == 0) return -1;  // the same picture twice
      missing += step - 1;
    }
    previous = frame;
  }
  return missing;
}

// The md5 column of ffmpeg's framemd5 output.
std::vector<std::string> Md5s(const std::string& framemd5) {
  std::vector<std::string> out;
  std::istringstream lines(framemd5);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    const auto comma = line.rfind(',');
    std::string md5 = line.substr(comma + 1);
    md5.erase(0, md5.find_first_not_of(' '));
    out.push_back(md5);
  }
  return out;
}

class JpegStreamTest : public DeviceKdsimTest {
 protected:
  JpegStreamTest() { context_ = &media_; }
  void TearDown() override { wnd_.reset(); }  // its sessions report to media_
  void Start(const std::vector<std::string>& lines) { StartUnits(lines); }
  ComBrevClientSessionJpegStreamWin* Session(int unit, int channel) {
    return static_cast<ComBrevClientSessionJpegStreamWin*>(wnd_->GetSession(unit, ComBrevClientWndWin::SessionKind::kJpeg, channel));
  }
  static std::string Node(int unit, int channel) {
    return std::string(kKd109Service) + "[0]/unit[" + std::to_string(unit) + "]/ch[" + std::to_string(channel) + "]";
  }
  // The pictures published on a node so far.
  std::vector<Delivered> Pictures(const std::string& node) {
    std::vector<Delivered> out;
    for (auto& d : media_.Of(kJpeg))
      if (d.node == node && d.type == ComBrevClientSessionJpegStreamWin::kPictureMessageType) out.push_back(d);
    return out;
  }
  bool WaitPictures(const std::string& node, std::size_t count) {
    return media_.WaitUntil([&](const std::vector<Delivered>& all) {
      std::size_t n = 0;
      for (const auto& d : all) n += d.node == node && d.type == 7 ? 1 : 0;
      return n >= count;
    });
  }
  bool WaitPicture(const std::string& node, const std::function<bool(const Delivered&)>& match) {
    return media_.WaitUntil([&](const std::vector<Delivered>& all) {
      return std::any_of(all.begin(), all.end(), [&](const Delivered& d) { return d.node == node && d.type == 7 && match(d); });
    });
  }

  MediaContext media_;
  std::atomic<bool> serving_{false};
};

// Ends a session's thread when the scope ends, also when a check fails.
class RunningSession {
 public:
  explicit RunningSession(ComBrevClientSessionWin& session) : session_(session) { started_ = session_.Start(); }
  ~RunningSession() {
    if (!started_) return;
    session_.PostQuit();
    EXPECT_TRUE(session_.WaitEnded(Clock::TickMs() + kHangMs));
  }
  bool Started() const { return started_; }

 private:
  ComBrevClientSessionWin& session_;
  bool started_ = false;
};

TEST_F(JpegStreamTest, PublishedPicturesDecodeToTheFramesKdsimSent) {
  if (!HaveProgram("/usr/bin/ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ASSERT_NO_FATAL_FAILURE(Start({"model=KD-109"}));
  const auto files = KdsimFrameFiles();
  ASSERT_FALSE(files.empty()) << "kdsim's media are missing";
  ASSERT_EQ(wnd_->StartJpegStream(0, 0, 1, 30, "qvga", kKd109Service), 1);
  ASSERT_EQ(wnd_->ResetJpegStream(0, 1, 30, 0), 1);
  ASSERT_TRUE(WaitPictures(Node(0, 1), files.size()));
  wnd_->ResetJpegStream(0, 1, 0, 0);
  std::vector<Delivered> pictures = Pictures(Node(0, 1));
  pictures.resize(files.size());

  TempDir dir;
  const auto stream = dir.Path() / "published.mjpeg";
  {
    std::ofstream out(stream, std::ios::binary);
    for (const auto& p : pictures) {
      EXPECT_EQ(p.Get("/command"), "DATA");
      EXPECT_EQ(p.Get("/interface"), kJpeg);
      EXPECT_EQ(p.Get("/data/length"), std::to_string(p.payload.size()));
      EXPECT_EQ(p.Get("/param/time").size(), 17U) << p.Get("/param/time");
      for (const char* absent : {"/param/camera", "/param/position", "/param/alarm", "/param/rec"}) {
        EXPECT_FALSE(p.Has(absent)) << absent;
      }
      out.write(reinterpret_cast<const char*>(p.payload.data()), static_cast<std::streamsize>(p.payload.size()));
    }
  }
  const auto ours = Md5s(RunForOutput({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "mjpeg", "-i",
                                       stream.string(), "-f", "framemd5", "-"}));
  const auto sent = Md5s(RunForOutput({"ffmpeg", "-nostdin", "-loglevel", "error", "-i",
                                       (files.front().parent_path() / "f%03d.jpg").string(), "-f", "framemd5", "-"}));
  EXPECT_EQ(ours.size(), files.size());
  EXPECT_EQ(ours, sent);
  EXPECT_TRUE(sim_->WaitForTraffic("http 0 GET /api/video?input=2&framerate=30&framesize=qvga HTTP/1.1"));
}

TEST_F(JpegStreamTest, EachPictureCarriesCameraRecordingAlarmAndPosition) {
  media_.cameraNames["0:0"] = "Gate";
  ASSERT_NO_FATAL_FAILURE(Start({"model=KD-109"}));
  ASSERT_EQ(wnd_->StartJpegStream(0, 0, 0, 10, "qvga", kKd109Service), 0);
  EXPECT_EQ(Session(0, 0)->GetCameraName(), "Gate");
  wnd_->SetJpegRec(0, 0, 1);
  wnd_->SetJpegAlarm(0, 0, "alarm 3");
  wnd_->SetJpegPosition(0, 0, "Door");
  EXPECT_EQ(wnd_->GetUnit(0)->GetPositionName(0), "Door");
  wnd_->ResetJpegStream(0, 0, 30, 0);
  ASSERT_TRUE(WaitPicture(Node(0, 0), [](const Delivered& d) {
    return d.Get("/param/rec") == "true" && d.Get("/param/alarm") == "alarm 3" && d.Get("/param/position") == "Door" &&
           d.Get("/param/camera") == "Gate";
  }));
  wnd_->SetJpegRec(0, 0, 0);
  wnd_->SetJpegAlarm(0, 0, "");
  wnd_->SetJpegPosition(0, 0, "");
  ASSERT_TRUE(WaitPicture(Node(0, 0), [](const Delivered& d) {
    return !d.Has("/param/rec") && !d.Has("/param/alarm") && !d.Has("/param/position") && d.Has("/param/camera");
  }));
  // The settings of a channel without a session go nowhere.
  wnd_->SetJpegPosition(0, 3, "Nowhere");
  EXPECT_EQ(wnd_->GetUnit(0)->GetPositionName(3), "");

  // A stop that asks for a report: "Not Found", since the unit's found mark
  // is not set, and a blank picture with the camera name.
  media_.Clear();
  wnd_->ResetJpegStream(0, 0, 0, 1);
  ASSERT_TRUE(media_.WaitFor("control.5xx", 1));
  // A picture already on its way when the stream stopped may come first.
  const auto findBlank = [&]() -> std::optional<Delivered> {
    for (const Delivered& d : media_.Of(kJpeg)) {
      if (d.Get("/param/blank") == "true") return d;
    }
    return std::nullopt;
  };
  ASSERT_TRUE(WaitUntil([&] { return findBlank().has_value(); })) << "a blank picture";
  EXPECT_EQ(media_.Of("control.5xx")[0].Get("/param/error"), "Not Found");
  EXPECT_EQ(findBlank()->Get("/param/camera"), "Gate");
}

// While the service's objects stay as they are, a session finds its stream
// object once, not for every picture; when they change it looks again.
TEST_F(JpegStreamTest, TheStreamObjectIsLookedUpAgainOnlyWhenTheObjectsChange) {
  media_.generation = 1;
  ASSERT_NO_FATAL_FAILURE(Start({"model=KD-109"}));
  ASSERT_EQ(wnd_->StartJpegStream(0, 0, 0, 30, "qvga", kKd109Service), 0);
  const int before = media_.Lookups(kJpeg);
  wnd_->ResetJpegStream(0, 0, 30, 0);
  ASSERT_TRUE(WaitPictures(Node(0, 0), 3));
  EXPECT_EQ(media_.Lookups(kJpeg), before + 1) << "one lookup for three pictures";
  media_.generation = 2;
  const std::size_t seen = Pictures(Node(0, 0)).size();
  ASSERT_TRUE(WaitPictures(Node(0, 0), seen + 3));
  EXPECT_EQ(media_.Lookups(kJpeg), before + 2) << "one more after the change";
  wnd_->ResetJpegStream(0, 0, 0, 0);
}

TEST_F(JpegStreamTest, RequestsFollowRateTablesModelsAndSettings) {
  const std::string key = ProgramSettingsKey();
  struct Case {
    const char* model;
    const char* service;
    int channel;
    int configured;   // rate given at start
    int reset;        // rate of the reset
    uint8_t eModel;   // the unit's (E)-model mark
    uint32_t under1Fps;
    uint32_t useConfFramerate;
    const char* request;
  };
  const Case cases[] = {
      {"KD-109", kKd109Service, 2, 20, 20, 0, 0, 0, "GET /api/video?input=3&framerate=30&framesize=qvga HTTP/1.1"},
      {"KD-109(E)", kKd109Service, 0, 20, 20, 1, 0, 0, "GET /api/video?input=1&framerate=25&framesize=qvga HTTP/1.1"},
      {"KD-109", kKd109Service, 0, 4, 4, 0, 0, 0, "GET /api/video?input=1&framerate=5&framesize=qvga HTTP/1.1"},
      {"KD-109(E)", kKd109Service, 0, 4, 4, 1, 0, 0, "GET /api/video?input=1&framerate=4&framesize=qvga HTTP/1.1"},
      {"KD-113", "tuvo.com.kd-113", 0, 7, 7, 0, 0, 0, "GET /api/video?encode=jpeg&framerate=10 HTTP/1.1"},
      {"KD-109", kKd109Service, 0, -7, -7, 0, 1, 0, "GET /api/video?input=1&framerate=-10&framesize=qvga HTTP/1.1"},
      {"KD-109", kKd109Service, 0, -7, -7, 0, 0, 0, "GET /api/video?input=1&framerate=1&framesize=qvga HTTP/1.1"},
      {"KD-109", kKd109Service, 0, -2, -2, 0, 1, 0, "GET /api/video?input=1&framerate=-2&framesize=qvga HTTP/1.1"},
      {"KD-109", kKd109Service, 0, 5, 30, 0, 0, 1, "GET /api/video?input=1&framerate=5&framesize=qvga HTTP/1.1"},
  };
  std::vector<std::string> lines;
  for (const Case& c : cases) lines.push_back(std::string("model=") + c.model);
  ASSERT_NO_FATAL_FAILURE(Start(lines));
  for (int unit = 0; unit < static_cast<int>(std::size(cases)); ++unit) {
    const Case& c = cases[unit];
    ASSERT_TRUE(platform::SetDword(key, "under1Fps", c.under1Fps).ok());
    ASSERT_TRUE(platform::SetDword(key, "useConfFramerate", c.useConfFramerate).ok());
    wnd_->GetUnit(unit)->SetEModel(c.eModel);
    ASSERT_EQ(wnd_->StartJpegStream(unit, unit, c.channel, c.configured, "qvga", c.service), c.channel);
    wnd_->ResetJpegStream(unit, c.channel, c.reset, 0);
    // The request is sent once connected: wait for it before the settings change.
    EXPECT_TRUE(sim_->WaitForTraffic("http " + std::to_string(unit) + " " + c.request)) << c.request;
    const std::string node = std::string(c.service) + "[0]/unit[" + std::to_string(unit) + "]/ch[" +
                             std::to_string(c.channel) + "]";
    EXPECT_TRUE(WaitPictures(node, 1)) << c.request << ": the device took the rate";
    wnd_->ResetJpegStream(unit, c.channel, 0, 0);
  }
  platform::SetDword(key, "under1Fps", 0);
  platform::SetDword(key, "useConfFramerate", 0);
}

TEST_F(JpegStreamTest, DeviceFaultsCostAtMostTheSpoiledPicture) {
  test::CapturedLog log;
  struct Case {
    const char* fault;
    int missing;  // frames not published
  };
  const Case cases[] = {
      {"badend", 1},    // wrong end code
      {"hugesize", 1},  // size field beyond any block
      {"badsize", 1},   // size field with letters
      {"tiny", 0},      // a picture under 512 bytes between two
      {"junk", 0},      // bytes with start codes but no picture head
      {"split 3", 0},   // pictures in many small writes
  };
  std::vector<std::string> lines(std::size(cases), "model=KD-109");
  ASSERT_NO_FATAL_FAILURE(Start(lines));
  const auto bodies = FrameBodies();
  ASSERT_FALSE(bodies.empty());
  for (int unit = 0; unit < static_cast<int>(std::size(cases)); ++unit) {
    ASSERT_EQ(wnd_->StartJpegStream(unit, unit, 0, 30, "qvga", kKd109Service), 0);
    wnd_->ResetJpegStream(unit, 0, 30, 0);
  }
  for (int unit = 0; unit < static_cast<int>(std::size(cases)); ++unit) {
    ASSERT_TRUE(WaitPictures(Node(unit, 0), 3));
    EXPECT_EQ(sim_->Command("fault " + std::to_string(unit) + " " + cases[unit].fault), "ok");
  }
  for (int unit = 0; unit < static_cast<int>(std::size(cases)); ++unit) {
    const Case& c = cases[unit];
    // Enough pictures that the spoiled one lies well inside them.
    ASSERT_TRUE(WaitPictures(Node(unit, 0), 12)) << c.fault;
    wnd_->ResetJpegStream(unit, 0, 0, 0);
    EXPECT_EQ(MissingFrames(Pictures(Node(unit, 0)), bodies), c.missing) << c.fault;
    EXPECT_EQ(Session(unit, 0)->GetDropped(), c.fault == std::string("badend") ? 1 : 0) << c.fault;
  }
  int warnings = 0;
  for (const auto& r : log.File().Records()) {
    warnings += r.secondText.find("JPEG End Code is NOT found(0:0)[") != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(warnings, 1);
}

TEST_F(JpegStreamTest, AClosedStreamPublishesNoHalfPictureAndRestartsOnReset) {
  ASSERT_NO_FATAL_FAILURE(Start({"model=KD-109"}));
  const auto bodies = FrameBodies();
  ASSERT_EQ(wnd_->StartJpegStream(0, 0, 0, 30, "qvga", kKd109Service), 0);
  wnd_->ResetJpegStream(0, 0, 30, 0);
  ASSERT_TRUE(WaitPictures(Node(0, 0), 2));
  EXPECT_EQ(sim_->Command("fault 0 closemid"), "ok");
  // The device cuts the next picture and closes; the stream object's next
  // reset connects again (a reset while the session is still connected is
  // ignored, so it is repeated until the second request arrives).
  const std::string request = "http 0 GET /api/video?input=1&framerate=30&framesize=qvga HTTP/1.1";
  const int64_t deadline = Clock::TickMs() + kHangMs;
  auto requests = [&] {
    const auto t = sim_->Traffic();
    return std::count(t.begin(), t.end(), request);
  };
  while (requests() < 2 && Clock::TickMs() < deadline) {
    wnd_->ResetJpegStream(0, 0, 30, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(requests(), 2);
  const std::size_t before = Pictures(Node(0, 0)).size();
  ASSERT_TRUE(WaitPictures(Node(0, 0), before + 3));
  wnd_->ResetJpegStream(0, 0, 0, 0);
  for (const auto& p : Pictures(Node(0, 0))) EXPECT_GE(FrameOf(p.payload, bodies), 0) << "a spoiled picture went out";
}

// A session whose memory blocks run out for one picture.
class StarvedSession : public ComBrevClientSessionJpegStreamWin {
 public:
  using ComBrevClientSessionJpegStreamWin::ComBrevClientSessionJpegStreamWin;
  std::atomic<int> refuse{2};  // the block of this picture (counted from 1) is refused

 protected:
  BaseMemoryBlock NewPictureBlock(int32_t size) override {
    return ++calls_ == refuse.load() ? BaseMemoryBlock() : ComBrevClientSessionJpegStreamWin::NewPictureBlock(size);
  }

 private:
  int calls_ = 0;  // session thread only
};

TEST_F(JpegStreamTest, APictureWithoutMemoryIsDroppedAndTheStreamGoesOn) {
  test::CapturedLog log;
  ASSERT_NO_FATAL_FAILURE(Start({"model=KD-109"}));
  const auto bodies = FrameBodies();
  auto unit = std::make_shared<ComBrevUnitInfo>();
  unit->SetIp("127.0.0.1");
  StarvedSession session(&media_);
  ASSERT_TRUE(session.SetSessionInfo("127.0.0.1", sim_->Unit(0).jpeg, 0, 0, 30, "qvga", kKd109Service, unit));
  {
    RunningSession running(session);
    ASSERT_TRUE(running.Started());
    session.Post(kWmNbrevResetStream, 0, 30);
    ASSERT_TRUE(WaitPictures(Node(0, 0), 12));
  }
  // One picture missing, none repeated or stale: the ring stayed in step.
  EXPECT_EQ(MissingFrames(Pictures(Node(0, 0)), bodies), 1);
  EXPECT_EQ(session.GetDropped(), 1);
  int fatal = 0;
  for (const auto& r : log.File().Records()) fatal += r.secondText.find("SetJpegBuff(NULL)") != std::string::npos ? 1 : 0;
  EXPECT_EQ(fatal, 1);
}

TEST_F(JpegStreamTest, WithoutAStreamObjectPicturesAreFreedNotKept) {
  media_.Serve([this](const std::string&, const std::string& interface) { return interface != kJpeg || serving_.load(); });
  ASSERT_NO_FATAL_FAILURE(Start({"model=KD-109"}));
  const auto bodies = FrameBodies();
  ASSERT_EQ(wnd_->StartJpegStream(0, 0, 0, 30, "qvga", kKd109Service), 0);
  wnd_->ResetJpegStream(0, 0, 30, 0);
  // Pictures go nowhere until the object exists; then they flow, in order.
  ASSERT_TRUE(WaitUntil([&] {
    const std::string counters = sim_->Command("counters 0");
    return counters.find(" pictures=") != std::string::npos &&
           std::stoi(counters.substr(counters.find(" pictures=") + 10)) >= 15;
  }));
  serving_ = true;
  ASSERT_TRUE(WaitPictures(Node(0, 0), 5));
  wnd_->ResetJpegStream(0, 0, 0, 0);
  EXPECT_EQ(MissingFrames(Pictures(Node(0, 0)), bodies), 0);
  EXPECT_EQ(Session(0, 0)->GetDropped(), 0);
}

TEST_F(JpegStreamTest, StartsAreRefusedOutsideTheirConditions) {
  wnd_ = std::make_unique<ComBrevClientWndWin>(&media_);
  wnd_->SetUnitInfo(0, 10, "127.0.0.1", 1, 2, 3, 4, 5, 6, 7, "admin", "");
  wnd_->SetUnitInfo(1, 11, "0.0.0.0", 1, 2, 3, 4, 5, 6, 7, "admin", "");
  EXPECT_EQ(wnd_->StartJpegStream(0, 10, 4, 5, "qvga", kKd109Service), -1) << "channel 4";
  EXPECT_EQ(wnd_->StartJpegStream(0, 10, -1, 5, "qvga", kKd109Service), -1) << "channel -1";
  EXPECT_EQ(wnd_->StartJpegStream(0, 12, 0, 5, "qvga", kKd109Service), -1) << "another unit's slot";
  EXPECT_EQ(wnd_->StartJpegStream(1, 11, 0, 5, "qvga", kKd109Service), -1) << "no address";
  EXPECT_EQ(wnd_->StartJpegStream(0, 10, 2, 5, "qvga", kKd109Service), 2);
  EXPECT_EQ(wnd_->StartJpegStream(0, 10, 2, 5, "qvga", kKd109Service), -1) << "started already";
  ASSERT_NE(wnd_->GetSession(0, ComBrevClientWndWin::SessionKind::kJpeg, 2), nullptr);
  EXPECT_EQ(wnd_->GetSession(0, ComBrevClientWndWin::SessionKind::kJpeg, 2)->GetChannel(), 2);
  EXPECT_EQ(wnd_->ResetJpegStream(10, 1, 5, 0), -1) << "no session on channel 1";
  EXPECT_EQ(wnd_->ResetJpegStream(10, 2, 0, 0), 2);

  EXPECT_EQ(wnd_->StartAlarmCtrl(1, 11, kKd109Service), -1) << "no address";
  EXPECT_EQ(wnd_->StartAlarmCtrl(0, 12, kKd109Service), -1) << "another unit's slot";
  EXPECT_EQ(wnd_->StartAlarmCtrl(0, 10, kKd109Service), 0);
  EXPECT_EQ(wnd_->StartAlarmCtrl(0, 10, kKd109Service), -1) << "started already";
  EXPECT_NE(wnd_->GetSession(0, ComBrevClientWndWin::SessionKind::kAlarm), nullptr);
  EXPECT_EQ(wnd_->SendAlarmRequest(10), 0);
  EXPECT_EQ(wnd_->SendAlarmRequest(11), -1) << "a unit without alarm session";
  EXPECT_EQ(wnd_->CountSessions(), 2);
  wnd_.reset();
}

// A picture session on a device of literal bytes (loopback), opened up to
// the stream request the session sends.
class LiteralDeviceStream {
 public:
  LiteralDeviceStream(MediaContext& media, int32_t unitId) : session_(&media) {
    unit_->SetIp("127.0.0.1");
    ready_ = session_.SetSessionInfo("127.0.0.1", device_.Port(), unitId, 0, 10, "qvga", kKd109Service, unit_);
  }
  ~LiteralDeviceStream() {
    running_.reset();
    if (fd_ >= 0) ::close(fd_);
  }
  // Starts the session and its stream: the device's end of the connection
  // once the request has come, or -1.
  int Open() {
    if (!ready_) return -1;
    running_.emplace(session_);
    if (!running_->Started()) return -1;
    session_.Post(kWmNbrevResetStream, 0, 10);
    fd_ = device_.Accept();
    char request[512];
    return fd_ >= 0 && ::recv(fd_, request, sizeof request, 0) > 0 ? fd_ : -1;
  }
  ComBrevClientSessionJpegStreamWin& Session() { return session_; }

 private:
  LoopbackListener device_;
  std::shared_ptr<ComBrevUnitInfo> unit_ = std::make_shared<ComBrevUnitInfo>();
  ComBrevClientSessionJpegStreamWin session_;
  std::optional<RunningSession> running_;
  int fd_ = -1;
  bool ready_ = false;
};

TEST_F(JpegStreamTest, AStopClosesByResetOnlyWhenSoSet) {
  const std::string key = ProgramSettingsKey();
  for (const uint32_t byReset : {0U, 1U}) {
    SCOPED_TRACE(byReset);
    ASSERT_TRUE(platform::SetDword(key, "jpegDisconnectByRst", byReset).ok());
    LiteralDeviceStream stream(media_, 0);
    const int fd = stream.Open();
    ASSERT_GE(fd, 0);
    stream.Session().Post(kWmNbrevResetStream, 0, 0);  // stop
    char rest[512];
    const ssize_t end = ::recv(fd, rest, sizeof rest, 0);
    const int error = errno;
    if (byReset == 1) {
      EXPECT_EQ(end, -1);
      EXPECT_EQ(error, ECONNRESET);
    } else {
      EXPECT_EQ(end, 0) << "an orderly end";
    }
  }
  platform::SetDword(key, "jpegDisconnectByRst", 0);
}


// A picture of `size` bytes with the head a device gives it (the length and
// a time stamp at their places), its bytes after the head counting from `seed`.
std::vector<uint8_t> DevicePicture(int32_t size, uint8_t seed) {
  std::vector<uint8_t> p(static_cast<std::size_t>(size), 0x20);
  auto put = [&p](std::size_t at, const std::string& text) { std::copy(text.begin(), text.end(), p.begin() + at); };
  p[0] = 0xFF;
  p[1] = 0xD8;
  put(kJpegJfifOffset, "JFIF");
  put(kJpegSizeTagOffset, "size");
  char digits[16];
  std::snprintf(digits, sizeof digits, "%11d", size);
  put(kJpegSizeValueOffset, digits);
  put(kJpegStampTagOffset, "timestamp");
  put(kJpegStampValueOffset, "20261225120000000");
  for (std::size_t i = kHeadBytes; i + 2 < p.size(); ++i) p[i] = static_cast<uint8_t>(seed + i);
  p[p.size() - 2] = 0xFF;
  p[p.size() - 1] = 0xD9;
  return p;
}

// However a device's bytes are cut, a picture whose last byte has come is
// published, also when the device then falls silent: the session never
// waits for bytes a picture does not need (the rest of a body, what a start
// code needs behind the part of a head already held).
TEST_F(JpegStreamTest, APictureIsPublishedOnceItsLastByteHasComeHoweverTheBytesAreCut) {
  int unitId = 0;
  // Under two start-code decisions' worth, read whole with its head; and
  // larger than a head read, whose rest is read straight into its block
  // together with what follows it.
  for (const int32_t kSize : {700, 20000}) {
    SCOPED_TRACE(kSize);
    const std::vector<uint8_t> first = DevicePicture(kSize, 1);
    const std::vector<uint8_t> second = DevicePicture(kSize, 2);
    const std::string part =
        "--myboundary\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(kSize) + "\r\n\r\n";
    auto stream = [&](const std::vector<uint8_t>& picture) {
      std::vector<uint8_t> bytes(part.begin(), part.end());
      bytes.insert(bytes.end(), picture.begin(), picture.end());
      bytes.push_back('\r');
      bytes.push_back('\n');
      return bytes;
    };
    std::vector<uint8_t> both = stream(first);
    const std::size_t secondStart = both.size();
    const std::vector<uint8_t> tail = stream(second);
    both.insert(both.end(), tail.begin(), tail.end());
    const std::size_t secondPicture = secondStart + part.size();
    struct Piece {
      std::size_t end;       // the bytes of `both` up to here go out next
      std::size_t awaiting;  // pictures published before they go
    };
    struct Case {
      const char* name;
      std::vector<Piece> pieces;
    };
    const Case cases[] = {
        {"both at once", {{both.size(), 0}}},
        // Sent with the first picture, so read with it: published once the
        // first one is.
        {"the second picture's last byte alone", {{both.size() - 3, 0}, {both.size(), 1}}},
        {"the second head under 512 bytes with the first picture",
         {{secondPicture + 300, 0}, {both.size(), 1}}},
        {"the second head's first bytes alone",
         {{secondStart, 0}, {secondPicture + 100, 1}, {both.size(), 1}}},
        {"the first picture without its line end, then the rest", {{secondStart - 2, 0}, {both.size(), 1}}},
        {"the line end alone between the pictures",
         {{secondStart - 2, 0}, {secondStart, 1}, {both.size(), 1}}},
        {"every piece 97 bytes", {}},
    };
    std::vector<Case> table(std::begin(cases), std::end(cases));
    for (std::size_t end = 97; end < both.size(); end += 97) table.back().pieces.push_back({end, 0});
    table.back().pieces.push_back({both.size(), 0});
    for (const Case& c : table) {
      SCOPED_TRACE(c.name);
      LiteralDeviceStream stream(media_, unitId);
      const std::string node = Node(unitId++, 0);
      const int fd = stream.Open();
      ASSERT_GE(fd, 0);
      const std::string answer =
          "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=myboundary\r\n\r\n";
      ASSERT_EQ(::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL), static_cast<ssize_t>(answer.size()));
      std::size_t sent = 0;
      for (const Piece& piece : c.pieces) {
        if (piece.awaiting > 0) {
          ASSERT_TRUE(WaitPictures(node, piece.awaiting));
        }
        ASSERT_EQ(::send(fd, both.data() + sent, piece.end - sent, MSG_NOSIGNAL),
                  static_cast<ssize_t>(piece.end - sent));
        sent = piece.end;
      }
      // The device stays connected and sends nothing more.
      EXPECT_TRUE(WaitPictures(node, 2));
      const auto pictures = Pictures(node);
      ASSERT_EQ(pictures.size(), 2U);
      EXPECT_EQ(pictures[0].payload, first);
      EXPECT_EQ(pictures[1].payload, second);
    }
  }
}

// Whatever sizes follow one another in the stream, every picture comes out
// whole and in order: one much larger than the last, one at the top of a
// memory block's size class, and a backlog of small pictures sent at once
// behind a large one (more than one read's worth of them), then a large one.
TEST_F(JpegStreamTest, PicturesOfChangingSizesComeWholeAndInOrder) {
  struct Case {
    const char* name;
    std::vector<int32_t> sizes;  // the first is published before the rest are sent, at once
  };
  std::vector<int32_t> backlog = {60000};
  backlog.insert(backlog.end(), 120, 700);
  backlog.push_back(60000);
  const Case cases[] = {
      {"twice the last", {20000, 40000, 20000}},
      {"far larger than the last", {700, 20000, 700}},
      {"at the top of its block's size class", {65500, 65500, 65500}},
      {"a backlog of small pictures behind a large one", backlog},
  };
  int unitId = 50;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<uint8_t>> pictures;
    std::vector<uint8_t> rest;
    std::vector<uint8_t> first;
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      pictures.push_back(DevicePicture(c.sizes[i], static_cast<uint8_t>(i + 1)));
      const std::string part = "--myboundary\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                               std::to_string(c.sizes[i]) + "\r\n\r\n";
      std::vector<uint8_t>& into = i == 0 ? first : rest;
      into.insert(into.end(), part.begin(), part.end());
      into.insert(into.end(), pictures.back().begin(), pictures.back().end());
      into.push_back('\r');
      into.push_back('\n');
    }
    LiteralDeviceStream stream(media_, unitId);
    const std::string node = Node(unitId++, 0);
    const int fd = stream.Open();
    ASSERT_GE(fd, 0);
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=myboundary\r\n\r\n";
    first.insert(first.begin(), answer.begin(), answer.end());
    ASSERT_EQ(::send(fd, first.data(), first.size(), MSG_NOSIGNAL), static_cast<ssize_t>(first.size()));
    ASSERT_TRUE(WaitPictures(node, 1));
    ASSERT_EQ(::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL), static_cast<ssize_t>(rest.size()));
    EXPECT_TRUE(WaitPictures(node, pictures.size()));
    const auto published = Pictures(node);
    ASSERT_EQ(published.size(), pictures.size());
    for (std::size_t i = 0; i < pictures.size(); ++i) {
      EXPECT_EQ(published[i].payload, pictures[i]) << "picture " << i;
    }
    EXPECT_EQ(stream.Session().GetDropped(), 0);
  }
}

}  // namespace
}  // namespace tuvo::test
