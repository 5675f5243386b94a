#pragma once
// The manager of tuvo.camera.sorn: it starts the group camera object, then
// asks it every second whether it has a list to serve ("isStart"); only then
// does it open the server socket. An idle group member never has one, so its
// server never opens.
#include <cstdint>

#include "framework/base/thread/base_thread.h"
#include "framework/service/app/tuvo_service_object_manager_sample.h"

namespace tuvo::camerasorn {

class CameraSornServiceObjectManager final : public TuvoServiceObjectManagerSample {
 public:
  static constexpr int32_t kWaitIntervalMs = 1000;

  explicit CameraSornServiceObjectManager(int32_t argument = 0);
  ~CameraSornServiceObjectManager() override;
  TuvoServiceObjectManager* NewInstance(int32_t argument) override {
    return new CameraSornServiceObjectManager(argument);
  }
  int32_t Message(TuvoMessage& message, int32_t argument) override;
  bool ThreadCall(int32_t argument) override;

 protected:
  bool OpensServerAtStart() const override { return false; }
  bool StartObjects(const UtilValues& active) override TUVO_REQUIRES(ManagerLock());
  void StopObjects() override;

 private:
  BaseThread thread_{0, kThreadSingle, kMakeOwning};  // the wait for the first list
};

}  // namespace tuvo::camerasorn
