// The session base's reception (response header, first data, bodies of
// known size with back data) and its error reports, driven by a small
// picture-reading kind against kdsim's picture stream.
#include <cstring>

#include "services/device-family/device/com_brev_client_session_win.h"
#include "services/device-family/device/com_brev_unit_info.h"
#include "services/device-family/device/tests/device_kdsim_fixture.h"

namespace tuvo::test {
namespace {

// Posting this makes the session connect; the tests post it again to get a fresh attempt from the
// same object.
constexpr int32_t kStartMessage = kWmNbrevSendJpegCtrl + 50;

// Reads kdsim's pictures the way the picture session does: a start code,
// the size at offset 40 of the picture, then the body.
class PictureKind : public ComBrevClientSessionWin {
 public:
  // The limit of 10000 lies between the two picture sizes tested, so a padded picture of 23000
  // bytes cannot come in one read.
  PictureKind(DeviceServiceContext* context, int input) : ComBrevClientSessionWin(context, "test.picture"), input_(input) {
    maxRecvSize_ = 10000;
  }
  // Hands out a copy made under the lock, because the session goes on adding pictures while the
  // test looks at them.
  std::vector<std::vector<uint8_t>> Pictures() {
    std::lock_guard lock(mutex_);
    return pictures_;
  }
  std::size_t Count() {
    std::lock_guard lock(mutex_);
    return pictures_.size();
  }

 protected:
  void OnSessionMessage(const platform::WorkerMessage& m) override {
    if (m.id == kStartMessage && Connect()) state_ = kStateConnecting;
  }
  int SendRequest() override {
    const std::string request = "GET /api/video?input=" + std::to_string(input_) +
                                "&framerate=10&framesize=qvga HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    return static_cast<int>(socket_->Send(request.data(), request.size()));
  }
  // Returns where the start code begins, -2 when more bytes are needed, or -1 when four or more
  // bytes hold no code. A code counts only with 51 bytes from its start, the 40 before the size
  // text plus its 11 characters: found at 10, it gives -2 in 60 bytes and 10 in 61.
  int32_t GetStartCodePos(const uint8_t* data, int32_t length) override {
    static const uint8_t kStart[] = {0xFF, 0xD8, 0xFF, 0xE0};
    for (int32_t i = 0; i + 4 <= length; ++i) {
      if (std::memcmp(data + i, kStart, 4) == 0) return length - i >= 51 ? i : -2;
    }
    return length < 4 ? -2 : -1;
  }
  int32_t GetSize(const uint8_t* body) override {
    // The 11 characters are copied into a string first so that strtol has an end to stop at. The
    // number covers the whole picture, start code included.
    return static_cast<int32_t>(std::strtol(std::string(reinterpret_cast<const char*>(body) + 40, 11).c_str(), nullptr, 10));
  }
  void OnRecvComplete() override {
    RecvSlot& slot = CurrentSlot();
    // Reached with a body still incomplete, or in another state, this does nothing; a picture is
    // taken only when exactly nSize bytes are in.
    if (state_ != kStateBody || slot.received != slot.nSize) return;
    {
      std::lock_guard lock(mutex_);
      pictures_.push_back(slot.buffer);
    }
    // The slot is cleared only after its buffer has been copied into the list. Going back to
    // kStateAwaitFirstData makes the next bytes be searched for a start code again.
    ClearRecvBuffer(slot);
    NextRecvIndex(recvIndex_);
    state_ = kStateAwaitFirstData;
  }

