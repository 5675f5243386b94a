// The loader reads whatever lies in the recording folder, also files a
// crashed or still-running recorder left behind: any bytes give frames that
// lie inside the file and decode, or nothing, never a read outside.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "framework/base/object/util_factory_setup_core.h"
#include "framework/values/message/tuvo_factory_setup_win.h"
#include "framework/values/message/util_factory_setup_win.h"

#include "services/play/loader/play_frame_message.h"
#include "services/rec-format/ssa_index_scan.h"
#include "services/rec-format/ssa_time.h"

namespace {

// The span of every corpus file: 2026-04-17 08:09:05.
constexpr int64_t kSpanStart = 1776413345000;

// The folders the framework makes when it starts go below the private
// root every fuzz program is linked with.
struct Setup {
  tuvo::UtilFactorySetupCore core;
  tuvo::UtilFactorySetupWin values;
  tuvo::TuvoFactorySetupWin session;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  int64_t handed = 0;
  const auto visit = [&](const tuvo::rec::SsaRecord& record, int64_t time, std::string_view frame) {
    ++handed;
    if (frame.data() < file.data() || frame.data() + frame.size() > file.data() + size) std::abort();
    if (static_cast<int64_t>(frame.size()) != record.size) std::abort();
    if (time < kSpanStart || time >= kSpanStart + tuvo::rec::kSpanMs) std::abort();
    tuvo::TuvoMessage message;
    tuvo::play::MakeMessage(std::make_shared<const std::string>(frame), message);
  };
  const tuvo::rec::SsaScanResult result = tuvo::rec::ScanSsaIndex(file, kSpanStart, visit);
  if (result.used != handed) std::abort();
  return 0;
}
