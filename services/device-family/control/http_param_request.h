#pragma once
// How a control.5xx request becomes the API text of the unit's HTTP control
// session. Every client value is percent-encoded once, and a name that is
// put into the text must be one of the device's own words, so a client
// can add neither a line end nor a further "&name=value" to the request.
#include <cstdint>
#include <optional>
#include <string>

#include "framework/values/tree/util_values.h"

namespace tuvo {

struct HttpParamRequest {
  std::string text;
  int32_t code = 0;
  std::string extra;       // the text that travels with the request ("/param/result")
  bool slowTicks = false;  // a pseudo copy: the timer ticks every 500 ms
};

// nullopt: the name is not one the tables know, or a value cannot be sent.
std::optional<HttpParamRequest> TranslateHttpGet(const std::string& name);
std::optional<HttpParamRequest> TranslateHttpSet(const std::string& name, const UtilValues& values);

}  // namespace tuvo
