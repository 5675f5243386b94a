#pragma once
// Builds the type-2 messages the device sessions hand to service objects.
#include <cstdint>
#include <string>

#include "framework/values/message/tuvo_message.h"

namespace tuvo {

class DeviceMessageBuilder {
 public:
  DeviceMessageBuilder();
  DeviceMessageBuilder& Text(const char* path, const std::string& value);
  DeviceMessageBuilder& Long(const char* path, int32_t value);
  DeviceMessageBuilder& Bool(const char* path, bool value);
  // An alarm input's REPORT to its channel's event object ("control.event"),
  // stamped with the local standard time now.
  DeviceMessageBuilder& AlarmEvent();
  // The message, with type 2.
  TuvoMessage& Get() { return message_; }

 private:
  TuvoMessage message_;
  UtilValues values_;
};

}  // namespace tuvo