 private:
  int input_;
  std::mutex mutex_;
  std::vector<std::vector<uint8_t>> pictures_;  // guarded by mutex_
};

class SessionBaseTest : public DeviceKdsimTest {
 protected:
  // Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
  // The session gets its address and names before its thread starts, and the start message comes
  // last.
  std::unique_ptr<PictureKind> Open(int input, int channel) {
    auto kind = std::make_unique<PictureKind>(&ctx_, input);
    EXPECT_TRUE(kind->SetSessionInfo(unit_, "127.0.0.1", sim_->Unit(0).jpeg, 0, channel, "tuvo.com.kd-109"));
    EXPECT_TRUE(kind->Start());
    kind->Post(kStartMessage, 0, 0);
    return kind;
  }
  // The object is destroyed only after the wait, since its thread uses it until it has ended.
  void Close(std::unique_ptr<PictureKind>& kind) {
    kind->PostQuit();
    EXPECT_TRUE(kind->WaitEnded(Clock::TickMs() + kHangMs));
    kind.reset();
  }
  std::shared_ptr<ComBrevUnitInfo> unit_ = std::make_shared<ComBrevUnitInfo>();
};

// Bodies longer than one read and shorter than one (the rest of a read
// becomes back data that starts the next picture), also from small pieces.
TEST_F(SessionBaseTest, PicturesAreAssembledWhole) {
  for (const int bytes : {23000, 0}) {  // padded past one read; as made (under one read)
    StartUnits({"model=KD-109 inputs=1 picture_bytes=" + std::to_string(bytes)});
    for (const bool split : {false, true}) {
      SCOPED_TRACE(std::to_string(bytes) + (split ? " split" : ""));
      if (split) sim_->Command("fault 0 split");
      auto kind = Open(1, 0);
      ASSERT_TRUE(WaitUntil([&] { return kind->Count() >= 4; }));
      const auto pictures = kind->Pictures();
      Close(kind);
      for (const auto& p : pictures) {
        ASSERT_GE(p.size(), static_cast<std::size_t>(bytes));
        // The size text must match the bytes collected, and the JPEG start and end markers must
        // sit at the edges. Back data lost or added twice between pictures would break one of
        // these.
        EXPECT_EQ(std::stoul(std::string(p.begin() + 40, p.begin() + 51)), p.size());
        EXPECT_EQ(p[0], 0xFF);
        EXPECT_EQ(p[1], 0xD8);
        EXPECT_EQ(p[p.size() - 2], 0xFF);
        EXPECT_EQ(p[p.size() - 1], 0xD9);
      }
    }
    // Each picture size needs a new simulator, so the window and then the simulator go before
    // StartUnits runs again.
    wnd_.reset();
    sim_.reset();
  }
  EXPECT_EQ(ctx_.Count(), 0U) << "no error reports";
}

TEST_F(SessionBaseTest, RefusalsAreReportedWithTheConfiguredTexts) {
  test::CapturedLog log;
  StartUnits({"model=KD-109 inputs=1"});
  auto kind = Open(2, 1);  // input 2 is not encoded: 456
  // A refusal gives two messages in this order: a report from the unit with the channel as a
  // parameter, then blank data from the channel itself. Both must be taken before the next
  // attempt.
  Received r = ctx_.Next();
  EXPECT_EQ(r.node, "tuvo.com.kd-109[0]/unit[0]");
  EXPECT_EQ(r.interface, "control.5xx");
  EXPECT_EQ(r.Get("/command"), "REPORT");
  EXPECT_EQ(r.Get("/param/name"), "error");
  EXPECT_EQ(r.Get("/param/ch"), "1");
  EXPECT_EQ(r.Get("/param/error"), "456 Header Field Not Valid for Resource");
  r = ctx_.Next();
  EXPECT_EQ(r.node, "tuvo.com.kd-109[0]/unit[0]/ch[1]");
  EXPECT_EQ(r.Get("/command"), "DATA");
  EXPECT_EQ(r.Get("/param/blank"), "true");
  EXPECT_EQ(r.Get("/param/error"), "Not encoded");
  kind->Post(kStartMessage, 0, 0);  // the same answer again: reported again, warned once
  EXPECT_EQ(ctx_.Next().Get("/param/error"), "456 Header Field Not Valid for Resource");
  ctx_.Next();
  int warnings = 0;
  // The comparison adds 1 for each matching record, so two refusals with one warning give 1.
  for (const auto& rec : log.File().Records()) warnings += rec.firstText.find("NotEncoded") != std::string::npos;
  EXPECT_EQ(warnings, 1);

  sim_->Command("fault 0 401");
  kind->Post(kStartMessage, 0, 0);
  r = ctx_.Next();
  EXPECT_EQ(r.Get("/param/error"), "HTTP/1.1 401 Authorization Required");
  EXPECT_EQ(ctx_.Next().Get("/param/error"), "HTTP/1.1 401 Authorization Required") << "the status line is the text";
  Close(kind);

}

TEST_F(SessionBaseTest, ACloseWhileAwaitingTheAnswerReportsNotFoundOrNotConnect) {
  ClosingDevice device;
  // The flag's value picks the pair of texts: 0 gives "Not Found" and 1 gives "Not Connect", the
  // reverse of what the setter's name suggests.
  const struct {
    uint8_t found;
    const char* name;
    const char* text;
  } cases[] = {{0, "Not Found", "Not found"}, {1, "Not Connect", "Disconnected"}};
  for (const auto& c : cases) {
    unit_->SetNotFound(c.found);
    PictureKind kind(&ctx_, 1);
    ASSERT_TRUE(kind.SetSessionInfo(unit_, "127.0.0.1", device.Port(), 3, 2, "tuvo.com.kd-109"));
    ASSERT_TRUE(kind.Start());
    kind.Post(kStartMessage, 0, 0);
    const Received report = ctx_.Next();
    EXPECT_EQ(report.Get("/param/error"), c.name);
    EXPECT_EQ(report.Get("/param/ch"), "2");
    const Received blank = ctx_.Next();
    EXPECT_EQ(blank.node, "tuvo.com.kd-109[0]/unit[3]/ch[2]");
    EXPECT_EQ(blank.Get("/param/error"), c.text);
    // The session lives on the stack, so its thread has to end before the loop body does.
    kind.PostQuit();
    ASSERT_TRUE(kind.WaitEnded(Clock::TickMs() + kHangMs));
  }
}

}  // namespace
}  // namespace tuvo::test
