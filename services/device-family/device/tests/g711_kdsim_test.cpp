// The two audio sessions against kdsim and a bare loopback peer: kdsim's
// tone arrives byte for byte with packet times in 64 ms steps; a tone we
// send is recorded by kdsim byte for byte (ffprobe reads it), also when
// kdsim reads so slowly that our writes come back short; and the
// audio-to-device channel states follow the protocol.
#include <sys/socket.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "platform/clock/clock.h"
#include "services/device-family/device/com_brev_client_session_g711_in_stream_win.h"
#include "services/device-family/device/tests/device_kdsim_fixture.h"
#include "services/device-family/device/tests/g711_audio_sink.h"

namespace tuvo::test {
namespace {

constexpr char kService[] = "tuvo.com.kd-109";

std::vector<uint8_t> ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Waits against real time (the tests may stop the framework clock).
template <class Pred>
bool WaitReal(Pred done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Runs a program to its end and gives its standard output's lines.
std::vector<std::string> RunProgram(const std::vector<std::string>& argv) {
  ChildProcess p(argv);
  std::vector<std::string> lines;
  for (std::string line = p.ReadLine(); !line.empty(); line = p.ReadLine()) lines.push_back(line);
  return lines;
}

bool HaveProgram(const char* name) {
  for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/bin/"}) {
    if (::access((std::string(dir) + name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// A µ-law tone of `packets` × 512 samples at 8000 per second, made by ffmpeg.
std::vector<uint8_t> MakeTone(const std::filesystem::path& dir, int hz, int packets) {
  const std::filesystem::path file = dir / ("tone" + std::to_string(hz) + ".ulaw");
  const double seconds = packets * kG711AudioBytes / 8000.0;
  RunProgram({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
       "sine=frequency=" + std::to_string(hz) + ":sample_rate=8000:duration=" + std::to_string(seconds), "-ac", "1",
       "-ar", "8000", "-c:a", "pcm_mulaw", "-f", "mulaw", file.string()});
  std::vector<uint8_t> tone = ReadAll(file);
  tone.resize(std::min(tone.size(), static_cast<std::size_t>(packets) * kG711AudioBytes));
  return tone;
}

// One number of kdsim's counters line ("... name=value ...").
int64_t Counter(const std::string& line, const std::string& name) {
  const auto at = line.find(" " + name + "=");
  return at == std::string::npos ? -1 : std::stoll(line.substr(at + name.size() + 2));
}

class G711KdsimTest : public DeviceKdsimTest {
 protected:
  G711KdsimTest() { context_ = &audio_; }
  void TearDown() override {
    Clock::Reset();
    wnd_.reset();  // the sessions end before the context they report to
  }

  ComBrevUnitInfo& Unit() { return *wnd_->GetUnit(0); }
  ComBrevClientSessionG711InStreamWin* Sender() {
    return dynamic_cast<ComBrevClientSessionG711InStreamWin*>(wnd_->GetSession(0, ComBrevClientWndWin::SessionKind::kG711In));
  }
  // How far each side of a tone sent to kdsim got, for a recording that
  // stays short.
  std::string SendProgress(const std::filesystem::path& recording, std::size_t want) {
    std::ostringstream out;
    out << "recorded " << ReadAll(recording).size() << " of " << want << " bytes; packets written "
        << Sender()->GetPacketsWritten() << ", short writes " << Sender()->GetShortWrites() << ", waiting "
        << Unit().GetG711InCount() << ", state " << wnd_->GetG711InState(0, 0) << "; kdsim "
        << sim_->Command("counters 0");
    return out.str();
  }
  int AudioRequests() {
    int n = 0;
    for (const auto& l : HttpLines(0)) n += l.rfind("GET /api/audio?", 0) == 0 ? 1 : 0;
    return n;
  }

  // Reserves the unit's audio input over HTTP and connects the send session.
  void ReserveAndConnect() {
    ASSERT_EQ(wnd_->StartHttpCtrl(0, 0, kService), 0);
    Request(0, "param?system.model", 1);  // the control connection is up (no object answers it here)
    wnd_->SetG711InState(0, 0, g711in::kNotReserved);
    ASSERT_EQ(wnd_->ReserveG711In(0, 0), 0);
    ASSERT_TRUE(WaitReal([&] { return wnd_->GetG711InState(0, 0) == g711in::kReserved; }))
        << "state " << wnd_->GetG711InState(0, 0);
    ASSERT_EQ(wnd_->ConnectG711In(0, 0), 0);
    ASSERT_TRUE(WaitReal([&] { return wnd_->GetG711InState(0, 0) == g711in::kConnected; }))
        << "state " << wnd_->GetG711InState(0, 0);
  }

  // Hands the tone to the send session packet by packet, as fast as the ring
  // takes them (a microphone would drop what does not fit; the test waits).
  void SendTone(const std::vector<uint8_t>& tone) {
    for (std::size_t at = 0; at + kG711AudioBytes <= tone.size(); at += kG711AudioBytes) {
      ASSERT_TRUE(WaitReal([&] { return Unit().GetG711InCount() < ComBrevUnitInfo::kG711InMaxWaiting; }));
      ASSERT_EQ(wnd_->SendG711In(0, kG711InChannel, static_cast<uint32_t>(at), tone.data() + at), 0);
    }
  }

  AudioContext audio_;
};

TEST_F(G711KdsimTest, DeviceToneArrivesByteIdenticalInPacketTimeSteps) {
  ASSERT_NO_FATAL_FAILURE(StartUnits({"model=KD-109"}));
  // Time stands still but for 80 ms per packet, so that the clock always
  // overtakes the packet times: each packet's time is then fixed by the rule.
  ClockOverride clock;
  Clock::SetManual(true);
  audio_.onPacket = [](const AudioPacket&) { Clock::Advance(80); };

  ASSERT_EQ(wnd_->StartG711Stream(0, 0, kG711OutChannel, 1, 0, kService), kG711OutChannel);
  ASSERT_EQ(wnd_->StartG711Stream(0, 0, kG711OutChannel, 1, 0, kService), -1) << "one per unit";
  ASSERT_EQ(wnd_->ResetG711Stream(0, 0, 30, 0), 0);
  // Spoiled packets, a stamp jump and packets split into small writes, along the way.
  ASSERT_TRUE(audio_.WaitForPackets(8));
  EXPECT_EQ(sim_->Command("fault 0 badlen 2"), "ok");
  ASSERT_TRUE(audio_.WaitForPackets(16));
  EXPECT_EQ(sim_->Command("fault 0 stampjump"), "ok");
  ASSERT_TRUE(audio_.WaitForPackets(24));
  EXPECT_EQ(sim_->Command("fault 0 split 4"), "ok");
  ASSERT_TRUE(audio_.WaitForPackets(40));
  wnd_->ResetG711Stream(0, 0, 0, 0);

  const auto packets = audio_.Packets();
  std::vector<uint8_t> tone = ReadAll(std::filesystem::path(KDSIM_MEDIA) / "sine.ulaw");
  tone.resize(tone.size() / kG711AudioBytes * kG711AudioBytes);
  ASSERT_GE(tone.size(), 40u * kG711AudioBytes);
  std::vector<uint8_t> heard;
  for (std::size_t k = 0; k < 40; ++k) heard.insert(heard.end(), packets[k].audio.begin(), packets[k].audio.end());
  EXPECT_TRUE(heard == std::vector<uint8_t>(tone.begin(), tone.begin() + static_cast<long>(heard.size())))
      << "the concatenated payloads are kdsim's tone";

  EXPECT_EQ(packets[0].time, packets[0].clockText) << "the first packet takes the clock";
  int jumps = 0;
  for (std::size_t k = 1; k < 40; ++k) {
    const uint32_t step = static_cast<uint32_t>(std::stoul(packets[k].stamp) - std::stoul(packets[k - 1].stamp));
    if (step == static_cast<uint32_t>(kG711AudioBytes)) {
      EXPECT_EQ(TimeTextMs(packets[k].time) - TimeTextMs(packets[k - 1].time), kG711PacketMs) << "packet " << k;
    } else {
      ++jumps;
      EXPECT_EQ(step, 100000u + kG711AudioBytes) << "packet " << k;
      EXPECT_EQ(packets[k].time, packets[k].clockText) << "a stamp jump takes the clock, packet " << k;
    }
  }
  EXPECT_EQ(jumps, 1);
}

TEST_F(G711KdsimTest, ResetConnectsDisconnectsAndReportsAsAsked) {
  ASSERT_NO_FATAL_FAILURE(StartUnits({"model=KD-109"}));
  audio_.served = [](const std::string&, const std::string& interface) { return interface != "stream.video.jpeg"; };
  ASSERT_EQ(wnd_->StartG711Stream(0, 0, kG711OutChannel, 0, 1, kService), kG711OutChannel);
  EXPECT_EQ(wnd_->ResetG711Stream(0, 1, 30, 0), -1) << "index 1 has no session";
  ASSERT_EQ(wnd_->ResetG711Stream(0, 0, 30, 0), 0);
  ASSERT_TRUE(audio_.WaitForPackets(2));
  ASSERT_EQ(wnd_->ResetG711Stream(0, 0, 30, 0), 0);  // already connected: nothing
  ASSERT_EQ(wnd_->ResetG711Stream(0, 0, 0, 0), 0);   // disconnects, no report
  ASSERT_EQ(wnd_->ResetG711Stream(0, 0, 30, 0), 0);  // connects again
  ASSERT_TRUE(WaitReal([&] { return AudioRequests() == 2; }));
  const std::size_t before = audio_.PacketCount();
  ASSERT_TRUE(audio_.WaitForPackets(before + 2)) << "packets flow on the new connection";
  ASSERT_EQ(wnd_->ResetG711Stream(0, 0, 0, 1), 0);  // disconnects and reports
  ASSERT_TRUE(audio_.WaitFor(1));
  const auto reports = audio_.All();
  ASSERT_EQ(reports.size(), 1u) << "one report, from the reset that asked for it";
  EXPECT_EQ(reports[0].node, "tuvo.com.kd-109[0]/unit[0]");
  EXPECT_EQ(reports[0].Get("/param/name"), "error");
  EXPECT_EQ(reports[0].Get("/param/error"), "Not Found") << "the unit never delivered a picture";
  EXPECT_EQ(reports[0].Get("/param/ch"), "10");
  EXPECT_EQ(HttpLines(0).back(), "GET /api/audio?assured=0&lowdelay=1 HTTP/1.1");
  EXPECT_EQ(AudioRequests(), 2) << "a connect while connected sends nothing";
}

TEST_F(G711KdsimTest, SentToneIsRecordedByteIdenticalAndReadableByFfprobe) {
  if (!HaveProgram("ffmpeg") || !HaveProgram("ffprobe")) GTEST_SKIP() << "ffmpeg and ffprobe are needed";
  TempDir work;
  ASSERT_NO_FATAL_FAILURE(
      StartUnits({"model=KD-109 user=admin pass=pw"}, {"--record-dir", work.Path().string()}));
  const std::vector<uint8_t> tone = MakeTone(work.Path(), 600, 60);
  ASSERT_EQ(tone.size(), 60u * kG711AudioBytes);
  ASSERT_EQ(wnd_->StartG711InStream(0, 0, 12, kService), -1) << "only channel 11";
  ASSERT_EQ(wnd_->StartG711InStream(0, 0, kG711InChannel, kService), kG711InChannel);
  EXPECT_EQ(wnd_->GetG711InState(0, 0), g711in::kFree);
  ReserveAndConnect();
  SendTone(tone);

  const std::filesystem::path recording = work.Path() / "audio_in_unit0.ulaw";
  ASSERT_TRUE(WaitReal([&] { return ReadAll(recording).size() >= tone.size(); }))
      << SendProgress(recording, tone.size());
  EXPECT_TRUE(ReadAll(recording) == tone) << "kdsim recorded exactly the tone";
  const std::string counters = sim_->Command("counters 0");
  EXPECT_EQ(Counter(counters, "audio_in_skipped"), 0) << counters;
  EXPECT_EQ(Sender()->GetPacketsWritten(), 60u);

  const auto probe = RunProgram({"ffprobe", "-v", "error", "-f", "mulaw", "-ar", "8000", "-show_entries",
                          "stream=codec_name,sample_rate,channels", "-of", "default=noprint_wrappers=1",
                          recording.string()});
  const std::vector<std::string> expected = {"codec_name=pcm_mulaw", "sample_rate=8000", "channels=1"};
  EXPECT_EQ(probe, expected);

  // An orderly end: only once the service object asks for it (13).
  wnd_->SetG711InState(0, 0, g711in::kDisconnectWanted);
  ASSERT_EQ(wnd_->DisconnectG711In(0, 0), 0);
  ASSERT_TRUE(WaitReal([&] { return wnd_->GetG711InState(0, 0) == g711in::kFree; }));
}

TEST_F(G711KdsimTest, ShortWritesToASlowDeviceKeepTheRecordingIdentical) {
  if (!HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is needed";
  TempDir work;
  ASSERT_NO_FATAL_FAILURE(
      StartUnits({"model=KD-109 user=admin pass=pw"}, {"--record-dir", work.Path().string()}));
  const std::vector<uint8_t> tone = MakeTone(work.Path(), 1000, 150);
  ASSERT_EQ(tone.size(), 150u * kG711AudioBytes);
  ASSERT_EQ(wnd_->StartG711InStream(0, 0, kG711InChannel, kService), kG711InChannel);
  EXPECT_EQ(sim_->Command("fault 0 slowread"), "ok");
  ReserveAndConnect();
  SendTone(tone);

  const std::filesystem::path recording = work.Path() / "audio_in_unit0.ulaw";
  ASSERT_TRUE(WaitReal([&] { return ReadAll(recording).size() >= tone.size(); }))
      << SendProgress(recording, tone.size());
  EXPECT_TRUE(ReadAll(recording) == tone) << "nothing lost, nothing out of place";
  EXPECT_EQ(Counter(sim_->Command("counters 0"), "audio_in_skipped"), 0) << "the packet stream stayed aligned";
  EXPECT_GT(Sender()->GetShortWrites(), 0u) << "the slow reader made writes come back short";
  EXPECT_EQ(wnd_->GetG711InState(0, 0), g711in::kConnected);
}

TEST_F(G711KdsimTest, AudioInputStatesFollowTheProtocol) {
  ASSERT_NO_FATAL_FAILURE(StartUnits({"model=KD-109 user=admin pass=pw"}));
  ASSERT_EQ(wnd_->StartG711InStream(0, 0, kG711InChannel, kService), kG711InChannel);
  ComBrevUnitInfo& u = Unit();

  // Not reserved (15): a connect does nothing. A disconnect asked for
  // (13) after it shows that both were handled.
  ASSERT_EQ(wnd_->ConnectG711In(0, 0), 0);
  wnd_->SetG711InState(0, 0, g711in::kDisconnectWanted);
  ASSERT_EQ(wnd_->DisconnectG711In(0, 0), 0);
  ASSERT_TRUE(WaitReal([&] { return wnd_->GetG711InState(0, 0) == g711in::kFree; }));
  ReserveAndConnect();  // connects: the session was still idle

  // Connected (9): a disconnect nobody asked for does nothing.
  ASSERT_EQ(wnd_->DisconnectG711In(0, 0), 0);
  // Twelve packets waiting and one send message: ten go, the next message
  // sends the other two.
  std::vector<uint8_t> audio(kG711AudioBytes, 0x7F);
  for (uint32_t stamp = 0; stamp < 12; ++stamp) u.PutG711In(stamp * 512, audio.data(), 0);
  ASSERT_TRUE(Sender()->Post(kWmNbrevSendG711In, 0, 0));
  ASSERT_TRUE(WaitReal([&] { return Sender()->GetPacketsWritten() == 10; }));
  EXPECT_EQ(u.GetG711InCount(), 2);
  ASSERT_TRUE(Sender()->Post(kWmNbrevSendG711In, 0, 0));
  ASSERT_TRUE(WaitReal([&] { return Sender()->GetPacketsWritten() == 12; }));
  ASSERT_TRUE(WaitReal([&] { return Counter(sim_->Command("counters 0"), "audio_in_packets") == 12; }))
      << "the connection stayed up";
  EXPECT_EQ(wnd_->GetG711InState(0, 0), g711in::kConnected);

  // The device goes: 9 -> 8.
  sim_->Stop();
  ASSERT_TRUE(WaitReal([&] { return wnd_->GetG711InState(0, 0) == g711in::kLost; }));
  // While not connected a packet is queued but no send is posted.
  EXPECT_EQ(wnd_->SendG711In(0, kG711InChannel, 0, audio.data()), -1);
  EXPECT_EQ(u.GetG711InCount(), 1);
}

// A bare peer: refuses, then accepts and talks back, then closes.
TEST(G711InPeerTest, ConnectFailureDeviceDataAndCloseMoveTheState) {
  EnsureDeviceSetup();
  AudioContext audio;
  const LoopbackListener refusing(false);  // kept bound: no other socket can take the port meanwhile
  const int refusedPort = refusing.Port();
  LoopbackListener peer;
  {
    ComBrevClientWndWin wnd(&audio);
    wnd.SetUnitInfo(0, 0, "127.0.0.1", 1, 1, 1, 1, refusedPort, 0, 0, "u", "p");
    wnd.SetUnitInfo(1, 1, "127.0.0.1", 1, 1, 1, 1, peer.Port(), 0, 0, "u", "p");
    ASSERT_EQ(wnd.StartG711InStream(0, 0, kG711InChannel, kService), kG711InChannel);
    ASSERT_EQ(wnd.StartG711InStream(1, 1, kG711InChannel, kService), kG711InChannel);

    // Refused connect: 6 -> 7 -> 8.
    wnd.SetG711InState(0, 0, g711in::kReserved);
    ASSERT_EQ(wnd.ConnectG711In(0, 0), 0);
    ASSERT_TRUE(WaitReal([&] { return wnd.GetG711InState(0, 0) == g711in::kLost; }));
    // A close while still connecting (7) ends free (15), not lost; on
    // loopback a connect never stays pending, so the close event is posted.
    wnd.SetG711InState(0, 0, g711in::kConnecting);
    ASSERT_TRUE(wnd.GetSession(0, ComBrevClientWndWin::SessionKind::kG711In)->Post(kWmNbrevClose, 0, 0));
    ASSERT_TRUE(WaitReal([&] { return wnd.GetG711InState(0, 0) == g711in::kFree; }));

    // Accepted: 9; the peer's 250 bytes are three reads of at most 100, each
    // one empty notice to the audio-to-device object.
    wnd.SetG711InState(1, 0, g711in::kReserved);
    ASSERT_EQ(wnd.ConnectG711In(1, 0), 0);
    const int c = peer.Accept();
    ASSERT_GE(c, 0);
    ASSERT_TRUE(WaitReal([&] { return wnd.GetG711InState(1, 0) == g711in::kConnected; }));
    const std::string talk(250, 'x');
    ASSERT_EQ(::send(c, talk.data(), talk.size(), MSG_NOSIGNAL), 250);
    ASSERT_TRUE(audio.WaitForNotices(3));
    // The peer closes: 9 -> 8.
    ::close(c);
    ASSERT_TRUE(WaitReal([&] { return wnd.GetG711InState(1, 0) == g711in::kLost; }));
    EXPECT_EQ(audio.Notices(), 3);
  }
}

}  // namespace
}  // namespace tuvo::test
