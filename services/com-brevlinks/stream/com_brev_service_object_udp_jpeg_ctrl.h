#pragma once
// The live pictures of one UDP camera channel ("stream.video.jpeg" on
// "<service>[0]/unit[u]/ch[c]"). It keeps the rate every client session asked
// for, runs its camera session at the fastest of them (shifted by an offset
// that spreads the channels of the process over one period), and hands every
// picture and failure the camera session delivers, with the camera name,
// position, recording flag and alarm text added, to all its sessions.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "framework/base/lock/base_mutex_lock.h"
#include "services/com-brevlinks/stream/com_brev_client_session_stream_udp_jpeg.h"
#include "services/device-family/core/com_brev_service_object.h"

namespace tuvo {

class ComBrevServiceObjectUdpJpegCtrl final : public ComBrevServiceObjectOf<ComBrevServiceObjectUdpJpegCtrl> {
 public:
  static constexpr const char* kClass = "ComBrevServiceObjectUdpJpegCtrl";
  static constexpr const char* kInterface = "stream.video.jpeg";

  explicit ComBrevServiceObjectUdpJpegCtrl(int32_t nodeId = 0, ObjectEnv env = DefaultObjectEnv());
  ~ComBrevServiceObjectUdpJpegCtrl() override;

  bool Stop() override;
  // Combines the rates and starts, changes or stops the camera session.
  bool resetStream();  // NOLINT(readability-identifier-naming)

  // The model code a service name gives, and whether that model can stream.
  static int32_t ModelCodeOf(const std::string& serviceName, bool& canStream);

  // Read by tests.
  int32_t GetCurrentRate();
  ComBrevClientSessionStreamUdpJpeg* GetCameraSession() { return session_.get(); }

 protected:
  // Reads the channel and unit entries and makes the camera session.
  bool OnStart() override;
  Outcome OnRequest(Request& request) override TUVO_REQUIRES(lock_);
  void OnMessage(TuvoMessage& message, int32_t argument) override TUVO_REQUIRES(lock_);
  bool OnSetValue(const std::string& name, const UtilTypedValue& value) override TUVO_REQUIRES(lock_);
  void OnAddSession(int32_t number) override TUVO_REQUIRES(lock_);
  bool OnDeleteSession(int32_t number, bool wasThere) override TUVO_REQUIRES(lock_);

 private:
  void ResetStreamLocked();

  // Made by Start, ended first: it delivers to this object.
  std::unique_ptr<ComBrevClientSessionStreamUdpJpeg> session_;
  // The object lock (lock_) guards every member below but the rate table.
  BaseMutexHolder ratesLock_;          // taken after lock_
  std::map<int32_t, int32_t> rates_ TUVO_GUARDED_BY(ratesLock_);  // session -> requested rate
  std::string cameraName_;
  bool highSpeed_ = false;
  int32_t modelCode_ = 11;
  std::string address_;
  int32_t jpegPort_ = 0;
  std::string password_;
  int32_t channelNo_ = 0;
  int32_t channelTotal_ = 0;
  int32_t currentRate_ = 0;
  std::string targetNode_;
  std::string position_;
  bool rec_ = false;
  int32_t recSession_ = -1;
  std::string alarm_;
  bool started_ = false;
};

}  // namespace tuvo
