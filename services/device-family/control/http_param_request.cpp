/*
 * Turns a client's request name and values into the text and code number of one HTTP request to
 * the unit. A get is a plain lookup of fixed texts; a set picks its branch by name, in order, and
 * joins the values into a query. Escaped values pass through one Values object per request, which
 * remembers a failed escape, and Done turns that memory into nullopt at the end. An unknown name
 * gives nullopt from both functions.
 */
#include "services/device-family/control/http_param_request.h"

#include <cctype>

#include "services/device-family/control/control_values.h"
#include "services/device-family/wire/device_text.h"

namespace tuvo {
namespace {

// The request's texts, each escaped for a query value; the first value
// that cannot be sent spoils the whole request.
class Values {
 public:
  // Keeps only a reference, so the values must outlive this object; TranslateHttpSet uses it
  // within one call.
  explicit Values(const UtilValues& values) : values_(values) {}
  std::string Raw(const char* path) const { return ReadText(values_, path).value_or(""); }
  std::string Escaped(const char* path) {
    const std::optional<std::string> escaped = EscapeQueryValue(Raw(path));
    // The flag stays set while the text goes on with an empty value, so a long concatenation needs
    // just one check, in Done.
    if (!escaped) bad_ = true;
    return escaped.value_or("");
  }
  bool Bad() const { return bad_; }

 private:
  const UtilValues& values_;
  bool bad_ = false;
};

// A device word: letters, digits, "." and "_" only.
bool IsDeviceWord(const std::string& name) {
  if (name.empty()) return false;
  for (const char c : name) {
    // The cast matters: std::isalnum is undefined for a negative char other than EOF, and a byte
    // above 127 can be one.
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_') return false;
  }
  return true;
}

std::optional<HttpParamRequest> Done(HttpParamRequest r, const Values& v) {
  if (v.Bad()) return std::nullopt;
  return r;
}

}  // namespace

std::optional<HttpParamRequest> TranslateHttpGet(const std::string& name) {
  HttpParamRequest r;
  if (name == "model") {
    r.code = 1;
    r.text = "param?system.model";
  } else if (name == "revision") {
    r.code = 2;
    r.text = "param?system.software.revision";
  } else if (name == "status") {
    r.code = 3;
    r.text = "param?system.status";
  } else if (name == "setting") {
    r.code = 4;
    r.text = "param?system.setting";
  } else {
    return std::nullopt;
  }
  return r;
}

std::optional<HttpParamRequest> TranslateHttpSet(const std::string& name, const UtilValues& values) {
  Values v(values);
  HttpParamRequest r;
  if (name == "cameraTitle") {
    r.code = 5;
    // 64 bits keep the + 1 from overflowing: 2147483647 becomes input(2147483648). A missing
    // number counts as 0 and gives input(1).
    const int64_t number = ReadInt(values, "/param/number", 0);
    r.text = "param?video.input(" + std::to_string(number + 1) + ").comment";
    return r;
  }
  if (name == "key") {
    r.code = 10;
    r.text = "param?app.key=" + v.Escaped("/param/key");
    return Done(r, v);
  }
  // Matches anywhere in the name, so "event.log" and "catalog" both end here and never reach the
  // branches below.
  if (name.find("log") != std::string::npos) {
    // The name goes into the text unescaped, so this check stands in for escaping: "log&a=1" is
    // refused at its "&".
    if (!IsDeviceWord(name)) return std::nullopt;
    r.code = 6;
    r.text = "param?system." + name;
    r.extra = v.Raw("/param/result");
    return r;
  }
  if (name == "find") {
    r.code = 7;
    r.text = "find?input=" + v.Escaped("/param/input") + "&trigger=" + v.Escaped("/param/trigger") +
             "&start=" + v.Escaped("/param/start") + "&end=" + v.Escaped("/param/end") +
             "&limit=" + v.Escaped("/param/limit") + "&sort=" + v.Escaped("/param/sort");
    // The start id wins; the end id is looked at only when the start id is missing or empty.
    if (!v.Raw("/param/startId").empty()) {
      r.text += "&startid=" + v.Escaped("/param/startId");
    } else if (!v.Raw("/param/endId").empty()) {
      r.text += "&endid=" + v.Escaped("/param/endId");
    }
    if (!v.Raw("/param/target").empty()) r.text += "&target=" + v.Escaped("/param/target");
    r.text += "&response=" + v.Escaped("/param/response");
    r.extra = v.Raw("/param/result");
    return Done(r, v);
  }
  if (name == "copy") {
    r.code = 8;
    // Compared unescaped and exactly: "true" or "1" leave the slow ticks off.
    r.slowTicks = v.Raw("/param/pseudo") == "on";
    r.text = "copy?pseudo=" + v.Escaped("/param/pseudo") + "&from=file&from.date.start=" + v.Escaped("/param/start") +
             "&from.date.end=" + v.Escaped("/param/end") + "&from.encode=mulq7&from.input=" +
             v.Escaped("/param/input") + "&from.event.trigger=" + v.Escaped("/param/trigger");
    if (!v.Raw("/param/option").empty()) r.text += "&from.option=" + v.Escaped("/param/option");
    r.extra = v.Raw("/param/result");
    return Done(r, v);
  }
  if (name == "copyToDisc") {
    r.code = 9;
    r.text = "copy?to=disc&from.date.start=" + v.Escaped("/param/start") + "&from.date.end=" +
             v.Escaped("/param/end") + "&from.encode=" + v.Escaped("/param/encode") + "&from.input=" +
             v.Escaped("/param/input") + "&from.event.trigger=" + v.Escaped("/param/trigger");
    if (!v.Raw("/param/option").empty()) r.text += "&from.option=" + v.Escaped("/param/option");
    r.extra = v.Raw("/param/result");
    return Done(r, v);
  }
  if (name == "outputPin") {
    r.code = 11;
    r.text = "param?peripheral.output_pin(6).pin(1).duration=" + v.Escaped("/param/duration") +
             "&peripheral.output_pin(6).pin(1).status=" + v.Escaped("/param/status");
    return Done(r, v);
  }
  return std::nullopt;
}

}  // namespace tuvo
