#pragma once
// The microphone sender control: sends the PC's microphone to a device's
// loudspeaker as µ-law packets on "stream.audio.g711.in". It has no user
// interface (its placeholder is a white field with an ellipse inscribed in
// its bounds) and raises no event.
#include <cstdint>
#include <memory>
#include <string>

#include "controls/g711in/audio_sender.h"
#include "platform/desktop/control.h"

namespace tuvo::controls {

constexpr const char* kTuvoG711InProgId = "TUVOG711IN.TuvoG711InCtrl.1";
constexpr const char* kTuvoG711InClassId = "{CDCE3EE0-87DB-479E-8DAB-A91C48D102B0}";

class CTuvoG711InCtrl : public desk::DispatchedControl<CTuvoG711InCtrl> {
 public:
  // `capture` null: the process's capture backend.
  explicit CTuvoG711InCtrl(std::shared_ptr<CaptureBackend> capture = nullptr);
  ~CTuvoG711InCtrl() override;

  int32_t SetStreamTargetAddress(const std::string& ipAddress, int32_t port, const std::string& nodePathName,
                                 const std::string& loginName, const std::string& password, int32_t sessionTime);
  int32_t SetStreamTargetNode(const std::string& serveiceName, int32_t serviceId, const std::string& nodePathName,
                              const std::string& loginName, const std::string& password, int32_t sessionTime);
  int32_t SetStreamTargetPath(const std::string& fullPathNode, const std::string& loginName,
                              const std::string& password, int32_t sessionTime);
  int32_t StartStream();
  int32_t StopStream();
  void AboutBox();

  static const desk::DispatchTable<CTuvoG711InCtrl>& Dispatch();

  CAudioSender& Sender() { return sender_; }

 protected:
  void OnPaint(desk::Painter& painter) override;

 private:
  CAudioSender sender_;  // first: it holds the framework
  int32_t started_ = 0;  // user-interface thread only
};

bool RegisterTuvoG711InControl();

}  // namespace tuvo::controls
