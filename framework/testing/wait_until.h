#pragma once
// The one wait of the C++ tests: poll a condition until it holds, with a
// deadline that only catches hangs (generous enough for a sanitizer build on
// two busy cores), never a measure of speed. Real time, not the clock seam:
// a test that drives a fake clock still must not wait forever.
#include <chrono>
#include <thread>

namespace tuvo::test {

inline constexpr std::chrono::milliseconds kHang = std::chrono::seconds(60);

// True once `done()` holds; false when `hang` passed without it (`done` is
// asked once more at the end, so a condition that came true late counts).
template <class Pred>
bool WaitUntil(Pred&& done, std::chrono::milliseconds hang = kHang) {
  const auto deadline = std::chrono::steady_clock::now() + hang;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace tuvo::test
