// Real pictures and sound for the simulated devices: JPEG frames of a test
// pattern per picture size and a µ-law sine, made by ffmpeg and cached in a
// media folder.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "picture.h"
#include "platform/sync/annotated_mutex.h"

namespace kdsim {

struct FrameSet {
  int width = 0;
  int height = 0;
  std::vector<PictureBody> bodies;  // played in a loop
};

// "640x480", or one of the names "qqvga", "qvga", "vga"; nullopt otherwise.
// Sizes are limited to 16..1920 x 16..1080.
std::optional<std::pair<int, int>> ParseFrameSize(std::string_view text);

class MediaLibrary {
 public:
  // `generate`: run ffmpeg for what the folder lacks.
  MediaLibrary(std::filesystem::path dir, bool generate);

  // Frames of one size; loads them, making them first when allowed.
  std::shared_ptr<const FrameSet> Frames(int width, int height);

  // One µ-law sine loop at 8000 samples per second (empty when unavailable).
  std::shared_ptr<const std::vector<std::uint8_t>> Ulaw();

 private:
  std::shared_ptr<const FrameSet> Load(int width, int height);

  std::filesystem::path dir_;
  bool generate_;
  tuvo::Mutex mutex_;  // serialises generation and the caches
  std::map<std::pair<int, int>, std::shared_ptr<const FrameSet>> frames_;
  std::shared_ptr<const std::vector<std::uint8_t>> ulaw_;
};

// Runs a program with an argument vector (no shell); true on exit status 0.
bool RunProgram(const std::vector<std::string>& argv);

}  // namespace kdsim
