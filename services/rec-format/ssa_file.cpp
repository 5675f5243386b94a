/*
 * Writes, reads and checks the layout of a recording file. A reader calls ParseSsaHeader first,
 * because ParseSsaIndex and SsaFrame take the count and the data address from its result; SsaFrame
 * then turns a record into its bytes and SsaFrameHeaderText finds where the payload begins. The
 * parsers refuse only what keeps them from reading on, while CheckSsaFile runs the same steps and
 * adds the rules of a complete file. No state is kept between calls, and a returned frame is a
 * view into the caller's bytes.
 */
#include "services/rec-format/ssa_file.h"

#include <algorithm>
#include <cstring>

#include "services/rec-format/ssa_time.h"

namespace tuvo::rec {
namespace {

// Shortest record: a one-character node, the time text, size and offset of
// one digit each, three commas and the closing blank.
constexpr int64_t kShortestRecord = 1 + 1 + kTimeTextLength + 1 + 1 + 1 + 1 + 1;
// Eighteen nines stay below INT64_MAX (about 9.22e18), so ParseNumber cannot overflow; nineteen
// digits could.
constexpr size_t kMaxNumberDigits = 18;

// Takes digits alone, so a sign or a blank fails and a parsed number is never negative. Leading
// zeros pass. After a failure `value` may hold the digits read so far.
bool ParseNumber(std::string_view text, int64_t& value) {
  if (text.empty() || text.size() > kMaxNumberDigits) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

SsaProblem Problem(std::string what, int64_t offset) {
  return SsaProblem{std::move(what), offset};
}

}  // namespace

std::string FormatSsaHeader(int64_t dataNum, int64_t dataStart, std::string_view firstTime,
                            std::string_view lastTime) {
  std::string text(kSsaVersion);
  text += ',' + std::to_string(dataNum) + ',' + std::to_string(dataStart) + ',';
  text.append(firstTime).append(",").append(lastTime).append(",").append(kSsaFieldNames);
  return text;
}

// Nothing is escaped: a comma or blank inside `node` would split the record in the wrong place
// when it is read back.
void AppendSsaRecord(std::string& index, std::string_view node, std::string_view time, int64_t size,
                     int64_t offset) {
  index.append(node).append(",").append(time).append(",");
  index += std::to_string(size) + ',' + std::to_string(offset) + ' ';
}

std::optional<SsaProblem> ParseSsaHeader(std::string_view file, SsaHeader& header) {
  const std::string_view area = file.substr(0, static_cast<size_t>(kSsaHeaderSize));
  const size_t zero = area.find('\0');
  // substr clamps to a short file, so the size of the area tells a file that was cut from a full
  // 4096 bytes without a zero.
  if (zero == std::string_view::npos) {
    if (area.size() == static_cast<size_t>(kSsaHeaderSize))
      return Problem("header text not ended by zero bytes", 0);
    return Problem("file shorter than its header", static_cast<int64_t>(file.size()));
  }
  const std::string_view text = area.substr(0, zero);
  header.textLength = zero;
  size_t fieldStart[6] = {};
  size_t at = 0;
  // Only the first five commas separate fields. The field names text has commas of its own, so
  // field 5 runs to the end of the text. In "version1.0,1,4156,..." the first three fields start
  // at 0, 11 and 13.
  for (int i = 1; i < 6; ++i) {
    const size_t comma = text.find(',', at);
    if (comma == std::string_view::npos)
      return Problem("header has fewer than six fields", static_cast<int64_t>(at));
    fieldStart[i] = comma + 1;
    at = comma + 1;
  }
  auto field = [&](int i) {
    const size_t end = i < 5 ? fieldStart[i + 1] - 1 : text.size();
    return text.substr(fieldStart[i], end - fieldStart[i]);
  };
  header.version = field(0);
  if (!ParseNumber(field(1), header.dataNum)) return Problem("dataNum is not a number", fieldStart[1]);
  if (!ParseNumber(field(2), header.dataStart))
    return Problem("dataStartAddress is not a number", fieldStart[2]);
  header.firstTime = field(3);
  header.lastTime = field(4);
  header.fieldNames = field(5);
  return std::nullopt;
}

std::optional<SsaProblem> ParseSsaIndex(std::string_view file, const SsaHeader& header,
                                        std::vector<SsaRecord>& records) {
  records.clear();
  // Keeps the index behind the header and the subtraction in the count check from going negative.
  if (header.dataStart < kSsaHeaderSize) return Problem("dataStartAddress below 4096", 0);
  if (static_cast<int64_t>(file.size()) < header.dataStart) {
    return Problem("index cut short", static_cast<int64_t>(file.size()));
  }
  // Comes before reserve, so a damaged count cannot ask for memory the file has no records for.
  // With dataStart 4156 the index has 60 bytes, and 60 / 24 allows two records at most. Dividing
  // also avoids a product that could overflow.
  if (header.dataNum > (header.dataStart - kSsaHeaderSize) / kShortestRecord) {
    return Problem("dataNum larger than the index can hold", kSsaHeaderSize);
  }
  records.reserve(static_cast<size_t>(header.dataNum));
  // The view ends at dataStart, so a separator missing from the last record is not found among the
  // frame bytes instead.
  const std::string_view index = file.substr(0, static_cast<size_t>(header.dataStart));
  size_t at = static_cast<size_t>(kSsaHeaderSize);
  auto next = [&](char separator, std::string_view& value) {
    const size_t end = index.find(separator, at);
    if (end == std::string_view::npos) return false;
    value = index.substr(at, end - at);
    at = end + 1;
    return true;
  };
  for (int64_t i = 0; i < header.dataNum; ++i) {
    SsaRecord record;
    record.at = static_cast<int64_t>(at);
    std::string_view node, time, size, offset;
    if (!next(',', node) || !next(',', time) || !next(',', size) || !next(' ', offset)) {
      return Problem("index record cut short", record.at);
    }
    // ScanSsaIndex closes a record at its first blank, so a node holding one would be read
    // differently there.
    if (node.empty() || node.find(' ') != std::string_view::npos) return Problem("bad node name", record.at);
    if (!ParseNumber(size, record.size)) return Problem("dataSize is not a number", record.at);
    if (!ParseNumber(offset, record.offset)) return Problem("dataOffset is not a number", record.at);
    record.node = node;
    record.time = time;
    record.end = static_cast<int64_t>(at);
    records.push_back(std::move(record));
  }
  return std::nullopt;
}

// The bounds are tested by subtracting from the file length, because adding a huge offset to
// dataStart could overflow. With 4200 bytes and dataStart 4156, a record at offset 0 gets its
// frame at size 44 and an empty view at size 45.
std::string_view SsaFrame(std::string_view file, const SsaHeader& header, const SsaRecord& record) {
  const int64_t length = static_cast<int64_t>(file.size());
  if (record.size <= 0 || record.offset < 0 || header.dataStart < 0 || header.dataStart > length ||
      record.offset > length - header.dataStart) {
    return {};
  }
  const int64_t from = header.dataStart + record.offset;
  if (record.size > length - from) return {};
  return file.substr(static_cast<size_t>(from), static_cast<size_t>(record.size));
}

// A found text holds at least its two line feeds, so an empty result can only mean that one of
// them is missing.
std::string_view SsaFrameHeaderText(std::string_view frame) {
  const size_t first = frame.find('\n');
  if (first == std::string_view::npos) return {};
  const size_t second = frame.find('\n', first + 1);
  if (second == std::string_view::npos) return {};
  return frame.substr(0, second + 1);
}

// The order of the checks matters: the first broken rule is the one reported, and later steps lean
// on earlier ones, such as a count of at least 1 or dense offsets.
std::optional<SsaProblem> CheckSsaFile(std::string_view file, std::optional<int64_t> spanStart) {
  SsaHeader header;
  if (auto problem = ParseSsaHeader(file, header)) return problem;
  if (header.version != kSsaVersion) return Problem("version is not \"version1.0\"", 0);
  if (header.fieldNames != kSsaFieldNames) {
    // The field names are the last field, so the text length less their size is where they start.
    return Problem("field names text differs",
                   static_cast<int64_t>(header.textLength - header.fieldNames.size()));
  }
  // ParseSsaHeader accepts a shorter file once it has seen a zero byte, but the padding loop reads
  // up to byte 4095.
  if (file.size() < static_cast<size_t>(kSsaHeaderSize)) {
    return Problem("file shorter than its header", static_cast<int64_t>(file.size()));
  }
  for (size_t i = header.textLength; i < static_cast<size_t>(kSsaHeaderSize); ++i) {
    if (file[i] != '\0') return Problem("non-zero byte in the header padding", static_cast<int64_t>(i));
  }
  // From here on the index has at least one record, which records.back() below needs.
  if (header.dataNum < 1) return Problem("dataNum below 1 (file still being written?)", 0);
  int64_t first = 0, last = 0;
  if (!ParseTimeText(header.firstTime, first)) return Problem("firstDataTime is not a time text", 0);
  if (!ParseTimeText(header.lastTime, last)) return Problem("lastDataTime is not a time text", 0);

  std::vector<SsaRecord> records;
  if (auto problem = ParseSsaIndex(file, header, records)) return problem;
  const int64_t indexEnd = records.back().end;
  // The closing blank of the last record must be the byte just before the first frame; spare bytes
  // between them are refused.
  if (indexEnd != header.dataStart) return Problem("index does not end at dataStartAddress", indexEnd);

  int64_t expectedOffset = 0;
  int64_t earliest = INT64_MAX, latest = INT64_MIN;
  const SsaRecord* previous = nullptr;
  int64_t previousTime = 0;
  for (const SsaRecord& record : records) {
    int64_t t = 0;
    if (!ParseTimeText(record.time, t)) return Problem("frameTime is not a time text", record.at);
    if (record.size <= 0) return Problem("dataSize is 0", record.at);
    // Each frame starts where the one before ended: sizes 55 and 55 demand offsets 0 and 55, and
    // leave 110 as the total.
    if (record.offset != expectedOffset) return Problem("dataOffset not dense", record.at);
    if (previous != nullptr) {
      // Nodes rise in byte order, and times rise strictly within one node. Two different nodes may
      // share a time, and a new node may start earlier than the previous one ended.
      const int order = previous->node.compare(record.node);
      if (order > 0) return Problem("nodes out of order", record.at);
      if (order == 0 && previousTime == t) return Problem("node has two frames with one time", record.at);
      if (order == 0 && previousTime > t) return Problem("frame times out of order", record.at);
    }
    if (t < first || t > last) return Problem("frameTime outside firstDataTime..lastDataTime", record.at);
    if (spanStart && (t < *spanStart || t >= *spanStart + kSpanMs)) {
      return Problem("frameTime outside the file's span", record.at);
    }
    earliest = std::min(earliest, t);
    latest = std::max(latest, t);
    expectedOffset += record.size;
    previous = &record;
    previousTime = t;
  }
  // The loop has only shown that no frame lies outside the header's two times. Equality here makes
  // them the true earliest and latest, so a range stated too wide fails as well.
  if (earliest != first) return Problem("firstDataTime is not the earliest frame time", 0);
  if (latest != last) return Problem("lastDataTime is not the latest frame time", 0);

  // The offsets are dense, so their sum gives the exact file length. Once it matches, every frame
  // lies inside the file and an empty text below means missing lines, not missing bytes.
  const int64_t length = header.dataStart + expectedOffset;
  if (static_cast<int64_t>(file.size()) < length) {
    return Problem("file shorter than its frames", static_cast<int64_t>(file.size()));
  }
  if (static_cast<int64_t>(file.size()) > length) return Problem("bytes after the last frame", length);
  for (const SsaRecord& record : records) {
    const std::string_view frame = SsaFrame(file, header, record);
    const std::string_view text = SsaFrameHeaderText(frame);
    const int64_t at = header.dataStart + record.offset;
    if (text.empty()) return Problem("frame without header and data lines", at);
    if (static_cast<int64_t>(text.size()) > kSsaMaxFramePart) return Problem("frame header over 4 MiB", at);
    const int64_t payload = record.size - static_cast<int64_t>(text.size());
    if (payload <= 0) return Problem("frame without payload", at);
    if (payload > kSsaMaxFramePart) return Problem("frame payload over 4 MiB", at);
  }
  return std::nullopt;
}

}  // namespace tuvo::rec
