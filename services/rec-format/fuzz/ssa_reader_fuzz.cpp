// Recording files are read back by the loader and the status inspector, also
// when a crashed writer left them cut short: any bytes must give a header, an
// index and frames inside the file, or a named problem, never a read outside.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "services/rec-format/ssa_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  tuvo::rec::SsaHeader header;
  if (!tuvo::rec::ParseSsaHeader(file, header)) {
    std::vector<tuvo::rec::SsaRecord> records;
    if (!tuvo::rec::ParseSsaIndex(file, header, records)) {
      if (static_cast<int64_t>(records.size()) != header.dataNum) std::abort();
      for (const auto& record : records) {
        const std::string_view frame = tuvo::rec::SsaFrame(file, header, record);
        if (!frame.empty() &&
            (frame.data() < file.data() || frame.data() + frame.size() > file.data() + size)) {
          std::abort();
        }
        tuvo::rec::SsaFrameHeaderText(frame);
      }
    }
  }
  const bool whole = !tuvo::rec::CheckSsaFile(file, std::nullopt).has_value();
  // A file that passes the check has at least one record and a frame for each.
  if (whole && header.dataNum < 1) std::abort();
  return 0;
}
