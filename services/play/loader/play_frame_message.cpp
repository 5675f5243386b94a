#include "services/play/loader/play_frame_message.h"

#include <algorithm>

#include "framework/transport/ssp/util_ssp_codec.h"
#include "services/rec-format/ssa_index_scan.h"

namespace tuvo::play {
namespace {

// The codec reads lines ended by CR LF, the form both transports keep; a
// header stored with bare line feeds gets the CR it lacks. The stored form
// nearly always has them already and goes into its block as it stands.
bool HasBareLineFeed(std::string_view header) {
  for (size_t i = header.find('\n'); i != std::string_view::npos; i = header.find('\n', i + 1)) {
    if (i == 0 || header[i - 1] != '\r') return true;
  }
  return false;
}

std::string WithCrLf(std::string_view header) {
  std::string text;
  text.reserve(header.size() + 4);
  for (size_t i = 0; i < header.size(); ++i) {
    if (header[i] == '\n' && (i == 0 || header[i - 1] != '\r')) text.push_back('\r');
    text.push_back(header[i]);
  }
  return text;
}

}  // namespace

bool MakeMessage(const PlayFrame& frame, TuvoMessage& message) {
  if (!frame || frame->empty()) return false;
  const std::string_view bytes(*frame);
  const std::string_view header = rec::SsaStoredHeader(bytes);
  if (header.empty() || header.substr(0, 3) != "SSP" || header.size() >= bytes.size() ||
      bytes.size() - header.size() > static_cast<size_t>(kMemoryBlockClasses.back())) {
    return false;
  }
  BaseMemoryBlock headerBlock = HasBareLineFeed(header) ? SharedBlockOf(WithCrLf(header)) : SharedBlockOf(header);
  BaseMemoryBlock payload = SharedBlockOf(bytes.substr(header.size()));
  if (!headerBlock.HasImplementation() || !payload.HasImplementation()) return false;
  TuvoMessage made(0, 0, kMakeShared);
  UtilValues values = made.GetValues();
  UtilSspCodecImp codec(0);
  if (!codec.decode(values, headerBlock)) return false;
  bool ok = true;
  if (values.GetStringPtr(PathText("/command"), ok) == nullptr || !ok) return false;
  made.SetData(payload);
  message.Share(made);
  return true;
}

}  // namespace tuvo::play
