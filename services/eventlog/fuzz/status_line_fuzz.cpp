// Record fields come from any sender: whatever bytes they hold, the file
// name stays a date and the line stays one line of seven quoted fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "services/eventlog/status_message_log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Fields separated by NUL bytes: level, time, node type, point, name, path, message.
  std::vector<std::string> fields(7);
  size_t field = 0;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0 && field < 6) {
      ++field;
    } else {
      fields[field] += static_cast<char>(data[i]);
    }
  }
  const std::string date = tuvo::eventlog::RecordDate(fields[1], "20261217");
  if (date.size() != 8 || date.find_first_not_of("0123456789") != std::string::npos) std::abort();
  const std::string line = tuvo::eventlog::StatusLine(
      {fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6]});
  if (line.empty() || line[0] != ':' || line.find('\n') != line.size() - 1 || line.find('\r') != line.size() - 2) {
    std::abort();
  }
  int quotes = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\') {
      ++i;  // an escape and what it escapes
    } else if (line[i] == '"') {
      ++quotes;
    }
  }
  if (quotes != 14) std::abort();
  return 0;
}
