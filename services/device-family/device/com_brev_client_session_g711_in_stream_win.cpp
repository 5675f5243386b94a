/*
 * Writes the audio packets waiting in the unit record to the unit's audio input connection, driven
 * by posted connect, send and disconnect messages. Two states move side by side: state_ follows
 * this session's socket, while the G711In state in the unit record is what the handlers check
 * before they act. Packets leave through WritePackets() alone, called either for a send message or
 * when a full socket has room again. While writer_ holds the rest of a packet, send messages are
 * only counted, and the write event later posts them anew.
 */
#include "services/device-family/device/com_brev_client_session_g711_in_stream_win.h"

#include <sys/socket.h>

#include <algorithm>
#include <utility>

#include "services/device-family/device/com_brev_unit_info.h"
#include "services/device-family/device/device_message_builder.h"

namespace tuvo {
namespace {

constexpr char kG711InLogName[] = "ComBrevClientSessionG711InStreamWin";
constexpr int32_t kG711InRecvBytes = 100;
constexpr int32_t kG711InIndex = 0;  // the unit's one audio input

}  // namespace

ComBrevClientSessionG711InStreamWin::ComBrevClientSessionG711InStreamWin(DeviceServiceContext* context)
    : ComBrevClientSessionWin(context, "dev.g711in") {}

ComBrevClientSessionG711InStreamWin::~ComBrevClientSessionG711InStreamWin() = default;

bool ComBrevClientSessionG711InStreamWin::SetSessionInfo(const std::string& ip, int32_t port, int32_t unitId,
                                                         int32_t channel, const std::string& serviceName,
                                                         std::shared_ptr<ComBrevUnitInfo> unit) {
  maxRecvSize_ = kG711InRecvBytes;
  return ComBrevClientSessionWin::SetSessionInfo(std::move(unit), ip, port, unitId, channel, serviceName);
}

void ComBrevClientSessionG711InStreamWin::OnSessionMessage(const platform::WorkerMessage& m) {
  switch (m.id) {
    case kWmNbrevConnectG711In: OnConnectG711In(); break;
    case kWmNbrevDisconnectG711In: OnDisconnectG711In(); break;
    case kWmNbrevSendG711In: OnSendG711In(); break;
    default: break;
  }
}

int ComBrevClientSessionG711InStreamWin::OnConnectG711In() {
  // Only a reserved input may be connected. When Connect() fails below, the record stays reserved,
  // so a later request can try again.
  if (unit_ == nullptr || unit_->GetG711InState(kG711InIndex) != g711in::kReserved) return -1;
  if (state_ != kStateIdle) return -1;
  // Takes the address the unit record holds now, which need not be the one given at set-up.
  ip_ = unit_->GetIp();
  if (!Connect()) return -1;
  // Eight packets of 524 bytes make 4192 bytes.
  const int bytes = kSendBufferBytes;
  ::setsockopt(socket_->Fd(), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
  state_ = kStateConnecting;
  unit_->SetG711InState(kG711InIndex, g711in::kConnecting);
  return 0;
}

void ComBrevClientSessionG711InStreamWin::OnClientSocketConnect(int64_t /*wParam*/, int64_t error) {
  if (unit_ == nullptr) return;
  if (error != 0) {
    // The old connection is taken down before the record shows the input as lost, so that nobody
    // acts on the new state while it still stands.
    Disconnect();
    unit_->SetG711InState(kG711InIndex, g711in::kLost);
    return;
  }
  if (state_ != kStateConnecting) return;
  state_ = kStateConnected;
  unit_->SetG711InState(kG711InIndex, g711in::kConnected);
  log_.Debug(unitId_, BaseString(kG711InLogName), BaseString("Connect(" + ChannelNode() + ")"));
}

int ComBrevClientSessionG711InStreamWin::OnDisconnectG711In() {
  if (unit_ == nullptr || unit_->GetG711InState(kG711InIndex) != g711in::kDisconnectWanted) return -1;
  Disconnect();
  unit_->SetG711InState(kG711InIndex, g711in::kFree);
  return 0;
}

void ComBrevClientSessionG711InStreamWin::OnClientSocketClose(int64_t /*wParam*/, int64_t /*error*/) {
  Disconnect();
  if (unit_ == nullptr) return;
  // Only an input in use counts as lost. If the device closes while a disconnect is already
  // wanted, the input becomes free, and the disconnect message that follows finds nothing to do
  // and returns -1.
  unit_->SetG711InState(kG711InIndex, unit_->GetG711InState(kG711InIndex) == g711in::kConnected ? g711in::kLost : g711in::kFree);
}

void ComBrevClientSessionG711InStreamWin::Disconnect() {
  // A new connection starts on a packet border: a remainder in hand is dropped.
  writer_.Reset();
  // The counted sends belong to the old connection and must not be posted again on the next one.
  spentSends_ = 0;
  ComBrevClientSessionWin::Disconnect();
}

void ComBrevClientSessionG711InStreamWin::DisconnectOnExit() {
  // Acts only on a connected input, so a reserved or already lost one keeps its state in the
  // record.
  if (unit_ == nullptr || state_ == kStateIdle || unit_->GetG711InState(kG711InIndex) != g711in::kConnected) return;
  Disconnect();
  unit_->SetG711InState(kG711InIndex, g711in::kFree);
}

void ComBrevClientSessionG711InStreamWin::ExitInstance() {
  DisconnectOnExit();
  ComBrevClientSessionWin::ExitInstance();
}

int ComBrevClientSessionG711InStreamWin::OnSendG711In() {
  if (unit_ == nullptr || unit_->GetG711InState(kG711InIndex) != g711in::kConnected || !socket_) return -1;
  // While a remainder waits for room, the write event takes over.
  if (writer_.HasRemainder()) {
    ++spentSends_;
    return 0;
  }
  WritePackets(kPacketsPerMessage);
  return 0;
}

void ComBrevClientSessionG711InStreamWin::OnClientSocketWriteReady() {
  // Turned off first because a socket with room would go on raising this event; WritePackets()
  // turns it on again if the socket fills up.
  if (socket_) socket_->SetWriteEvents(false);
  if (unit_ == nullptr || unit_->GetG711InState(kG711InIndex) != g711in::kConnected || !socket_) return;
  // The sends posted while the socket was full found it busy and wrote
  // nothing. This turn stands for the one that blocked; each spent send is
  // posted again, so every packet still has a turn of its own (with only
  // one more post, packets beyond the next turn's share waited for a send
  // that might never come).
  if (!WritePackets(kPacketsPerMessage)) return;  // full again: the spent sends wait for the next room
  // Three spent sends give three new messages of up to 10 packets each, and none spent still gives
  // one. The count is cleared even when the ring turns out to be empty, since there is then
  // nothing left to send.
  const int turns = std::max(std::exchange(spentSends_, 0), 1);
  if (unit_->GetG711InCount() == 0) return;
  for (int i = 0; i < turns; ++i) worker_.Post(kWmNbrevSendG711In, 0, 0);
}

bool ComBrevClientSessionG711InStreamWin::WritePackets(int limit) {
  const G711PacketWriter::WriteFn write = [this](const uint8_t* data, std::size_t length) {
    return socket_->Send(data, length);
  };
  // Has to be read before Finish(), which may use the remainder up. Otherwise a call that had no
  // remainder would count a packet as written.
  const bool hadRemainder = writer_.HasRemainder();
  G711PacketWriter::Result result = writer_.Finish(write);
  if (hadRemainder && result == G711PacketWriter::Result::kDone) packetsWritten_.fetch_add(1);
  G711PacketWriter::Packet packet;
  // The limit covers new packets only, so a turn that first finishes a remainder can complete 11.
  // A packet that blocks here is not counted until a later call finishes it.
  for (int sent = 0; result == G711PacketWriter::Result::kDone && sent < limit; ++sent) {
    if (!unit_->GetG711In(kG711InIndex, packet)) break;
    result = writer_.Write(packet, write);
    if (result == G711PacketWriter::Result::kDone) packetsWritten_.fetch_add(1);
  }
  // writer_ belongs to the session thread, so its count is copied to an atomic for readers on
  // other threads.
  shortWrites_.store(writer_.ShortWrites());
  switch (result) {
    case G711PacketWriter::Result::kDone:
      return true;
    case G711PacketWriter::Result::kBlocked:
      socket_->SetWriteEvents(true);
      return false;
    case G711PacketWriter::Result::kLost:
      // This call marks the input free, so kLost must be set after it to be the state that
      // remains.
      DisconnectOnExit();
      unit_->SetG711InState(kG711InIndex, g711in::kLost);
      return false;
    case G711PacketWriter::Result::kFailed:
      return false;
  }
  return false;
}

void ComBrevClientSessionG711InStreamWin::ProcessRecvData() {
  if (unit_ == nullptr || !ring_) return;
  OnRecvComplete();
}

void ComBrevClientSessionG711InStreamWin::OnRecvComplete() {
  if (ReadCount() > 0) {
    // The bytes themselves are not passed on; the empty message only tells that something came.
    // Without an object the message is skipped, but the slot is still cleared for the next read.
    if (auto object = FindObject(ChannelNode(), kG711InInterface)) {
      DeviceMessageBuilder empty;
      object->Message(empty.Get(), 0);
    }
  }
  ClearRecvBuffer(CurrentSlot());
  NextRecvIndex(recvIndex_);
}

}  // namespace tuvo
