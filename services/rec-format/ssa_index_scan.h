#pragma once
// A reader's walk over the index of a file that may be damaged or still
// being written: records that break a rule are skipped one by one, and the
// walk tells whether every record and every frame is there, so that a
// reader can use what is whole now and read the file again later.
#include <cstdint>
#include <functional>
#include <string_view>

#include "services/rec-format/ssa_file.h"

namespace tuvo::rec {

struct SsaScanResult {
  int64_t used = 0;      // records handed to the visitor
  int64_t skipped = 0;   // records that broke a rule
  int64_t zeroSize = 0;  // of those, records whose frame size is 0
  int64_t missing = 0;   // records or frames not (yet) inside the bytes at hand
  bool complete = false; // header, all dataNum records and their frames are there
};

// A record that passed every check, with its frame time and its frame bytes
// (a header line, a data line and a payload, all inside `file`).
using SsaRecordVisitor = std::function<void(const SsaRecord& record, int64_t time, std::string_view frame)>;

// Walks the index of `file` (the bytes read so far) for the span starting
// at `spanStart`. A record is skipped when its node is empty or holds a
// blank, its time is not a time text inside the span, its size is 0 or
// not a number, or its frame does not begin with "SSP", has no header and
// data lines within its first `kSsaFrameHeaderSearch` bytes, no payload, or
// a part over 4 MiB. A
// frame past the end of `file` counts as missing. `wanted`, when set,
// picks the nodes to check and hand on; the others are passed over. With
// `withFrames` false only the index is looked at (the frames need not be in
// `file`) and the visitor gets an empty frame.
SsaScanResult ScanSsaIndex(std::string_view file, int64_t spanStart, const SsaRecordVisitor& visit,
                           const std::function<bool(std::string_view node)>& wanted = {}, bool withFrames = true);

// Where a stored frame's header ends is looked for only this far in.
inline constexpr size_t kSsaFrameHeaderSearch = 2048;

// The frame's header text (up to and including its second line feed) when
// it lies within the first kSsaFrameHeaderSearch bytes; empty otherwise.
std::string_view SsaStoredHeader(std::string_view frame);

}  // namespace tuvo::rec
