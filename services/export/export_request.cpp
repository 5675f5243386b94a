/*
 * Turns the values of an EXECUTE message into an ExportRequest, or into nothing plus a reason
 * text. ParseExportRequest reads the required values first, then checks instance, times and
 * prefix, and copies the remaining fields once those checks have passed. ExportFlag and
 * InstanceOfNode do the conversions that need rules of their own, and no state is kept between
 * calls.
 */
#include "services/export/export_request.h"

#include "framework/session/server/request_values.h"
#include "services/export/export_file_place.h"
#include "services/rec-format/ssa_time.h"

namespace tuvo::exportavi {

bool ExportRequest::AnyAudio() const {
  for (const std::string& node : audioNodes) {
    if (!node.empty()) return true;
  }
  return false;
}

// Text is tried before a real bool. ParseExportRequest refuses the whole request over an
// unreadable flag, while GetRate takes it as no.
std::optional<bool> ExportFlag(const UtilValues& values, const char* path) {
  if (const std::optional<std::string> text = TextValue(values, path)) {
    if (*text == "true" || *text == "1") return true;
    if (*text == "false" || *text == "0") return false;
    return std::nullopt;  // any other text is no answer, not a yes
  }
  return BoolValue(values, path);
}

std::optional<int32_t> InstanceOfNode(const std::string& node) {
  const size_t open = node.find('[');
  const size_t close = open == std::string::npos ? open : node.find(']', open);
  // At most five digits pass, so std::stoi cannot overflow: "[12345]" has a distance of 6 and is
  // read, "[123456]" has 7 and is refused, as is "[]".
  if (close == std::string::npos || close == open + 1 || close - open > 6) return std::nullopt;
  const std::string digits = node.substr(open + 1, close - open - 1);
  if (digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return std::stoi(digits);
}

std::optional<ExportRequest> ParseExportRequest(const UtilValues& values, std::string& why) {
  why = "get param error";
  const std::optional<std::string> liveNode = TextValue(values, "/param/liveNode");
  const std::optional<std::string> path = TextValue(values, "/param/path");
  const std::optional<std::string> prefix = TextValue(values, "/param/prefix");
  const std::optional<std::string> startText = TextValue(values, "/param/startTime");
  const std::optional<std::string> endText = TextValue(values, "/param/endTime");
  const std::optional<bool> progress = ExportFlag(values, "/param/progress");
  if (!liveNode || !path || !prefix || !startText || !endText || !progress) return std::nullopt;
  ExportRequest request;
  const std::optional<int32_t> instance = InstanceOfNode(*liveNode);
  // An end equal to the start passes; why still holds the general text here.
  if (!instance || !rec::ParseTimeText(*startText, request.start) || !rec::ParseTimeText(*endText, request.end) ||
      request.end < request.start) {
    return std::nullopt;
  }
  if (!IsPlainName(*prefix)) {
    why = "prefix is not a file name";
    return std::nullopt;
  }
  request.liveNode = *liveNode;
  request.instance = *instance;
  request.startText = *startText;
  request.endText = *endText;
  request.progress = *progress;
  request.path = *path;
  request.prefix = *prefix;
  for (int i = 0; i < kExportAudioChannels; ++i) {
    const std::string key = "/param/audioNode" + std::to_string(i + 1);
    // A channel left out is no error: its entry stays empty.
    request.audioNodes[i] = TextValue(values, key.c_str()).value_or("");
  }
  why.clear();
  return request;
}

}  // namespace tuvo::exportavi
