// The parameter side of the HTTP camera API ("/api/param?..."): the device's
// named values, the pan/tilt/zoom of the HTTP camera models and the output
// pins, with the reply forms the system reads.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "http_request.h"
#include "models.h"
#include "motion_axis.h"

namespace kdsim {

struct HttpReply {
  int status = 200;
  std::string reason = "OK";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // after Content-Length, in order
  bool chunked = false;
};

HttpReply TextReply(int status, std::string reason, std::string body);
// A reply whose body is its status line: "400 Bad Request\r\n".
HttpReply StatusReply(int status, const std::string& reason);

// Degree form "123.45" of hundredths, and back ("-0.01" style included).
std::string FormatHundredths(int v);
bool ParseHundredths(const std::string& text, int& out);

struct CameraPosition {
  int pan = 0, tilt = 0, zoom = 0;  // device units: hundredths (degree models) or steps / zoom factor hundredths
  bool moving = false;
  bool auto_pan = false;
  int focus_autos = 0;
};

class ParamStore {
 public:
  explicit ParamStore(const ModelInfo& model);

  // A query ("name&name") answers "name=value&..."; a setting
  // ("name=value&...") answers one "name&<status>" line per item.
  HttpReply Handle(const Query& q, std::int64_t now_ms);

  CameraPosition Position(std::int64_t now_ms) const;
  std::string OutputPin(int pin) const;

 private:
  struct Axes {
    MotionAxis pan, tilt, zoom, focus;
  };
  std::optional<std::string> Read(const std::string& name, std::int64_t now) const;
  std::string Write(const std::string& name, const std::string& value, std::int64_t now);
  std::string WriteMotion(const std::string& name, const std::string& value, std::int64_t now);
  std::string FormatAxis(const std::string& which, int v) const;
  bool ParseAxis(const std::string& which, const std::string& text, int& out) const;

  const ModelInfo& model_;
  std::map<std::string, std::string> values_;  // plain named values
  Axes axes_;
  bool auto_pan_ = false;
  int focus_autos_ = 0;
};

}  // namespace kdsim
