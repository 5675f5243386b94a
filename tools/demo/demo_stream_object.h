#pragma once
// The demo's stream object ("stream.video.jpeg" on node "[0]/camera[0]"):
// while it runs, a worker thread sends a test picture to every added stream
// session 25 times a second, as a DATA message of type 7 (a picture); the
// sessions thin them to the rates their clients asked for. Test
// scaffolding until the device services exist.
#include <atomic>

#include "framework/base/log/base_log.h"
#include "framework/base/thread/owned_worker_thread.h"
#include "framework/service/service_session_list.h"
#include "framework/session/tuvo_service_object.h"

namespace tuvo::demo {

class DemoStreamObject final : public TuvoServiceObject {
 public:
  static constexpr const char* kInterface = "stream.video.jpeg";
  static constexpr const char* kNode = "[0]/camera[0]";
  static constexpr int32_t kPictureIntervalMs = 40;

  explicit DemoStreamObject(int32_t argument = 0);
  ~DemoStreamObject() override;
  TuvoServiceObject* NewInstance(int32_t argument) override { return new DemoStreamObject(argument); }
  TuvoServiceObject* Clone() override { return new DemoStreamObject(0); }

  // The stream session's START and STOP of its client.
  int32_t Recv(TuvoMessage& message, int32_t argument) override;
  // The session's own "START" (with the granted rate) and "STOP".
  int32_t Message(TuvoMessage& message, int32_t argument) override;
  bool ThreadCall(int32_t argument) override;
  bool Start() override;
  bool Stop() override;
  bool AddSession(int32_t number, UtilLockedObject& session, const BaseString& interfaceName) override;
  bool DeleteSession(int32_t number) override { return sessions_.Delete(number); }

  int64_t GetPicturesSent() const { return picturesSent_.load(); }

 private:
  BaseLog log_{0, 0, kMakeOwning};
  ServiceSessionList sessions_;
  OwnedWorkerThread thread_{this, "DemoStreamObject.m_thread"};  // started and ended on the host's thread
  std::atomic<int64_t> picturesSent_{0};              // written by the worker thread
};

}  // namespace tuvo::demo
