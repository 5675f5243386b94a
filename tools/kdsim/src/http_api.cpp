/*
 * Answers parameter queries and settings from a map of named values and a set of motion axes.
 * Handle is the entry: it decides whether the request reads or sets, then passes its items in
 * order to Read or Write, which choose a rule by the name. Positions live in the axes and are
 * asked for at the time passed in, while modes, speeds and states are texts in the map that
 * WriteMotion consults when a movement starts. The constructor fills the map to suit the model,
 * and settings for inputs and output pins are refused for names it did not put there.
 */
#include "http_api.h"

#include <cctype>
#include <cstdio>

#include "parse_int.h"

namespace kdsim {
namespace {

// Result texts that Write and WriteMotion return for one item. Handle puts them in the body, so a
// refused setting still travels in a reply whose own status is 200.
const std::string kOk = "200 OK";
const std::string kAccepted = "202 Accepted";
const std::string kBad = "400 Bad Request";
const std::string kReadOnly = "403 Forbidden";
const std::string kUnknown = "404 Not Found";

bool IsDegree(const ModelInfo& m) { return m.family == Family::kDegreeCamera; }
bool IsStep(const ModelInfo& m) { return m.family == Family::kStepCamera; }

// Values in a reply are escaped like the system escapes its requests, so
// that "&" and "=" inside a value cannot be misread.
std::string EscapeValue(const std::string& v) {
  std::string out;
  for (unsigned char c : v) {
    // Parentheses, comma and colon go out as they are, while a percent sign becomes %25 and CR LF
    // becomes %0D%0A.
    if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_' || c == ' ' || c == '(' || c == ')' ||
        c == ',' || c == ':') {
      out.push_back(static_cast<char>(c));
    } else {
      // Exactly fits the percent sign, two hex digits and the terminating zero.
      char b[4];
      std::snprintf(b, sizeof b, "%%%02X", c);
      out += b;
    }
  }
  return out;
}

int TiltMin(const ModelInfo& m) { return m.name == "KD-115" ? -6000 : -9000; }
int TiltMax(const ModelInfo& m) { return m.name == "KD-115" ? 12000 : 9000; }

// The numbers are in the units that FormatAxis prints: 25 and 800 for a step model's zoom read as
// "x0.25" and "x8.00", and 35999 for the other models' pan reads as "359.99".
MotionAxis PanAxis(const ModelInfo& m) { return IsStep(m) ? MotionAxis(0, 1278, 639) : MotionAxis(0, 35999, 0); }
MotionAxis TiltAxis(const ModelInfo& m) {
  return IsStep(m) ? MotionAxis(0, 958, 479) : MotionAxis(TiltMin(m), TiltMax(m), 0);
}
MotionAxis ZoomAxis(const ModelInfo& m) { return IsStep(m) ? MotionAxis(25, 800, 25) : MotionAxis(0, 9999, 0); }

}  // namespace

HttpReply TextReply(int status, std::string reason, std::string body) {
  HttpReply r;
  r.status = status;
  r.reason = std::move(reason);
  r.body = std::move(body);
  return r;
}

HttpReply StatusReply(int status, const std::string& reason) {
  return TextReply(status, reason, std::to_string(status) + " " + reason + "\r\n");
}

// The sign is printed apart from the digits because integer division would lose it: -5 has the
// whole part 0 and must still give "-0.05".
std::string FormatHundredths(int v) {
  char b[32];
  const int a = v < 0 ? -v : v;
  std::snprintf(b, sizeof b, "%s%d.%02d", v < 0 ? "-" : "", a / 100, a % 100);
  return b;
}

// Needs at least one digit before the point and, if there is a point, one or two after it; "-12.5"
// gives -1250, while ".5" and "12." fail. On failure out keeps its old value.
bool ParseHundredths(const std::string& t, int& out) {
  std::size_t i = 0;
  bool neg = false;
  if (i < t.size() && t[i] == '-') {
    neg = true;
    ++i;
  }
  long whole = 0;
  std::size_t digits = 0;
  // Seven digits at most keep the result inside an int: 9999999.99 becomes 999999999. An eighth
  // digit is left unread and fails the end check below.
  while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])) && digits < 7) {
    whole = whole * 10 + (t[i++] - '0');
    ++digits;
  }
  if (digits == 0) return false;
  long frac = 0;
  if (i < t.size() && t[i] == '.') {
    ++i;
    std::size_t f = 0;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])) && f < 2) {
      frac = frac * 10 + (t[i++] - '0');
      ++f;
    }
    if (f == 0) return false;
    // A single decimal means tenths, so "0.5" has to count as 50 hundredths.
    if (f == 1) frac *= 10;
  }
  if (i != t.size()) return false;
  const long v = whole * 100 + frac;
  out = static_cast<int>(neg ? -v : v);
  return true;
}

