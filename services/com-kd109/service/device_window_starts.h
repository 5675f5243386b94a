#pragma once
// The device window's start calls for picture, sound and alarm sessions,
// made when the window has them: a window without one answers -1 and the
// unit simply runs without that session.
#include <cstdint>
#include <string>
#include <type_traits>

namespace tuvo::device_starts {

template <class Call>
int32_t Result(Call&& call) {
  if constexpr (std::is_void_v<std::invoke_result_t<Call>>) {
    call();
    return 0;
  } else {
    return static_cast<int32_t>(call());
  }
}

template <class Window>
int32_t StartAlarmCtrl(Window& w, int32_t index, int32_t id, const std::string& name) {
  if constexpr (requires { w.StartAlarmCtrl(index, id, name); }) {
    return Result([&] { return w.StartAlarmCtrl(index, id, name); });
  } else {
    return -1;
  }
}

template <class Window>
int32_t StartJpegStream(Window& w, int32_t index, int32_t id, int32_t channel, int32_t framerate,
                        const std::string& framesize, const std::string& name) {
  if constexpr (requires { w.StartJpegStream(index, id, channel, framerate, framesize, name); }) {
    return Result([&] { return w.StartJpegStream(index, id, channel, framerate, framesize, name); });
  } else {
    return -1;
  }
}

template <class Window>
int32_t StartG711Stream(Window& w, int32_t index, int32_t id, int32_t channel, int32_t assured, int32_t lowdelay,
                        const std::string& name) {
  if constexpr (requires { w.StartG711Stream(index, id, channel, assured, lowdelay, name); }) {
    return Result([&] { return w.StartG711Stream(index, id, channel, assured, lowdelay, name); });
  } else {
    return -1;
  }
}

// The audio-to-device session takes no options of its own in some windows.
template <class Window>
int32_t StartG711InStream(Window& w, int32_t index, int32_t id, int32_t channel, int32_t assured, int32_t lowdelay,
                          const std::string& name) {
  if constexpr (requires { w.StartG711InStream(index, id, channel, assured, lowdelay, name); }) {
    return Result([&] { return w.StartG711InStream(index, id, channel, assured, lowdelay, name); });
  } else if constexpr (requires { w.StartG711InStream(index, id, channel, name); }) {
    return Result([&] { return w.StartG711InStream(index, id, channel, name); });
  } else {
    return -1;
  }
}

}  // namespace tuvo::device_starts
