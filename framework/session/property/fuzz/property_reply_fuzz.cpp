// Arbitrary bytes as the replies of a service to the property client: read
// by the SSP reader (framing dialect), each reply split into its outcome and
// command, matched against the commands sent, and read as the reply to every
// request kind (a GETALL payload into a tree). Invariants: no crash, and a
// reply only ever ends the wait of a caller of its own word.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "framework/testing/message_layers.h"
#include "framework/session/property/property_messages.h"
#include "framework/session/client/client_reply_tracker.h"
#include "framework/transport/ssp/ssp_reader.h"
#include "framework/values/tree/util_values_io.h"

namespace {

using namespace tuvo;

using Layers = test::MessageLayers;

struct Replies : SspReaderSink {
  bool OnMessage(SspReceived& received) override {
    TuvoMessage& message = received.message;
    const std::string command = message.GetValues().GetValue(PathText("/command")).GetString().Str();
    bool ok = false;
    std::string word;
    if (!ClientReplyTracker::SplitAnswer(command, ok, word)) return true;
    if (tracker.Answer(word) == ClientReplyTracker::Owner::kWaiter) {
      if (word != tracker.WaiterWord()) std::abort();
      tracker.EndWait();
    }
    for (int32_t kind = kRequestNone; kind <= kRequestCheckPassword; ++kind) {
      PropertyReply read;
      ReadPropertyReply(kind, message, read);
      if ((kind == kRequestGetAll || kind == kRequestGetTree) && !read.payload.empty()) {
        UtilValues tree(0, kValuesTree, kMakeShared);
        UtilValuesIO(0, 0, kMakeOwning).LoadMemory(tree, read.payload);
      }
    }
    // Every reply is followed by more requests, as a session keeps sending.
    // Every third one has a caller waiting for it.
    ++sent;
    const std::string next = PropertyCommand(1 + static_cast<int32_t>(sent % kRequestCheckPassword));
    tracker.Sent(next, sent % 3 == 0 && !tracker.Waiting() ? tracker.BeginWait(next) : tracker.NewTicket());
    return true;
  }
  ClientReplyTracker tracker;
  uint64_t sent = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Layers* layers = new Layers();  // lives for the whole run
  (void)layers;
  Replies replies;
  for (const char* command : {"GET", "SET", "GETALL"}) replies.tracker.Sent(command, replies.tracker.NewTicket());
  replies.tracker.Sent("GET", replies.tracker.BeginWait("GET"));
  SspReader reader(SspFramingDialect());
  reader.Feed(data, size, replies);
  return 0;
}