// Keeps a reference to the model, which must therefore outlive the store.
ParamStore::ParamStore(const ModelInfo& model)
    : model_(model), axes_{PanAxis(model), TiltAxis(model), ZoomAxis(model), MotionAxis(0, 1000, 500)} {
  values_["system.model"] = std::string(model.name);
  values_["system.software.revision"] = "1.00";
  values_["system.status"] = "normal";
  values_["system.setting"] = "default";
  for (int i = 1; i <= model.video_inputs; ++i) {
    values_["video.input(" + std::to_string(i) + ").comment"] = "Camera " + std::to_string(i);
  }
  // The encoder's pin names carry "(6)" and the other families' do not. OutputPin builds the same
  // two spellings, so change them together.
  if (model.family == Family::kEncoder) {
    values_["peripheral.output_pin(6).pin(1).duration"] = "0";
    values_["peripheral.output_pin(6).pin(1).status"] = "break";
  } else {
    values_["peripheral.output_pin.pin(1).status"] = "break";
    values_["peripheral.output_pin.pin(2).status"] = "break";
  }
  // These defaults let a "start" work before a client has set any mode or speed.
  if (IsPanTiltModel(model)) {
    for (const char* axis : {"pan", "tilt", "zoom"}) {
      values_[std::string("camera.motion.") + axis + ".speed"] = "50";
      values_[std::string("camera.motion.") + axis + ".status"] = "stop";
    }
    values_["camera.motion.pan.mode"] = "right";
    values_["camera.motion.tilt.mode"] = "up";
    values_["camera.motion.zoom.mode"] = "in";
  }
  if (IsDegree(model)) {
    values_["camera.focus.mode"] = "far";
    values_["camera.focus.speed"] = "50";
    values_["camera.focus.status"] = "stop";
    values_["camera.motion.auto_pan.status"] = "stop";
  }
}

std::string ParamStore::FormatAxis(const std::string& which, int v) const {
  if (IsStep(model_)) {
    if (which == "zoom") return "x" + FormatHundredths(v);
    return "s" + std::to_string(v);
  }
  return FormatHundredths(v);
}

// The inverse of FormatAxis: on a step model "s639" gives 639 and "x1.50" gives 150. A missing
// prefix letter, or the letter alone, is refused.
bool ParamStore::ParseAxis(const std::string& which, const std::string& text, int& out) const {
  if (IsStep(model_)) {
    if (which == "zoom") return text.size() > 1 && text[0] == 'x' && ParseHundredths(text.substr(1), out);
    return text.size() > 1 && text[0] == 's' && ParseInt(text.substr(1), out);
  }
  return ParseHundredths(text, out);
}

// An empty optional means that the name does not exist, which Handle turns into 404; an empty text
// is a valid value.
std::optional<std::string> ParamStore::Read(const std::string& name, std::int64_t now) const {
  if (IsPanTiltModel(model_)) {
    if (name == "camera.motion.pan") return FormatAxis("pan", axes_.pan.Value(now));
    if (name == "camera.motion.tilt") return FormatAxis("tilt", axes_.tilt.Value(now));
    if (name == "camera.motion.zoom") return FormatAxis("zoom", axes_.zoom.Value(now));
  }
  if (auto it = values_.find(name); it != values_.end()) return it->second;
  // Any log of the system area reads as a short text.
  if (name.rfind("system.", 0) == 0 && name.find("log") != std::string::npos) return "";
  return std::nullopt;
}

std::string ParamStore::WriteMotion(const std::string& name, const std::string& value, std::int64_t now) {
  // camera.motion.<axis>, camera.motion.<axis>.status, camera.focus.status
  struct AxisName {
    const char* prefix;
    const char* which;
    MotionAxis* axis;
    const char* plus;  // mode that moves towards larger values
    const char* minus;
  };
  // Each row ties a name prefix to its axis and to the two mode words, so one set of branches
  // serves all four. The pointers refer to this store's own axes.
  const AxisName names[] = {{"camera.motion.pan", "pan", &axes_.pan, "right", "left"},
                            {"camera.motion.tilt", "tilt", &axes_.tilt, "up", "down"},
                            {"camera.motion.zoom", "zoom", &axes_.zoom, "in", "out"},
                            {"camera.focus", "focus", &axes_.focus, "far", "near"}};
  for (const auto& a : names) {
    const std::string prefix = a.prefix;
    // The bare focus name is excluded because Write treats it as an autofocus command, not a
    // position.
    if (name == prefix && a.axis != &axes_.focus) {
      // Must come before parsing: "-0.01" would become -1, which lies within the tilt limits and
      // would be taken as a real target. Returning here also leaves auto pan as it was.
      if (value == "-0.01" && IsDegree(model_)) return kOk;  // "leave as it is"
      int v = 0;
      if (!ParseAxis(a.which, value, v) || !a.axis->Set(v)) return kBad;
      // An accepted pan position ends the auto pan state that Position reports; tilt and zoom
      // positions leave it alone.
      if (a.axis == &axes_.pan) auto_pan_ = false;
      return kOk;
    }
    if (name == prefix + ".status") {
      if (value == "stop") {
        a.axis->Stop(now);
      } else if (value == "start") {
        // Mode and speed are read only at the start. Writing them later just stores the text, so a
        // running movement takes them up at its next "start".
        const std::string mode = values_[prefix + ".mode"];
        int speed = 0;
        ParseInt(values_[prefix + ".speed"], speed);
        a.axis->Start(mode == a.plus ? 1 : -1, speed, now);
      } else {
        return kBad;
      }
      // Stored only after the word was accepted, so a refused status leaves the readable value
      // unchanged.
      values_[name] = value;
      return kOk;
    }
    if (name == prefix + ".mode") {
      if (value != a.plus && value != a.minus) return kBad;
      values_[name] = value;
      return kOk;
    }
    if (name == prefix + ".speed") {
      int s = 0;
      if (!ParseInt(value, s) || s < 0 || s > 100) return kBad;
      values_[name] = value;
      return kOk;
    }
  }
  return kUnknown;
}

