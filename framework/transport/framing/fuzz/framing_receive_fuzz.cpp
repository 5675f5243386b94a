// Arbitrary bytes, cut into arbitrary chunks, through the receive path of
// the framing transport (or, built with TUVO_FUZZ_TRANSPORT_SLOT=0, of the
// TCP-SSP transport): the byte transport's deliveries (Recv) and the parse
// step, without a socket. Every complete message reaches the client;
// nothing may crash, leak or grow without bound.
#include <cstddef>
#include <cstdint>

#include "framework/testing/message_layers.h"
#include "framework/session/setup/tuvo_network_setup.h"
#include "framework/transport/framing/tuvo_transport_socket_ssp.h"

#ifndef TUVO_FUZZ_TRANSPORT_SLOT
#define TUVO_FUZZ_TRANSPORT_SLOT kTransportSsp
#endif

namespace {

using namespace tuvo;

struct Layers : test::MessageLayers {
  TuvoNetworkSetup network;
};

// Takes every message and answers that nothing is to be sent.
class Sink : public UtilLockedObject {
 public:
  int32_t Recv(TuvoMessage& message, int32_t) override {
    if (message.GetType() != kMessageRead) ++messages;
    return kMessageNoReply;
  }
  int32_t Message(TuvoMessage&, int32_t) override { return kMessageNoReply; }
  int64_t messages = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Layers* layers = new Layers();  // lives for the whole run
  (void)layers;
  if (size == 0) return 0;
  // The first byte chooses how the rest is cut: pieces of 1 … 256 bytes.
  const size_t piece = static_cast<size_t>(data[0]) + 1;
  Sink sink;
  {
    TuvoTransportSocket transport(0, TUVO_FUZZ_TRANSPORT_SLOT, kMakeShared);
    auto* framing = static_cast<TuvoTransportSocketSsp*>(transport.GetImplementation());
    if (framing == nullptr) return 0;
    transport.SetClient(&sink, 0);
    framing->OpenForFeeding();
    for (size_t at = 1; at < size; at += piece) {
      const size_t length = size - at < piece ? size - at : piece;
      BaseMemoryBlock block(static_cast<int32_t>(length), kMakeShared);
      block.SetData(nullptr, 0);
      for (size_t i = 0; i < length; ++i) block.AddByte(data[at + i]);
      TuvoMessage chunk(0, 0, kMakeShared);
      chunk.SetData(block);
      framing->Recv(chunk, 0);
      while (!framing->ThreadCall(TuvoTransportSocketSsp::kStepParse)) {
      }
    }
    transport.Exit();
  }
  return 0;
}
