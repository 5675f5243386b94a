#pragma once
// The session that receives a unit's audio: one HTTP request
// ("GET /api/audio?assured=A&lowdelay=L") on the unit's audio port, whose
// reply body is a stream of 524-byte packets. Each packet goes, as a type-2
// DATA message, to the service object of "[0]/unit[N]/ch[10]" on
// "stream.audio.g711.out":
//   /command "DATA", /interface "stream.audio.g711.out", /data/length 512,
//   /param/stamp the packet's stamp ("%u"), /param/time the packet time as
//   the 17-digit local standard time text; the data block holds the 512
//   bytes of µ-law.
// The audio service object connects and disconnects it through the
// dispatcher's ResetG711Stream (lParam not 0 connects, 0 disconnects;
// wParam 1 also reports "Not Connect").
// A packet whose length field is not 512 is never published: the session
// looks for the next start code after it.
#include <cstdint>
#include <string>

#include "services/device-family/device/com_brev_client_session_win.h"
#include "services/device-family/device/g711_packet.h"

namespace tuvo {

class ComBrevClientSessionG711StreamWin : public ComBrevClientSessionWin {
 public:
  explicit ComBrevClientSessionG711StreamWin(DeviceServiceContext* context);
  ~ComBrevClientSessionG711StreamWin() override;

  // Set-up before the thread runs; false when the base refuses a value.
  bool SetSessionInfo(const std::string& ip, int32_t port, int32_t unitId, int32_t channel, int32_t assured,
                      int32_t lowdelay, const std::string& serviceName, std::shared_ptr<ComBrevUnitInfo> unit);

  // Session thread: WM_NBREV_RESETSTREAM (wParam report flag, lParam connect flag).
  void Reconnect(int64_t report, int64_t connect);

 protected:
  void ExitInstance() override;
  void Disconnect() override;
  int SendRequest() override;
  void GetTimeStamp(const uint8_t* packet, std::string& timeText) override;
  int32_t GetSize(const uint8_t* packet) override;
  int32_t GetStartCodePos(const uint8_t* data, int32_t length) override;
  void OnRecvComplete() override;
  void OnClientSocketConnect(int64_t wParam, int64_t error) override;
  void OnSessionMessage(const platform::WorkerMessage& message) override;
  virtual uint32_t GetStampValue(const uint8_t* packet);

 private:
  void Publish(const uint8_t* packet);

  // Session thread only:
  int32_t assured_ = 0;
  int32_t lowdelay_ = 0;
  G711PacketClock clock_;
  BaseLog g711Log_{0, 0, kMakeOwning};
};

}  // namespace tuvo
