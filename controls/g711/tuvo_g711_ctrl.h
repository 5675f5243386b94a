#pragma once
// The audio player control: plays one camera's (or one recorded channel's)
// G.711 audio through the process's sound output. The container aims it at
// a node that sends "stream.audio.g711.out", starts and stops the stream,
// sets the buffer size and the volume; queue overflow and underflow come
// back as EvError(0, 0) and EvError(0, 1).
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "controls/common/registered_events.h"
#include "controls/g711/g711_player.h"
#include "platform/desktop/control.h"
#include "platform/sync/annotated_mutex.h"

namespace tuvo::controls {

constexpr const char* kTuvoG711ProgId = "TUVOG711.TuvoG711Ctrl.1";
constexpr const char* kTuvoG711ClassId = "{C4E1508E-C1AC-447B-87E7-CE4CAF3699A2}";
constexpr int32_t kEvG711Error = 1;

class CTuvoG711Ctrl : public desk::DispatchedControl<CTuvoG711Ctrl> {
 public:
  // `output` null: the process's mixed output.
  explicit CTuvoG711Ctrl(std::shared_ptr<MixedAudioOutput> output = nullptr);
  ~CTuvoG711Ctrl() override;

  int32_t SetStreamTargetAddress(const std::string& ipAddress, int32_t port, const std::string& nodePathName,
                                 const std::string& loginName, const std::string& password, int32_t sessionTime);
  int32_t SetStreamTargetNode(const std::string& serviceName, int32_t serviceId, const std::string& nodePathName,
                              const std::string& loginName, const std::string& password, int32_t sessionTime);
  int32_t SetStreamTargetPath(const std::string& fullPathNode, const std::string& loginName,
                              const std::string& password, int32_t sessionTime);
  int32_t StartStream(int32_t sid);
  int32_t StopStream();
  int32_t SetBufferSize(int32_t size);
  int32_t SetVolume(int32_t volume);
  void AboutBox();

  static const desk::DispatchTable<CTuvoG711Ctrl>& Dispatch();

  CG711Player& Player() { return player_; }

 protected:
  void OnCreate() override;
  void OnDestroy() override;
  void OnPaint(desk::Painter& painter) override;
  intptr_t OnMessage(const desk::WindowMessage& message) override;

 private:
  CG711Player player_;  // first: it holds the framework
  RegisteredEvents events_;
  Mutex eventLock_;  // held while an event is raised
  int32_t streaming_ = 0;  // user-interface thread only
};

bool RegisterTuvoG711Control();

}  // namespace tuvo::controls
