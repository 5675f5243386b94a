// What cameras (or anything on their path) send to the camera control and
// the alarm server: replies judged by every control type, serial replies
// and their position values, the pulse and zoom readings converted on every
// scale, and alarm notifications. Input: datagrams, each a 16-bit
// little-endian length and its bytes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "services/com-brevlinks/codec/com_brev_brevlinks_command.h"
#include "services/com-brevlinks/control/alarm_notification.h"
#include "services/com-brevlinks/control/camera_scales.h"
#include "services/com-brevlinks/control/serial_commands.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tuvo::brevlinks;
  static tuvo::ComBrevBrevlinksCommand codec;
  static const CameraScales kScales[] = {ScalesOf(kModelKd104, 0), ScalesOf(kModelKd101, 101),
                                         ScalesOf(kModelKd101, 102), ScalesOf(kModelKd101, 103),
                                         ScalesOf(kModelKd108, 0), ScalesOf(kModelKd107, 0)};
  std::span<const uint8_t> rest(data, size);
  while (rest.size() >= 2) {
    const size_t length = std::min<size_t>(rest[0] | (rest[1] << 8), rest.size() - 2);
    const std::span<const uint8_t> datagram = rest.subspan(2, length);
    rest = rest.subspan(2 + length);
    for (int32_t type : {2, 11, 12, 13, 14, 19, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32}) {
      codec.CheckReply(datagram, type);
      codec.GetStatus(datagram, type);
    }
    const int32_t pan = SignedWord(WordAt(datagram, 3).value_or(0));
    const int32_t tilt = SignedWord(WordAt(datagram, 4).value_or(0));
    const int32_t zoom = WordAt(datagram, 5).value_or(0) * kZoomWordUnit;
    for (const CameraScales& s : kScales) {
      // Back and forth inside the pulse word, whatever the camera said.
      const int32_t p = PanToPulses(PulsesToPan(pan, s.pan), s.pan);
      const int32_t t = TiltToPulses(PulsesToTilt(tilt, s.tilt), s.tilt);
      if (p < -32768 || p > 32767 || t < -32768 || t > 32767) __builtin_trap();
      ZoomToSteps(StepsToZoom(zoom, s.zoom), s.zoom);
    }
    if (const auto serial = SerialReplyBytes(datagram)) {
      if (serial->size() > kSerialMaxBytes) __builtin_trap();
      if (const auto value = SerialPositionValue(*serial); value && (*value < 0 || *value > 255 * 128 + 255)) {
        __builtin_trap();
      }
    }
    if (const auto n = ReadAlarmNotification(datagram)) {
      if (n->channel < 0 || n->channel > 2 || datagram.size() < 12) __builtin_trap();
      AlarmKey(n->address, n->channel);
    }
  }
  return 0;
}
