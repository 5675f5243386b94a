// The audio receive session's packet reader on any bytes, cut into reads
// whose largest size the input's first byte chooses. Every packet handed on
// must be a whole one: 512 bytes of audio with its length and stamp.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "framework/testing/message_layers.h"
#include "services/device-family/device/com_brev_unit_info.h"
#include "services/device-family/device/tests/g711_fed_session.h"

namespace {

using namespace tuvo;

using Layers = test::MessageLayers;

class CheckingSink : public DeviceMessageReceiver {
 public:
  int32_t Message(TuvoMessage& message, int32_t) override {
    BaseMemoryBlock audio = message.GetData();
    UtilValues values = message.GetValues();
    if (message.GetType() != kMessageDevice || audio.GetDataSize() != kG711AudioBytes ||
        values.GetValue("/data/length").GetLong() != kG711AudioBytes ||
        values.GetValue("/param/time").GetString().Str().size() != 17) {
      __builtin_trap();
    }
    return 1;
  }
};

class Context : public DeviceServiceContext {
 public:
  std::shared_ptr<DeviceMessageReceiver> GetServiceObject(const std::string&, const std::string&) override {
    return sink;
  }
  std::shared_ptr<CheckingSink> sink = std::make_shared<CheckingSink>();
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Layers layers;
  static Context context;
  if (size < 1) return 0;
  auto unit = std::make_shared<ComBrevUnitInfo>();
  test::FedG711Session session(&context, unit, false);
  session.Feed(data + 1, size - 1, 1 + data[0] * 3u);
  // Nothing beyond one packet and one read is ever held back.
  if (session.BackDataBytes() > 2 * kG711PacketBytes) __builtin_trap();
  return 0;
}
