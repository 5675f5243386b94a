#pragma once
// Shared helpers of the values tests: a private TUVO_ROOT per test, and
// small file helpers.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace tuvo::test {

// Points TUVO_ROOT at a fresh folder for the test's lifetime.
class ScopedTuvoRoot {
 public:
  ScopedTuvoRoot() {
    if (const char* previous = std::getenv("TUVO_ROOT")) previous_ = previous;
    std::string pattern = (std::filesystem::temp_directory_path() / "tuvo-values-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) root_ = pattern;
    ::setenv("TUVO_ROOT", root_.c_str(), 1);
  }
  // Gives the test program its own root back: with none set, later code
  // would reach the machine's real folders and settings.
  ~ScopedTuvoRoot() {
    if (previous_) {
      ::setenv("TUVO_ROOT", previous_->c_str(), 1);
    } else {
      ::unsetenv("TUVO_ROOT");
    }
    std::error_code ec;
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(root_, ec);
  }
  ScopedTuvoRoot(const ScopedTuvoRoot&) = delete;
  ScopedTuvoRoot& operator=(const ScopedTuvoRoot&) = delete;
  const std::filesystem::path& Path() const { return root_; }

 private:
  std::filesystem::path root_;
  std::optional<std::string> previous_;
};

inline std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::filesystem::path& file, const std::string& bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace tuvo::test
