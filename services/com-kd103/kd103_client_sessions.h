#pragma once
// The KD-103 build's variants of the device sessions (the classes keep the
// names of the sessions they vary, in namespace kd103):
// - both connect with the back-off of ConnectBackoff;
// - the HTTP control session serves only the output pins: it sends what is
//   pending as soon as it is connected, reads the pin's status line of the
//   reply and answers the unit's control.camera object; a pending request
//   ends with its connection (answered "ERROR.SET"), so a unit never stays
//   busy;
// - the JPEG stream session asks "GET /api/video?framerate=N" at the mapped
//   rate, without a login.
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/clock/clock.h"
#include "services/com-kd103/connect_backoff.h"
#include "services/device-family/device/com_brev_client_session_http_ctrl_win.h"
#include "services/device-family/device/com_brev_client_session_jpeg_stream_win.h"

namespace tuvo::kd103 {

// The back-off around a device session kind.
template <class Session>
class BackoffSession : public Session {
 public:
  using Session::Session;
  const ConnectBackoff& Backoff() const { return backoff_; }
  // Connects started so far (any thread; figures and tests).
  int64_t GetConnectAttempts() const { return attempts_.load(); }

 protected:
  bool MayConnect() override {
    if (!seeded_) {
      // Seeded by the session's place, so that units do not retry in step.
      backoff_ = ConnectBackoff(Clock::TickMs(), static_cast<uint32_t>(Clock::TickMs()) *
                                                      static_cast<uint32_t>(this->channel_ + 2) *
                                                      static_cast<uint32_t>(this->unitId_ + 1));
      seeded_ = true;
    }
    return backoff_.MayConnect(Clock::TickMs());
  }
  void OnConnectStarted() override {
    attempts_.fetch_add(1);
    backoff_.Started(Clock::TickMs());
  }
  void OnConnectionEnded(uint8_t state) override { backoff_.Ended(state == kStateConnecting, Clock::TickMs()); }

 private:
  ConnectBackoff backoff_{0, 1};  // session thread
  bool seeded_ = false;            // session thread
  std::atomic<int64_t> attempts_{0};
};

class ComBrevClientSessionHttpCtrlWin : public BackoffSession<tuvo::ComBrevClientSessionHttpCtrlWin> {
 public:
  // Request codes of the two output pins.
  static constexpr int32_t kPin1Code = 35;
  static constexpr int32_t kPin2Code = 36;

  explicit ComBrevClientSessionHttpCtrlWin(DeviceServiceContext* context) : BackoffSession(context) {}

  // The status text of a pin's line in a reply body ("200 OK"), empty when absent.
  static std::string PinStatus(const std::string& body, int32_t code);

 protected:
  void OnClientSocketConnect(int64_t wParam, int64_t error) override;
  void OnClientSocketClose(int64_t wParam, int64_t error) override;
  void OnSessionMessage(const platform::WorkerMessage& message) override;
  void Interpret() override;

 private:
  // Tells the unit's camera object that its request failed and clears it.
  void FailPending();
  void Answer(const char* command, const char* interface, const char* name);
};

class ComBrevClientSessionJpegStreamWin : public BackoffSession<tuvo::ComBrevClientSessionJpegStreamWin> {
 public:
  explicit ComBrevClientSessionJpegStreamWin(DeviceServiceContext* context) : BackoffSession(context) {}

  // The request for a rate (mapped), for `host`; empty when the host is not a plain word.
  static std::string StreamRequest(int32_t rate, bool under1Fps, const std::string& host);

 protected:
  int SendRequest() override;
};

}  // namespace tuvo::kd103
