#pragma once
// One entry of "/recNodeList": which device node a recorder streams from,
// what kind of data, and its continuous and pre-recording rates.
#include <cstdint>
#include <string>

#include "framework/base/log/base_log.h"
#include "framework/values/tree/util_values.h"
#include "services/rec/service/rec_request_table.h"

namespace tuvo::rec {

enum class RecDataType : int32_t { kUnknown = 0, kJpeg = 1, kG711 = 2 };

struct RecRecorderConfig {
  RecDataType dataType = RecDataType::kUnknown;
  std::string targetNode;
  RecChannelConfig channel;
};

// A pre-recording window longer than this would hold every other camera's
// files back (the writer waits for the latest fixed date): it is shortened.
inline constexpr int32_t kMaxPreRecPeriod = 30;

// The longest target node kept (it names the recorder in every index record).
inline constexpr size_t kMaxTargetNodeBytes = 256;

// True when `node` can name a recorder: not empty, no comma (it separates
// the fields of an index record), no blank or control character (a blank
// ends a record), not too long.
bool IsUsableTargetNode(const std::string& node);

// A value of the entry as an integer (typed long or decimal text); 0 when
// absent or unreadable.
int32_t EntryLong(const UtilValues& config, int32_t entryId, const char* name);
// A value of the entry as text; empty when absent.
std::string EntryText(const UtilValues& config, int32_t entryId, const char* name, bool& present);

// Reads the entry with the tree id `entryId`; FATAL records name what is
// missing or wrong, and false is answered (the recorder then never streams).
bool ReadRecorderConfig(const UtilValues& config, int32_t entryId, BaseLog& log, RecRecorderConfig& out);

}  // namespace tuvo::rec
