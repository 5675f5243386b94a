#pragma once
// A recorder as the collection buffer and the writer see it: its periodic
// step and its two text values. Holds a counted handle, so the recorder
// outlives any step the buffer's thread is running on it.
#include <string>

#include "services/rec/service/rec_service_object_stream.h"
#include "services/rec/store/rec_stream_object.h"

namespace tuvo::rec {

class RecRecorderLink final : public RecStreamObject {
 public:
  explicit RecRecorderLink(const TuvoServiceObject& recorder) : recorder_(recorder, kCopyShare) {}

  bool ThreadCall(int32_t argument) override {
    RecServiceObjectStream* recorder = Recorder();
    return recorder != nullptr && recorder->ThreadCall(argument);
  }
  bool GetValue(const std::string& name, std::string& value) override {
    RecServiceObjectStream* recorder = Recorder();
    return recorder != nullptr && recorder->GetTextValue(name, value);
  }

 private:
  RecServiceObjectStream* Recorder() const {
    return static_cast<RecServiceObjectStream*>(recorder_.GetImplementation());
  }

  const TuvoServiceObject recorder_;
};

}  // namespace tuvo::rec
