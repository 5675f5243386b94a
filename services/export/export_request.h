#pragma once
// The parameters of an EXECUTE export as they come off the wire, read
// without acting on any of them: which nodes, which span, where the file
// goes and whether progress is wanted. A request that cannot be read is
// refused with the reason its client's log record gives.
#include <cstdint>
#include <optional>
#include <string>

#include "framework/values/tree/util_values.h"

namespace tuvo::exportavi {

inline constexpr int kExportAudioChannels = 3;

struct ExportRequest {
  std::string liveNode;
  int32_t instance = 0;  // of tuvo.play: the text between the live node's first "[" and "]"
  std::string startText, endText;
  int64_t start = 0, end = 0;  // in the store's milliseconds
  bool progress = false;
  std::string path, prefix;
  // The recorded sound nodes; empty: no such channel.
  std::string audioNodes[kExportAudioChannels];

  bool AnyAudio() const;
};

// A bool as clients send it: a bool, or the text "true"/"false" ("1"/"0").
std::optional<bool> ExportFlag(const UtilValues& values, const char* path);

// The instance index of a node: the digits between its first "[" and "]".
std::optional<int32_t> InstanceOfNode(const std::string& node);

// The request, or nothing with `why` set: "get param error" for a missing
// or unreadable parameter or an end before the start, "prefix is not a
// file name" for a prefix that would leave its folder.
std::optional<ExportRequest> ParseExportRequest(const UtilValues& values, std::string& why);

}  // namespace tuvo::exportavi
