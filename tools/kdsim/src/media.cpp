/*
 * Supplies picture bodies and sound from a media folder, running ffmpeg for what is lacking if
 * that is allowed. Frames looks in its cache, then loads the folder, then makes the set and loads
 * it again; Ulaw follows the same path for one sound file. One mutex is held through all of this,
 * generation included, so a second caller waits and then finds the cached result. Failures are not
 * cached, so a later call tries again.
 */
#include "media.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>

extern char** environ;

namespace kdsim {
namespace fs = std::filesystem;
namespace {

constexpr int kFramesPerLoop = 25;

// A file that cannot be opened gives an empty vector, so callers judge by the content and not by
// an error.
std::vector<std::uint8_t> ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string SizeName(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

// Makes into a scratch folder and renames, so that concurrent simulators
// never see half a set.
bool MakeFrames(const fs::path& dir, int w, int h) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  // The process id keeps simulators apart, and the library's mutex keeps threads of one process
  // apart. The scratch folder lies inside dir so that the rename stays on one file system and
  // takes effect in one step.
  const fs::path tmp = dir / (SizeName(w, h) + ".tmp" + std::to_string(::getpid()));
  fs::remove_all(tmp, ec);
  fs::create_directories(tmp, ec);
  const bool ok = RunProgram({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                              "testsrc=size=" + SizeName(w, h) + ":rate=25", "-frames:v",
                              std::to_string(kFramesPerLoop), "-q:v", "4", (tmp / "f%03d.jpg").string()});
  if (!ok) {
    fs::remove_all(tmp, ec);
    return false;
  }
  fs::rename(tmp, dir / SizeName(w, h), ec);
  if (ec) fs::remove_all(tmp, ec);  // another process was first; its set is as good
  // True means that ffmpeg succeeded; the second Load in Frames then reads whichever set is in
  // place.
  return true;
}

bool MakeUlaw(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  const fs::path tmp = dir / ("sine.ulaw.tmp" + std::to_string(::getpid()));
  const bool ok = RunProgram({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                              "sine=frequency=440:sample_rate=8000:duration=4", "-ac", "1", "-ar", "8000", "-c:a",
                              "pcm_mulaw", "-f", "mulaw", tmp.string()});
  // Unlike the folder rename above, renaming a file replaces one that is already there. The remove
  // after it clears a partial file when ffmpeg failed and finds nothing after a successful rename.
  if (ok) fs::rename(tmp, dir / "sine.ulaw", ec);
  fs::remove(tmp, ec);
  return ok;
}

}  // namespace

bool RunProgram(const std::vector<std::string>& argv) {
  // The pointers refer to the strings in argv, which outlive the call. The list has to end with a
  // null pointer, as for any exec-style call.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
  int status = 0;
  // A signal can interrupt the wait, so it is repeated; otherwise the child would be left unreaped
  // and its result lost.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::optional<std::pair<int, int>> ParseFrameSize(std::string_view text) {
  if (text == "qqvga") return std::make_pair(160, 120);
  if (text == "qvga") return std::make_pair(320, 240);
  if (text == "vga") return std::make_pair(640, 480);
  const auto x = text.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  int w = 0;
  int h = 0;
  const auto a = std::from_chars(text.data(), text.data() + x, w);
  const auto b = std::from_chars(text.data() + x + 1, text.data() + text.size(), h);
  // Both numbers must use up their whole side of the first x. "640x480x2" fails because the second
  // number stops at the next x, and "x480" fails because the first one is empty.
  if (a.ec != std::errc{} || a.ptr != text.data() + x || b.ec != std::errc{} || b.ptr != text.data() + text.size()) {
    return std::nullopt;
  }
  if (w < 16 || w > 1920 || h < 16 || h > 1080) return std::nullopt;
  return std::make_pair(w, h);
}

MediaLibrary::MediaLibrary(fs::path dir, bool generate) : dir_(std::move(dir)), generate_(generate) {}

// Gives null when the folder is missing or holds no usable picture, which is what makes Frames try
// generation. A file that ExtractBody rejects is passed over.
std::shared_ptr<const FrameSet> MediaLibrary::Load(int w, int h) {
  const fs::path folder = dir_ / SizeName(w, h);
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return nullptr;
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    if (e.path().extension() == ".jpg") files.push_back(e.path());
  }
  // Directory order is unspecified. The names f001.jpg, f002.jpg and so on are zero-padded, so
  // sorting by name restores the order of play.
  std::sort(files.begin(), files.end());
  auto set = std::make_shared<FrameSet>();
  set->width = w;
  set->height = h;
  for (const auto& f : files) {
    const auto bytes = ReadFile(f);
    if (auto body = ExtractBody(bytes)) set->bodies.push_back(std::move(*body));
  }
  if (set->bodies.empty()) return nullptr;
  return set;
}

std::shared_ptr<const FrameSet> MediaLibrary::Frames(int w, int h) {
  tuvo::MutexLock lock(mutex_);
  const auto key = std::make_pair(w, h);
  if (auto it = frames_.find(key); it != frames_.end()) return it->second;
  auto set = Load(w, h);
  if (!set && generate_ && MakeFrames(dir_, w, h)) set = Load(w, h);
  if (set) frames_[key] = set;
  return set;
}

std::shared_ptr<const std::vector<std::uint8_t>> MediaLibrary::Ulaw() {
  tuvo::MutexLock lock(mutex_);
  if (ulaw_) return ulaw_;
  const fs::path file = dir_ / "sine.ulaw";
  std::error_code ec;
  if (!fs::exists(file, ec) && generate_) MakeUlaw(dir_);
  auto bytes = std::make_shared<std::vector<std::uint8_t>>(ReadFile(file));
  // Whole packets only, so that the loop seam falls on a packet border.
  bytes->resize(bytes->size() / 512 * 512);
  // An empty result is returned as a non-null pointer but not kept, so the next call looks for the
  // file again.
  if (!bytes->empty()) ulaw_ = bytes;
  return bytes;
}

}  // namespace kdsim
