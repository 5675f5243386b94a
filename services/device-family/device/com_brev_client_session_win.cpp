/*
 * Carries a device connection through its life on the session's worker thread. OnMessage turns
 * queued socket events into calls. A read lands in recvBuffer_, and ProcessRecvData passes it on
 * by state_: first the HTTP header, then the search for a start code, then the body, which
 * AppendRecvData copies into the current ring slot. Bytes that cannot be used yet wait as back
 * data and are joined to the next read. SetSessionInfo has to come before the thread starts, and
 * InitInstance makes the ring and the back data the receive path needs. Errors go to the service
 * objects through NotifyError.
 */
#include "services/device-family/device/com_brev_client_session_win.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "services/device-family/device/com_brev_unit_info.h"
#include "services/device-family/device/device_message_builder.h"
#include "services/device-family/device/picture_values.h"
#include "services/device-family/wire/device_text.h"

namespace tuvo {
namespace {

constexpr char kSessionBaseLogName[] = "ComBrevClientSessionWin";

// The data as text: up to its end or a zero byte.
std::string_view AsText(const uint8_t* data, int32_t length) {
  const auto* text = reinterpret_cast<const char*>(data);
  const auto* zero = static_cast<const char*>(std::memchr(text, 0, static_cast<std::size_t>(length)));
  return std::string_view(text, zero != nullptr ? static_cast<std::size_t>(zero - text)
                                                : static_cast<std::size_t>(length));
}

}  // namespace

// The extra byte is for the zero that ProcessRecvData writes behind the last byte read;
// ReadCapacity leaves it out of what a read may fill.
ComBrevClientSessionWin::ComBrevClientSessionWin(DeviceServiceContext* context, const char* threadName)
    : worker_(threadName), context_(context), recvBuffer_(kReceiveBufferBytes + 1, 0) {}

ComBrevClientSessionWin::~ComBrevClientSessionWin() {
  // The dispatcher ends the thread first; this only frees what is left.
  socket_.reset();
}

// Fields are stored as they pass their checks, so a refused call can leave the earlier ones set;
// the session must not be started then. Ports 1 to 65535 and unit ids from 0 up are accepted,
// while the channel is stored unchecked. The error texts are looked up by service name, so that
// has to be stored first.
bool ComBrevClientSessionWin::SetSessionInfo(std::shared_ptr<ComBrevUnitInfo> unit, const std::string& ip, int32_t port,
                                             int32_t unitId, int32_t channel, const std::string& serviceName) {
  log_.SetName(BaseString(kSessionBaseLogName));
  if (unit == nullptr) return false;
  unit_ = std::move(unit);
  ip_ = ip;
  if (port < 1 || port > 65535) return false;
  port_ = port;
  if (unitId < 0) return false;
  unitId_ = unitId;
  channel_ = channel;
  serviceName_ = serviceName;
  if (context_ != nullptr) texts_ = context_->GetErrorTexts(serviceName_);
  return true;
}

bool ComBrevClientSessionWin::InitInstance() {
  // A kind may read more at once than the receive buffer's usual size.
  const auto capacity = static_cast<std::size_t>(std::max(maxRecvSize_, kReceiveBufferBytes)) + 1;
  if (recvBuffer_.size() < capacity) recvBuffer_.assign(capacity, 0);
  if (!ring_) {
    ring_ = std::make_unique<std::array<RecvSlot, kRingSlots>>();
    // Marks a slot that has not held a body yet: GetFirstData works out packetCount only while
    // this mark stands, and ClearRecvBuffer takes it away.
    for (RecvSlot& slot : *ring_) slot.firstUse = 1;
  }
  if (!backData_) {
    // Up to twice the maximum receive size; room is taken as bytes come.
    backData_ = std::make_unique<RecvSlot>();
    // With a maximum receive size of 65536 the back data may hold 131072 bytes, enough for a held
    // tail of one read joined to another full read.
    backDataLimit_ = 2 * std::max(maxRecvSize_, 1);
  }
  return true;
}

// Once ring_ and backData_ are gone, the null checks in OnClientSocketRecv, ProcessRecvData and
// KeepBackData turn late calls into no-ops.
void ComBrevClientSessionWin::ExitInstance() {
  if (ring_) {
    for (RecvSlot& slot : *ring_) ClearRecvBuffer(slot);
  }
  ring_.reset();
  backData_.reset();
  socket_.reset();
}

void ComBrevClientSessionWin::OnMessage(const platform::WorkerMessage& message) {
  switch (message.id) {
    case kWmNbrevConnect:
      OnClientSocketConnect(message.wParam, message.lParam);
      break;
    case kWmNbrevRecv:
      OnClientSocketRecv(message.wParam, message.lParam);
      break;
    case kWmNbrevClose:
      OnClientSocketClose(message.wParam, message.lParam);
      break;
    case kWmNbrevWriteReady:
      OnClientSocketWriteReady();
      break;
    case kWmNbrevTimer:
      OnTimer();
      break;
    default:
      OnSessionMessage(message);
  }
}

std::string ComBrevClientSessionWin::UnitNode() const {
  return serviceName_ + "[0]/unit[" + std::to_string(unitId_) + "]";
}

std::string ComBrevClientSessionWin::ChannelNode() const {
  return UnitNode() + "/ch[" + std::to_string(channel_) + "]";
}

std::shared_ptr<DeviceMessageReceiver> ComBrevClientSessionWin::FindObject(const std::string& node,
                                                                           const char* interface) const {
  return context_ != nullptr ? context_->GetServiceObject(node, interface) : nullptr;
}

// True means that an attempt was started, not that it succeeded: the outcome arrives later as
// kWmNbrevConnect. state_ is not changed here, and OnClientSocketConnect sends the request only if
// it finds kStateConnecting, so the caller has to see to that state.
bool ComBrevClientSessionWin::Connect() {
  if (ip_.empty() || ip_ == "0.0.0.0" || unit_ == nullptr) return false;
  if (!MayConnect()) return false;
  if (!socket_) socket_ = std::make_unique<platform::WorkerSocket>(worker_, false);
  socket_->CreateSocket(0);
  // Set before connecting, because TCP agrees its window scaling during the handshake and a larger
  // buffer set afterwards may not be used in full.
  if (receiveBufferBytes_ > 0) socket_->SetReceiveBufferSize(receiveBufferBytes_);
  OnConnectStarted();
  if (!socket_->Connect(ip_, port_)) {
    // A connect that fails at once still ends in a connect event.
    worker_.Post(kWmNbrevConnect, 0, errno != 0 ? errno : ECONNREFUSED);
  }
  // Back data of an earlier connection must not be joined to the first read of this one. Clearing
  // the flag is enough, since the readers test it before they look at nSize.
  backFlag_ = 0;
  return true;
}

// The hook runs first because it needs the state in which the connection ended; after the last
// line that state is lost.
void ComBrevClientSessionWin::Disconnect() {
  OnConnectionEnded(state_);
  socket_.reset();
  state_ = kStateIdle;
}

void ComBrevClientSessionWin::OnClientSocketConnect(int64_t /*wParam*/, int64_t error) {
  const std::string node = serviceName_ + "[0]/unit[";
  if (error != 0) {
    Disconnect();
    std::string text = "Connect Error(" + node;
    text += unit_ != nullptr ? std::to_string(unitId_) + "]/ch[" + std::to_string(channel_) + "])(" +
                                   std::to_string(unitId_) + ":" + std::to_string(channel_) + ")[" +
                                   std::to_string(error) + "]"
                             : "x])(x:" + std::to_string(channel_) + ")[" + std::to_string(error) + "]";
    log_.Info(unitId_, BaseString(kSessionBaseLogName), BaseString(text));
    return;
  }
  log_.Debug(unitId_, BaseString(kSessionBaseLogName), BaseString("Connect(" + ChannelNode() + ")"));
  // The answer cannot overtake the change of state: its receive event waits in this thread's queue
  // until this handler returns.
  if (state_ == kStateConnecting) {
    SendRequest();
    state_ = kStateAwaitHeader;
  }
}

void ComBrevClientSessionWin::OnClientSocketClose(int64_t /*wParam*/, int64_t /*error*/) {
  // Reported only while connected or waiting for a header; a close in the middle of a body ends
  // the connection without a report. The report has to come before Disconnect, which resets the
  // state tested here.
  if (state_ == kStateConnected || state_ == kStateAwaitHeader) NotifyError("Not Connect", cameraName_, channel_);
  Disconnect();
}

void ComBrevClientSessionWin::OnClientSocketRecv(int64_t /*wParam*/, int64_t /*lParam*/) {
  if (!socket_ || recvBuffer_.empty() || !ring_) return;
  const RecvSlot& slot = CurrentSlot();
  const int32_t missing = slot.nSize - slot.received;
  // The read size depends on the current slot. With nSize 50000 and received 48000, at most the
  // missing 2000 bytes are asked for, so the read stops at the body's end. With nothing missing,
  // the kind's own size for reads outside a body applies. The clamp keeps the request at 1 byte or
  // more and within the buffer.
  int32_t size = std::min(ReadBytesOutsideBody(), maxRecvSize_);
  if (missing > 0) size = std::min(missing, maxRecvSize_);
  if (missing < 0) size = std::min(kReceiveBufferBytes, maxRecvSize_);
  size = std::clamp(size, 1, ReadCapacity());
  const long n = socket_->Recv(recvBuffer_.data(), static_cast<std::size_t>(size));
  if (n > 0) {
    lastRead_ = static_cast<int32_t>(n);
    ProcessRecvData();
    return;
  }
  // Recv gives errors as negated codes. A lost connection only sets the state to idle here; the
  // socket itself is released in Disconnect.
  if (n < 0 && platform::IsConnectionLost(static_cast<int>(-n)) && state_ > kStateConnecting) state_ = kStateIdle;
}

int32_t ComBrevClientSessionWin::ReadCount() const {
  return std::clamp(lastRead_, 0, std::min(maxRecvSize_, ReadCapacity()));
}

int32_t ComBrevClientSessionWin::ReadCapacity() const {
  return std::max(static_cast<int32_t>(recvBuffer_.size()) - 1, 0);
}

// Replaces what was held. Too long a piece is refused and leaves the old bytes in place, so
// callers that want them gone call EmptyBackData. The buffer's size is its room, nSize the bytes
// in use. Room at least doubles up to the limit: 5000 bytes arriving at a room of 4096 make it
// 8192.
bool ComBrevClientSessionWin::KeepBackData(const uint8_t* data, int32_t length) {
  if (!backData_ || length < 0 || length > backDataLimit_) return false;
  std::vector<uint8_t>& held = backData_->buffer;
  if (static_cast<std::size_t>(length) > held.size()) {
    // `data` may lie in the old room: it is copied before that goes.
    const auto room = static_cast<std::size_t>(
        std::min(backDataLimit_, std::max({length, 4096, 2 * static_cast<int32_t>(held.size())})));
    std::vector<uint8_t> grown(room);
    std::memcpy(grown.data(), data, static_cast<std::size_t>(length));
    held.swap(grown);
  } else if (length > 0) {
    // The source may overlap the held bytes, which memcpy does not allow.
    std::memmove(held.data(), data, static_cast<std::size_t>(length));
  }
  backData_->nSize = length;
  backFlag_ = 1;
  return true;
}

void ComBrevClientSessionWin::ProcessRecvData() {
  if (recvBuffer_.empty() || !backData_ || unit_ == nullptr || !ring_) return;
  const int32_t n = ReadCount();
  recvBuffer_[static_cast<std::size_t>(n)] = 0;
  // Kept between reads so that joining a held tail to a read takes no allocation.
  std::vector<uint8_t>& joined = joinBuffer_;
  auto withBackData = [&]() -> bool {
    // Only nSize bytes are taken, because the buffer behind them may be larger and hold older
    // bytes.
    joined.assign(backData_->buffer.begin(), backData_->buffer.begin() + backData_->nSize);
    joined.insert(joined.end(), recvBuffer_.begin(), recvBuffer_.begin() + n);
    return true;
  };
  if (state_ == kStateAwaitHeader) {
    const uint8_t* data = recvBuffer_.data();
    int32_t length = n;
    if (backFlag_ == 1 && backData_->nSize > 0) {
      withBackData();
      data = joined.data();
      length = static_cast<int32_t>(joined.size());
    }
    // If the header fills the whole read there is nothing more to do. Otherwise a good status has
    // moved state_ on, and the same read goes into the first-data step below, header bytes
    // included. After a refused status the state is idle and none of the steps below applies.
    if (CheckHttpHeader(data, length) == n) return;
  }
  if (state_ == kStateAwaitFirstData) {
    if (backFlag_ == 1 && backData_->nSize > 0) {
      withBackData();
      GetFirstData(joined.data(), static_cast<int32_t>(joined.size()));
    } else {
      GetFirstData(recvBuffer_.data(), n);
    }
    // Called after each read in this state, whether or not a body was begun or finished, so the
    // call alone does not say that the body is whole.
    OnRecvComplete();
    return;
  }
  if (state_ == kStateBody) {
    AppendRecvData(recvBuffer_.data(), n);
    OnRecvComplete();
  }
}

// Bytes in front of "HTTP" are skipped and not counted. For "HTTP/1.1 200 OK" and the blank line
// the result is 15 + 4 = 19, also when five other bytes come first (24 - 5). The search stops at
// the first zero byte.
int32_t ComBrevClientSessionWin::getHttpHeaderSize(const uint8_t* data, int32_t length) {
  const std::string_view text = AsText(data, length);
  const auto start = text.find("HTTP");
  if (start == std::string_view::npos) return 0;
  const auto end = text.find("\r\n\r\n", start);
  if (end == std::string_view::npos) return -1;
  return static_cast<int32_t>(end + 4 - start);
}

int32_t ComBrevClientSessionWin::CheckHttpHeader(const uint8_t* data, int32_t length) {
  const int32_t h = getHttpHeaderSize(data, length);
  if (h == -1) {
    // Kept until the header is complete; a header longer than the back data
    // holds is dropped, and the next "HTTP" starts over.
    if (!KeepBackData(data, length)) EmptyBackData();
    return -1;
  }
  if (h == 0) {
    // A read may end inside the word "HTTP": its beginning waits for the rest.
    const std::string_view text = AsText(data, length);
    // If a read ends in "HT", those two bytes are kept, and a next read starting with "TP/1.1" is
    // joined to them as "HTTP/1.1".
    for (std::size_t k = 3; k > 0; --k) {
      if (text.size() >= k && text.substr(text.size() - k) == std::string_view("HTTP").substr(0, k)) {
        KeepBackData(data + (text.size() - k), static_cast<int32_t>(k));
        return -1;
      }
    }
    EmptyBackData();
    return 0;
  }
  EmptyBackData();
  if (state_ == kStateAwaitHeader) {
    const std::string_view text = AsText(data, length);
    const std::string_view statusLine = text.substr(text.find("HTTP"));
    // The cut at 99 characters bounds the text that goes out as the error name when the status is
    // refused.
    const std::string_view line = statusLine.substr(0, std::min<std::size_t>(statusLine.find("\r\n"), 99));
    // The status comes from the status line only, not from anywhere in the data.
    const std::string_view status = line.size() > 9 ? line.substr(9) : std::string_view();
    // "HTTP/1.1 " is nine characters long, so the code starts at offset 9. Just 200 and 206 lead
    // on to a body; a line too short to hold a code gives an empty status and is refused as well.
    if (status.substr(0, 3) != "200" && status.substr(0, 3) != "206") {
      NotifyError(std::string(line), cameraName_, channel_);
      Disconnect();
      return h;
    }
    state_ = kStateAwaitFirstData;
    lastErrorName_.clear();
    lastErrorText_.clear();
    // A good answer rearms the "not encoded" warning, which NotifyError otherwise logs once.
    notEncodedReported_ = 0;
  }
  return h;
}

uint8_t* ComBrevClientSessionWin::SlotBytes(RecvSlot& slot) {
  if (slot.block.HasImplementation()) return slot.block.GetBuffer();
  return slot.buffer.empty() ? nullptr : slot.buffer.data();
}

void ComBrevClientSessionWin::ClearRecvBuffer(RecvSlot& slot) {
  slot.buffer.clear();
  slot.buffer.shrink_to_fit();
  slot.block.Reset();
  slot.nSize = 0;
  slot.received = 0;
  slot.packetCount = 0;
  slot.firstUse = 0;
}

// Looks for the start of a body and opens the current slot for it. GetStartCodePos answers -1 for
// no start code, an offset inside the data for a hit, and another value when more bytes are
// needed. The body begins at the start code itself, so GetSize has to count from there.
void ComBrevClientSessionWin::GetFirstData(const uint8_t* data, int32_t length) {
  RecvSlot& slot = CurrentSlot();
  const int32_t p = GetStartCodePos(data, length);
  // Once per picture: the texts are made only when the records are written.
  if (log_.GetLevel() >= kLogDebug) {
    log_.Debug(unitId_, BaseString("ComBrevClientSessionWin::GetFirstData()"),
               BaseString("nSize " + std::to_string(length)));
    log_.Debug(unitId_, BaseString("ComBrevClientSessionWin::GetFirstData()"),
               BaseString("nStartCodePos " + std::to_string(p)));
  }
  if (p == -1) {
    state_ = kStateAwaitFirstData;
    // The tail is kept (up to one read's worth): a start code may begin in
    // it and end in the next read, however small the reads are.
    const int32_t keep = std::min(length, maxRecvSize_);
    if (!KeepBackData(data + (length - keep), keep)) EmptyBackData();
    return;
  }
  if (p < -1 || p >= length) {
    state_ = kStateAwaitFirstData;
    // Too little to decide: all of it waits for more, within the bound.
    if (!KeepBackData(data, length)) EmptyBackData();
    return;
  }
  // Has to happen before AppendRecvData below, which may store the bytes behind this body as new
  // back data.
  EmptyBackData();
  if (SlotBytes(slot) != nullptr) ClearRecvBuffer(slot);
  slot.nSize = GetSize(data + p);
  // Sizes above 64 MiB (67108864 bytes) are refused before memory is taken. The zero tells
  // OnClientSocketRecv that no body is under way, and the rest of this data is dropped.
  if (slot.nSize <= 0 || slot.nSize > (64 << 20)) {
    slot.nSize = 0;
    state_ = kStateAwaitFirstData;
    return;
  }
  GetTimeStamp(data + p, slot.timeText);
  AllocateBody(slot);
  slot.received = 0;
  if (slot.firstUse != 0) {
    slot.firstUse = 0;
    // A body of 28000 bytes gives 28000 / 1400 + 1 = 21, one of 100 bytes gives 1.
    slot.packetCount = slot.nSize / kPacketBytes + 1;
  }
  AppendRecvData(data + p, length - p);
  state_ = kStateBody;
}

// Copies no more than the slot still lacks and returns that number. With 300 bytes missing and 500
// given, 300 go into the slot and the other 200 become back data for the next body. An excess of
// maxRecvSize_ or more is not kept.
int32_t ComBrevClientSessionWin::AppendRecvData(const uint8_t* data, int32_t length) {
  RecvSlot& slot = CurrentSlot();
  const int32_t missing = slot.nSize - slot.received;
  if (missing <= 0 || length <= 0) return 0;
  int32_t take = length;
  if (missing < length) {
    const int32_t excess = length - missing;
    if (excess < maxRecvSize_) KeepBackData(data + missing, excess);
    take = missing;
  }
  uint8_t* bytes = SlotBytes(slot);
  if (bytes == nullptr) return 0;
  std::memcpy(bytes + slot.received, data, static_cast<std::size_t>(take));
  slot.received += take;
  return take;
}

void ComBrevClientSessionWin::GetAuthorization(std::string& host, std::string& authorization) const {
  host = unit_ != nullptr ? unit_->GetIp() : std::string();
  authorization = unit_ != nullptr ? BasicCredentials(unit_->GetUserName(), unit_->GetPassword()) : std::string();
}

void ComBrevClientSessionWin::NotifyError(const std::string& status, const std::string& cameraName,
                                          int32_t /*channel*/) {
  std::string name;
  std::string text;
  if (status.find("Not Connect") != std::string::npos) {
    if (unit_ != nullptr && unit_->GetNotFound() == 1) {
      name = "Not Connect";
      text = texts_.notConnect;
    } else {
      name = "Not Found";
      text = texts_.notFound;
    }
  } else if (status.find("456 Header Field Not Valid for Resource") != std::string::npos) {
    name = "456 Header Field Not Valid for Resource";
    text = texts_.notEncoded;
    if (notEncodedReported_ == 0) {
      log_.Warn(unitId_, BaseString("NotEncoded"), BaseString("/string/service/com/notEncoded"), 0,
                BaseString(ChannelNode()), 0);
      notEncodedReported_ = 1;
    }
  } else {
    name = status;
    text = status;
  }
  lastErrorName_ = name;
  lastErrorText_ = text;
  ReportError(name);
  // Without a configured text no blank picture is sent; the error report above has gone out all
  // the same.
  if (!text.empty()) SendBlankFrame(text, cameraName);
}

// The receiver belongs to the unit, not to a channel, so the channel travels as a parameter.
// Without such an object the report is dropped.
void ComBrevClientSessionWin::ReportError(const std::string& errorName) {
  auto object = FindObject(UnitNode(), "control.5xx");
  if (!object) return;
  DeviceMessageBuilder m;
  m.Text("/command", "REPORT")
      .Text("/param/name", "error")
      .Text("/interface", "control.5xx")
      .Long("/param/ch", channel_)
      .Text("/param/error", errorName);
  object->Message(m.Get(), 0);
}

void ComBrevClientSessionWin::SendBlankFrame(const std::string& errorText, const std::string& cameraName) {
  auto object = FindObject(ChannelNode(), kJpegStreamInterface);
  if (!object) return;
  DeviceMessageBuilder m;
  m.Text("/command", "DATA")
      .Text("/interface", kJpegStreamInterface)
      .Bool("/param/blank", true)
      .Text("/param/error", errorText)
      .Text("/param/camera", cameraName);
  object->Message(m.Get(), 0);
}

}  // namespace tuvo
