// The picture session's reception on any bytes: the stream after the reply
// header, cut into reads the way the session reads (never past the picture
// being assembled), at sizes the input's first byte chooses. Every picture
// published must be whole (start and end code, its declared length, within
// the bounds); nothing may crash or grow without bound.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "framework/testing/message_layers.h"
#include "services/device-family/device/com_brev_client_session_jpeg_stream_win.h"
#include "services/device-family/device/com_brev_unit_info.h"
#include "services/device-family/wire/jpeg_picture_format.h"

namespace {

using namespace tuvo;

using Layers = test::MessageLayers;

class Checker : public DeviceMessageReceiver {
 public:
  int32_t Message(TuvoMessage& message, int32_t) override {
    if (message.GetType() != ComBrevClientSessionJpegStreamWin::kPictureMessageType) return 1;
    BaseMemoryBlock data = message.GetData();
    const uint8_t* p = data.GetData();
    const int32_t n = data.GetDataSize();
    if (p == nullptr || n < kJpegMinPictureBytes || n > kJpegMaxPictureBytes) __builtin_trap();
    if (p[0] != 0xFF || p[1] != 0xD8 || p[n - 2] != 0xFF || p[n - 1] != 0xD9) __builtin_trap();
    if (JpegSizeField(p) != n) __builtin_trap();
    return 1;
  }
};

class Context : public DeviceServiceContext {
 public:
  std::shared_ptr<DeviceMessageReceiver> GetServiceObject(const std::string&, const std::string&) override {
    return checker_;
  }

 private:
  std::shared_ptr<Checker> checker_ = std::make_shared<Checker>();
};

class Session : public ComBrevClientSessionJpegStreamWin {
 public:
  using ComBrevClientSessionJpegStreamWin::ComBrevClientSessionJpegStreamWin;
  void Begin() {
    InitInstance();
    state_ = kStateAwaitFirstData;  // the reply header was accepted
  }
  // One read of at most `wanted` bytes, as large as the session would ask
  // for; the bytes it took.
  std::size_t Read(const uint8_t* data, std::size_t wanted) {
    const RecvSlot& slot = CurrentSlot();
    const int32_t missing = slot.nSize - slot.received;
    const std::size_t most = missing > 0 ? static_cast<std::size_t>(std::min(missing, maxRecvSize_))
                                         : static_cast<std::size_t>(maxRecvSize_);
    const std::size_t n = std::min(wanted, most);
    std::memcpy(recvBuffer_.data(), data, n);
    lastRead_ = static_cast<int32_t>(n);
    ProcessRecvData();
    if (backData_->nSize > 2 * maxRecvSize_) __builtin_trap();
    return n;
  }
  void End() { ExitInstance(); }
};

// One session for every input (its set-up is the costly part); each input
// starts it afresh, as a new thread would.
Session& TheSession() {
  static Layers layers;
  static Context context;
  static const auto unit = std::make_shared<ComBrevUnitInfo>();
  static Session* session = [] {
    auto* s = new Session(&context);
    if (!s->SetSessionInfo("127.0.0.1", 80, 0, 0, 30, "qvga", "tuvo.com.kd-109", unit)) __builtin_trap();
    return s;
  }();
  return *session;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::size_t step = 1 + static_cast<std::size_t>(data[0]) * 64;
  Session& session = TheSession();
  session.Begin();
  const uint8_t* rest = data + 1;
  std::size_t left = size - 1;
  while (left > 0) {
    const std::size_t n = session.Read(rest, std::min(step, left));
    rest += n;
    left -= n;
  }
  session.End();
  return 0;
}
