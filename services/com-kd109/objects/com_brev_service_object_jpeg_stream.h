#pragma once
// The live pictures of one camera channel ("stream.video.jpeg" on
// "<service>[0]/unit[u]/ch[c]"). It keeps the rate every started session
// asked for and has the unit's picture session fetch at the highest of them,
// hands every picture and blank picture to all its sessions (each session
// paces its own client), watches that pictures keep coming (one outage
// event, then a reconnect every time-out) and passes the recording and
// alarm markers a client sets to the picture session.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "framework/base/base_log.h"
#include "framework/base/base_mutex_lock.h"
#include "framework/service/tuvo_service_object.h"
#include "services/com-kd109/objects/session_table.h"
#include "services/com-kd109/objects/stream_object_env.h"

namespace tuvo {

class ComBrevServiceObjectJpegStream final : public TuvoServiceObject {
 public:
  static constexpr const char* kClass = "ComBrevServiceObjectJpegStream";
  static constexpr const char* kInterface = "stream.video.jpeg";
  static constexpr int32_t kPeriodMs = 1000;
  static constexpr int32_t kWatchCall = 0;
  static constexpr int32_t kRateCall = 1;

  explicit ComBrevServiceObjectJpegStream(int32_t nodeId = 0, StreamObjectEnv env = DefaultStreamObjectEnv());
  ~ComBrevServiceObjectJpegStream() override;
  TuvoServiceObject* NewInstance(int32_t nodeId) override { return new ComBrevServiceObjectJpegStream(nodeId, env_); }
  TuvoServiceObject* Clone() override { return new ComBrevServiceObjectJpegStream(0, env_); }

  int32_t Message(TuvoMessage& message, int32_t argument) override;
  int32_t Recv(TuvoMessage& message, int32_t argument) override;
  bool ThreadCall(int32_t argument) override;
  bool Start() override;
  bool Stop() override { return true; }
  bool AddSession(int32_t number, UtilLockedObject& session, const BaseString& interfaceName) override;
  bool DeleteSession(int32_t number) override;
  UtilTypedValue GetValue(const BaseString& name) override;
  bool SetValue(const BaseString& name, const UtilTypedValue& value) override;
  bool resetStream(int32_t notify);

  // Read by tests.
  int32_t GetDeviceRate();
  int32_t GetCurrentRate();

 private:
  bool StartStep(int32_t nodeId);
  bool ResetStreamLocked(int32_t notify);
  int32_t HighestLocked();
  bool SlowRatesAllowed() const;
  void Watch(StreamDeviceWindow& window);
  void WriteDeliveryEvent(int32_t level, const char* key, const char* name);

  StreamObjectEnv env_;
  BaseLog log_{0, 0, kMakeOwning};
  BaseMutexHolder lock_;  // the object lock (tag 0): every member below but the tables
  std::unique_ptr<ObjectTimer> watchThread_;  // runs ThreadCall(0) while the current rate is not 0
  std::unique_ptr<ObjectTimer> rateThread_;   // runs ThreadCall(1) from the start step on
  SessionTable sessions_;                     // its own lock, taken after lock_
  BaseMutexHolder ratesLock_;                 // taken after lock_
  std::map<int32_t, int32_t> rates_;          // guarded by ratesLock_ (tag 0): session -> requested rate

  int32_t recSession_ = 0;
  std::string serviceName_;
  int32_t nodeId_ = 0;
  int32_t unitId_ = 0;
  int32_t channelId_ = 0;
  int32_t currentRate_ = 0;
  int32_t deviceRate_ = 0;
  uint32_t notConnectSeconds_ = 0;
  std::string notEncodedText_;
  uint8_t pictureCounter_ = 0;
  uint8_t lastSeenCounter_ = 0;
  uint32_t idleTicks_ = 0;
  bool foundReported_ = false;
  bool outage_ = false;
  int64_t rateStartMs_ = 0;
  bool awaitingFirstPicture_ = false;
};

}  // namespace tuvo
