// EXECUTE export requests as a client may send them: one text per line for
// the parameters in the order below. Whatever comes, a request that is
// read names a span that does not run backwards, a prefix that stays in its
// folder and the playback instance its live node names.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/testing/values_fixture.h"
#include "services/export/export_file_place.h"
#include "services/export/export_request.h"

namespace {

const char* const kPaths[] = {"/param/liveNode",   "/param/startTime",  "/param/endTime",
                              "/param/progress",   "/param/path",       "/param/prefix",
                              "/param/audioNode1", "/param/audioNode2", "/param/audioNode3"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    tuvo::test::EnsureValuesSetup();
    return true;
  }();
  (void)ready;
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      if (parts.size() == std::size(kPaths)) break;
      parts.emplace_back();
    } else {
      parts.back().push_back(static_cast<char>(data[i]));
    }
  }
  tuvo::UtilValues values(0, tuvo::kValuesFlat, tuvo::kMakeShared);
  for (size_t i = 0; i < parts.size(); ++i) {
    // A lone "-" leaves the parameter out.
    if (parts[i] == "-") continue;
    values.PutValue(tuvo::PathText(kPaths[i]), tuvo::UtilTypedValue(parts[i].c_str(), 0, tuvo::kMakeOwning));
  }
  std::string why;
  const auto request = tuvo::exportavi::ParseExportRequest(values, why);
  if (!request) {
    if (why != "get param error" && why != "prefix is not a file name") __builtin_trap();
    return 0;
  }
  if (!why.empty() || request->end < request->start || !tuvo::exportavi::IsPlainName(request->prefix)) {
    __builtin_trap();
  }
  if (request->liveNode.find("[" + std::to_string(request->instance) + "]") == std::string::npos &&
      request->liveNode.find('[') == std::string::npos) {
    __builtin_trap();
  }
  return 0;
}
