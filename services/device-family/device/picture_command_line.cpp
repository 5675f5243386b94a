#include "services/device-family/device/picture_command_line.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "framework/transport/ssp/ssp_dialect.h"
#include "framework/transport/ssp/ssp_limits.h"
#include "framework/transport/ssp/ssp_writer.h"

namespace tuvo {
namespace {

constexpr char kTimeOpen[] = "time=\"";
constexpr char kLengthName[] = "length=";

bool AllDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace

BaseMemoryBlock PictureCommandLine::For(const Marks& marks, std::string_view timeText, int32_t length,
                                        const UtilValues& values) {
  // Another time of the same shape and another length pass every check of
  // the writer that the last line passed, but for the bounds tested here.
  if (valid_ && marks == marks_ && timeText.size() == timeChars_ && AllDigits(timeText) && length > 0 &&
      length <= kSspMaxPayloadBytes) {
    char digits[12];
    const auto end = std::to_chars(digits, digits + sizeof digits, length).ptr;
    line_.assign(head_).append(timeText).append(middle_).append(digits, end).append("\r\n");
    if (line_.size() <= static_cast<std::size_t>(kSspMaxHeaderBytes)) return SharedBlockOf(line_);
  }
  // The transports write the same command line; without state, one writer
  // serves every thread.
  static const SspWriter writer(SspFramingDialect());
  std::string line;
  valid_ = false;
  if (!values.HasImplementation() || !writer.WriteCommandLine(values, length, line)) return BaseMemoryBlock();
  if (AllDigits(timeText) && Split(line, std::string(timeText), length)) {
    marks_ = marks;
    timeChars_ = timeText.size();
    valid_ = true;
  }
  return SharedBlockOf(line);
}

bool PictureCommandLine::Split(const std::string& line, const std::string& timeText, int32_t length) {
  const std::string time = kTimeOpen + timeText + "\"";
  const std::size_t at = line.find(time);
  const std::string tail = kLengthName + std::to_string(length) + "\r\n";
  if (at == std::string::npos || line.size() < tail.size()) return false;
  const std::size_t afterTime = at + time.size() - 1;  // the closing quote stays in the middle part
  const std::size_t tailAt = line.size() - tail.size();
  if (tailAt < afterTime || line.compare(tailAt, tail.size(), tail) != 0) return false;
  head_ = line.substr(0, at + sizeof kTimeOpen - 1);
  middle_ = line.substr(afterTime, tailAt + sizeof kLengthName - 1 - afterTime);
  // Only a line that comes back whole from its parts is reused.
  return head_ + timeText + middle_ + std::to_string(length) + "\r\n" == line;
}

}  // namespace tuvo
