/*
 * Walks the index of a file that may be incomplete and hands each usable record to a visitor.
 * Unlike ParseSsaIndex it does not stop at a bad record: it closes each one at its blank, so the
 * next can still be read. Every record passed to the visitor has gone through the time, size and
 * offset checks, and with frames also through SsaFrame and SsaStoredHeader.
 */
#include "services/rec-format/ssa_index_scan.h"

#include <algorithm>
#include <charconv>

#include "services/rec-format/ssa_time.h"

namespace tuvo::rec {
namespace {

// from_chars stops at the first character it cannot use and accepts a minus sign, hence the tests
// for the end of the text and for a negative value.
bool Decimal(std::string_view text, int64_t& value) {
  if (text.empty() || text.size() > 18) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value >= 0;
}

}  // namespace

std::string_view SsaStoredHeader(std::string_view frame) {
  return SsaFrameHeaderText(frame.substr(0, std::min(frame.size(), kSsaFrameHeaderSearch)));
}

SsaScanResult ScanSsaIndex(std::string_view file, int64_t spanStart, const SsaRecordVisitor& visit,
                           const std::function<bool(std::string_view node)>& wanted, bool withFrames) {
  SsaScanResult result;
  SsaHeader header;
  if (ParseSsaHeader(file, header) || header.dataNum < 1 || header.dataStart < kSsaHeaderSize) {
    result.missing = 1;  // a header still being written, or none that can be used
    return result;
  }
  const int64_t length = static_cast<int64_t>(file.size());
  // The index never reaches past dataStartAddress, nor past the bytes at hand.
  const std::string_view index = file.substr(0, static_cast<size_t>(std::min(header.dataStart, length)));
  // In a file shorter than its header this is the file's end, so no blank is found and all dataNum
  // records count as missing.
  size_t at = static_cast<size_t>(std::min<int64_t>(kSsaHeaderSize, length));
  int64_t seen = 0;
  for (; seen < header.dataNum; ++seen) {
    // The blank closes a record; without it the rest of the index is not there.
    const size_t close = index.find(' ', at);
    if (close == std::string_view::npos) break;
    SsaRecord record;
    record.at = static_cast<int64_t>(at);
    record.end = static_cast<int64_t>(close + 1);
    const std::string_view text = index.substr(at, close - at);
    at = close + 1;
    std::string_view fields[4];
    size_t from = 0;
    int count = 0;
    // The fourth field takes the rest of the text: "n,t,5" stops at count 2, and a fifth field
    // shows as a comma left in fields[3].
    for (; count < 4; ++count) {
      const size_t comma = count < 3 ? text.find(',', from) : text.size();
      if (comma == std::string_view::npos) break;
      fields[count] = text.substr(from, comma - from);
      from = comma + 1;
    }
    if (count < 4 || fields[3].find(',') != std::string_view::npos) {
      ++result.skipped;  // not the four fields of a record
      continue;
    }
    const std::string_view node = fields[0];
    // Unwanted nodes enter none of the counts. An empty node is not offered to `wanted` but falls
    // through to be skipped.
    if (wanted && !node.empty() && !wanted(node)) continue;
    int64_t t = 0;
    if (node.empty() || !ParseTimeText(fields[1], t) || t < spanStart || t >= spanStart + kSpanMs ||
        !Decimal(fields[2], record.size) || record.size == 0 || !Decimal(fields[3], record.offset)) {
      ++result.skipped;
      // The size is parsed again because the condition above may have stopped at the time, before
      // reaching it.
      if (!node.empty() && Decimal(fields[2], record.size) && record.size == 0) ++result.zeroSize;
      continue;
    }
    record.node = node;
    record.time = fields[1];
    if (!withFrames) {
      ++result.used;
      visit(record, t, {});
      continue;
    }
    const std::string_view frame = SsaFrame(file, header, record);
    // The size is above 0 here, so an empty view means the bytes are not there.
    if (frame.empty()) {
      ++result.missing;
      continue;
    }
    const std::string_view stored = SsaStoredHeader(frame);
    const int64_t payload = record.size - static_cast<int64_t>(stored.size());
    if (stored.substr(0, 3) != "SSP" || payload <= 0 || payload > kSsaMaxFramePart) {
      ++result.skipped;
      continue;
    }
    ++result.used;
    visit(record, t, frame);
  }
  // With dataNum 3 and a file cut inside the second record, `seen` is 1 and two are missing.
  // Skipped records do not keep the result from being complete.
  if (seen < header.dataNum) result.missing += header.dataNum - seen;
  result.complete = result.missing == 0;
  return result;
}

}  // namespace tuvo::rec
