#pragma once
// The composition root of tuvo.play: the sequencer and inspector
// prototypes and the object manager on the service spine.
#include "framework/service/app/tuvo_service_root.h"

namespace tuvo::play {

class PlayService final : public TuvoServiceRoot {
 public:
  static constexpr const char* kServiceName = "tuvo.play";
  static constexpr const char* kDisplayName = "Orvane Tuvo playback";

  PlayService();
  ~PlayService() override { end(); }
};

}  // namespace tuvo::play
