// Bytes arriving on a serial pass-through port.
#include <cstdint>
#include <span>

#include "serial_camera.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (const char* model : {"KP-201", "KP-202", "KP-203", "KP-205", "KR-301", "unknown"}) {
    kdsim::SerialCamera cam(model);
    // Fed in two halves, as two reads would bring it.
    cam.Feed(std::span(data, size / 2), 0);
    cam.Feed(std::span(data + size / 2, size - size / 2), 700);
    cam.Status(1500);
  }
  return 0;
}
