// Request heads, queries and credentials from a client, and the parameter
// store that answers them.
#include <cstdint>
#include <string_view>

#include "http_api.h"
#include "http_request.h"
#include "models.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  kdsim::HttpRequest req;
  const auto head = kdsim::ParseRequestHead(text, req);
  if (head.status == kdsim::HeadStatus::kComplete) {
    const auto q = kdsim::ParseQuery(req.query);
    if (auto auth = kdsim::FindHeader(req, "Authorization")) kdsim::DecodeBasicAuth(*auth);
    for (const char* model : {"KD-109", "KD-113", "KD-115", "KD-116"}) {
      // Each model gets a fresh store, so nothing carries over between models. The second Handle
      // call, with the later time, meets whatever state the first one left.
      kdsim::ParamStore store(*kdsim::FindModel(model));
      store.Handle(q, 1000);
      store.Handle(q, 5000);
    }
  }
  // Runs on the raw input even when the head is incomplete, so the decoder is not limited to what
  // an Authorization header can hold.
  kdsim::Base64Decode(text);
  return 0;
}