std::string ParamStore::Write(const std::string& name, const std::string& value, std::int64_t now) {
  // System names are read-only: an existing one answers 403 and an unknown one 404.
  if (name.rfind("system.", 0) == 0) return Read(name, now) ? kReadOnly : kUnknown;
  if (name.rfind("video.input(", 0) == 0) {
    if (!values_.count(name)) return kUnknown;
    if (value.size() > 64) return kBad;
    values_[name] = value;
    return kOk;
  }
  // Unlike the other groups, names under "app." are created by their first write. The bare prefix
  // has nothing after it and ends as 404.
  if (name.rfind("app.", 0) == 0 && name.size() > 4) {
    if (value.size() > 256) return kBad;
    values_[name] = value;
    return kOk;
  }
  if (name.rfind("peripheral.", 0) == 0) {
    if (!values_.count(name)) return kUnknown;
    if (name.ends_with(".status")) {
      if (value != "make" && value != "break") return kBad;
    } else {
      // The remaining peripheral name in the map is the encoder's duration, a whole number from 0
      // to 86400.
      int d = 0;
      if (!ParseInt(value, d) || d < 0 || d > 86400) return kBad;
    }
    values_[name] = value;
    return kOk;
  }
  // Auto pan is kept out because WriteMotion has no row for it and would answer 404.
  if (IsPanTiltModel(model_) && name.rfind("camera.motion.", 0) == 0 && name != "camera.motion.auto_pan.status") {
    return WriteMotion(name, value, now);
  }
  if (IsDegree(model_)) {
    if (name == "camera.motion.auto_pan.status") {
      if (value != "start" && value != "stop") return kBad;
      auto_pan_ = value == "start";
      values_[name] = value;
      return kOk;
    }
    if (name == "camera.focus") {
      if (value != "op_auto" && value != "easy_auto") return kBad;
      // Nothing is stored under this name; the count, reported by Position, is the trace that a
      // command leaves.
      ++focus_autos_;
      return kAccepted;  // focusing runs on after the answer
    }
    if (name.rfind("camera.focus.", 0) == 0) return WriteMotion(name, value, now);
    if (name == "camera.position(0).status") {
      if (value != "goto") return kBad;
      axes_.pan.Set(0);
      axes_.tilt.Set(0);
      axes_.zoom.Set(0);
      auto_pan_ = false;
      return kOk;
    }
  }
  return kUnknown;
}

// One item with "=" makes the whole request a setting, and items without a value then get 400 on
// their own line: "a&app.x=1" answers "a&400 Bad Request" and "app.x&200 OK".
HttpReply ParamStore::Handle(const Query& q, std::int64_t now) {
  if (q.items.empty()) return StatusReply(400, "Bad Request");
  bool setting = false;
  for (const auto& it : q.items) setting = setting || it.value.has_value();
  if (!setting) {
    std::string body;
    for (const auto& it : q.items) {
      auto v = Read(it.name, now);
      // A query is all or nothing: one unknown name discards the values collected so far.
      if (!v) return StatusReply(404, "Not Found");
      if (!body.empty()) body += "&";
      body += it.name + "=" + EscapeValue(*v);
    }
    return TextReply(200, "OK", body);
  }
  std::string body;
  for (const auto& it : q.items) {
    // Items take effect in order, and an earlier one stays applied when a later one is refused.
    const std::string status = it.value ? Write(it.name, *it.value, now) : kBad;
    body += it.name + "&" + status + "\r\n";
  }
  return TextReply(200, "OK", body);
}

CameraPosition ParamStore::Position(std::int64_t now) const {
  CameraPosition p;
  p.pan = axes_.pan.Value(now);
  p.tilt = axes_.tilt.Value(now);
  p.zoom = axes_.zoom.Value(now);
  // Focus movement is not counted here.
  p.moving = axes_.pan.moving() || axes_.tilt.moving() || axes_.zoom.moving();
  p.auto_pan = auto_pan_;
  p.focus_autos = focus_autos_;
  return p;
}

// Gives an empty text for a pin the model does not have.
std::string ParamStore::OutputPin(int pin) const {
  const std::string key = model_.family == Family::kEncoder
                              ? "peripheral.output_pin(6).pin(" + std::to_string(pin) + ").status"
                              : "peripheral.output_pin.pin(" + std::to_string(pin) + ").status";
  auto it = values_.find(key);
  return it == values_.end() ? "" : it->second;
}

}  // namespace kdsim
