/*
 * Fetches live audio from a unit with an HTTP GET and hands each complete packet to the channel's
 * service object as a DATA message. A reset message opens or closes the connection, and
 * SendRequest() asks for the stream. Received packets are gathered in a ring slot; once one is
 * whole, OnRecvComplete() publishes it, clears the slot and moves to the next. Each message
 * carries the device's own stamp and a wall time that clock_ derives from it.
 */
#include "services/device-family/device/com_brev_client_session_g711_stream_win.h"

#include <cstdio>
#include <cstring>

#include "framework/base/memory/base_memory_block.h"
#include "framework/base/time/base_time.h"
#include "services/device-family/device/com_brev_unit_info.h"
#include "services/device-family/device/device_message_builder.h"

namespace tuvo {
namespace {

constexpr char kG711OutLogName[] = "ComBrevClientSessionG711StreamWin";

// Wall milliseconds of a date-time value.
int64_t G711OutWallMsOf(const BaseTime& t) { return t.GetTime() * 1000 + t.GetMillisecond(); }

}  // namespace

ComBrevClientSessionG711StreamWin::ComBrevClientSessionG711StreamWin(DeviceServiceContext* context)
    : ComBrevClientSessionWin(context, "dev.g711") {}

ComBrevClientSessionG711StreamWin::~ComBrevClientSessionG711StreamWin() = default;

bool ComBrevClientSessionG711StreamWin::SetSessionInfo(const std::string& ip, int32_t port, int32_t unitId,
                                                       int32_t channel, int32_t assured, int32_t lowdelay,
                                                       const std::string& serviceName, std::shared_ptr<ComBrevUnitInfo> unit) {
  g711Log_.SetName(BaseString(kG711OutLogName));
  // One read never asks for more than a packet. The two options stored below go unchanged into the
  // query string of the request.
  maxRecvSize_ = kG711PacketBytes;
  assured_ = assured;
  lowdelay_ = lowdelay;
  return ComBrevClientSessionWin::SetSessionInfo(std::move(unit), ip, port, unitId, channel, serviceName);
}

void ComBrevClientSessionG711StreamWin::OnSessionMessage(const platform::WorkerMessage& m) {
  if (m.id == kWmNbrevResetStream) Reconnect(m.wParam, m.lParam);
}

// The two values are independent: report 1 with connect 0 closes the connection and sends the
// error, report 0 with connect 1 connects silently. Connecting while not idle changes nothing, and
// a failed Connect() leaves the session idle for the next reset.
void ComBrevClientSessionG711StreamWin::Reconnect(int64_t report, int64_t connect) {
  if (connect != 0) {
    if (state_ == kStateIdle && unit_ != nullptr) {
      ip_ = unit_->GetIp();
      if (Connect()) state_ = kStateConnecting;
    }
  } else if (state_ != kStateIdle) {
    Disconnect();
  }
  if (report == 1) NotifyError("Not Connect", "", -1);
}

void ComBrevClientSessionG711StreamWin::OnClientSocketConnect(int64_t wParam, int64_t error) {
  // Runs first, because the check below needs to see whether the socket outlived it.
  ComBrevClientSessionWin::OnClientSocketConnect(wParam, error);
  // A request that could not be sent has dropped the connection: the
  // session is idle again, so that the next reset can connect anew.
  if (!socket_) state_ = kStateIdle;
}

int ComBrevClientSessionG711StreamWin::SendRequest() {
  if (!socket_ || unit_ == nullptr || !ring_) return -1;
  // Bytes left from an earlier connection must not mix with the new reply.
  ClearRecvBuffer(CurrentSlot());
  const std::string request = "GET /api/audio?assured=" + std::to_string(assured_) +
                              "&lowdelay=" + std::to_string(lowdelay_) + " HTTP/1.1\r\nHost: " + unit_->GetIp() +
                              "\r\n\r\n";
  const long sent = socket_->Send(request.data(), request.size());
  // A request taken only in part counts as failed: the rest is not sent later, so the connection
  // is dropped and the error reported.
  if (sent != static_cast<long>(request.size())) {
    Disconnect();
    NotifyError("Not Connect", "", -1);
    return -1;
  }
  return static_cast<int>(sent);
}

int32_t ComBrevClientSessionG711StreamWin::GetStartCodePos(const uint8_t* data, int32_t length) {
  return FindG711PacketStart(data, length);
}

// Bytes 4 to 7 hold the audio length, high byte first. A length of 512 gives the packet size 524,
// any other gives 0.
int32_t ComBrevClientSessionG711StreamWin::GetSize(const uint8_t* packet) {
  // Only a packet of 512 audio bytes is assembled; FindG711PacketStart has
  // passed over every other, so this is the packet size.
  return ReadBe32(packet + 4) == static_cast<uint32_t>(kG711AudioBytes) ? kG711PacketBytes : 0;
}

uint32_t ComBrevClientSessionG711StreamWin::GetStampValue(const uint8_t* packet) { return ReadBe32(packet + 8); }

void ComBrevClientSessionG711StreamWin::GetTimeStamp(const uint8_t* packet, std::string& timeText) {
  // The largest 32-bit stamp, 4294967295, has 10 digits, so it fits with its closing zero.
  char text[16];
  std::snprintf(text, sizeof text, "%u", GetStampValue(packet));
  timeText = text;
}

void ComBrevClientSessionG711StreamWin::OnRecvComplete() {
  if (!ring_ || state_ != kStateBody) return;
  RecvSlot& slot = CurrentSlot();
  // A slot that is not yet full is left as it is, to be completed by later reads.
  if (slot.nSize != kG711PacketBytes || slot.received != slot.nSize) return;
  // Has to come before the slot is cleared, as Publish() copies the audio straight out of it.
  Publish(slot.buffer.data());
  ClearRecvBuffer(slot);
  NextRecvIndex(recvIndex_);
  // Further calls do nothing until the state is back at kStateBody.
  state_ = kStateAwaitFirstData;
}

void ComBrevClientSessionG711StreamWin::Publish(const uint8_t* packet) {
  auto object = FindObject(ChannelNode(), kG711OutInterface);
  // Without a listener the packet is dropped, and clock_ does not see its stamp either.
  if (!object) return;
  // The audio gets a block of its own, because the caller clears the receive slot as soon as this
  // method returns.
  BaseMemoryBlock audio(kG711AudioBytes, kMakeShared);
  if (audio.GetBuffer() == nullptr || audio.GetBufferSize() < kG711AudioBytes) return;
  std::memcpy(audio.GetBuffer(), packet + kG711HeaderBytes, kG711AudioBytes);
  audio.SetData(nullptr, kG711AudioBytes);

  const uint32_t stamp = GetStampValue(packet);
  BaseTimeWin time(0);
  const int64_t nowMs = G711OutWallMsOf(time);
  const int64_t shift = clock_.Next(nowMs, stamp) - nowMs;  // may lag the clock by any amount
  // Division and remainder both round toward zero, so the parts share one sign and add up: a shift
  // of -2250 ms becomes -2 s and -250 ms. Splitting also avoids an overflow, since milliseconds
  // alone would exceed 32 bits after about 24.8 days.
  time.AddSecond(static_cast<int32_t>(shift / 1000));
  time.AddMillisecond(static_cast<int32_t>(shift % 1000));
  std::string stampText;
  GetTimeStamp(packet, stampText);

  DeviceMessageBuilder m;
  // The stamp is the device's raw number, while the time is the shifted wall clock as local text;
  // a receiver gets both.
  m.Text("/command", "DATA")
      .Text("/interface", kG711OutInterface)
      .Long("/data/length", kG711AudioBytes)
      .Text("/param/stamp", stampText)
      .Text("/param/time", time.GetString(kTimeLocalStandard).Str());
  m.Get().SetData(audio);
  object->Message(m.Get(), 0);
}

void ComBrevClientSessionG711StreamWin::Disconnect() {
  ComBrevClientSessionWin::Disconnect();
  g711Log_.Debug(unitId_, BaseString(kG711OutLogName), BaseString("Disconnect(" + ChannelNode() + ")"));
}

void ComBrevClientSessionG711StreamWin::ExitInstance() {
  // An idle session is skipped, so no disconnect is logged for a connection that was not there.
  if (unit_ != nullptr && state_ != kStateIdle) Disconnect();
  ComBrevClientSessionWin::ExitInstance();
}

}  // namespace tuvo
