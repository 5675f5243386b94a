#include "framework/transport/ssp/util_ssp_codec.h"

#include "framework/transport/ssp/ssp_reader.h"
#include "framework/transport/ssp/ssp_writer.h"

namespace tuvo {
namespace {

// Stops at the first complete header.
class FirstHeader : public SspReaderSink {
 public:
  bool OnMessage(SspReceived& /*received*/) override {
    complete = true;
    return false;
  }
  bool complete = false;
};

}  // namespace

UtilSspCodecImp::UtilSspCodecImp(int32_t /*argument*/) : UtilSspCodec(ImplementationRole{}) {}

UtilSspCodec* UtilSspCodecImp::NewInstance(int32_t argument) {
  auto* codec = new UtilSspCodecImp(argument);
  codec->init(argument);
  return codec;
}

bool UtilSspCodecImp::decode(UtilValues& values, BaseMemoryBlock& block) {
  if (!values.IsValid() || !block.IsValid()) return false;
  // A fresh reader each time: nothing of an earlier block carries over.
  SspReader reader(SspCodecDialect(), log_);
  reader.BuildInto(values);
  FirstHeader sink;
  reader.Feed(block.GetData(), static_cast<size_t>(block.GetDataSize()), sink);
  return sink.complete;
}

bool UtilSspCodecImp::encode(UtilValues& values, BaseMemoryBlock& block) {
  if (!values.IsValid() || !block.IsValid()) return false;
  std::string header;
  const SspWriter writer(SspCodecDialect(), log_);
  if (!writer.WriteHeader(values, kSspNoSession, 0, header)) return false;
  // Refused whole when it does not fit ("size over"), never cut.
  return block.AddString(BaseString(header));
}

}  // namespace tuvo
