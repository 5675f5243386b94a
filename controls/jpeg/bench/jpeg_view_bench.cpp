// The view control under load: 1, 4 and 16 controls at 5, 15 and 30
// pictures a second of 640x480 and 1280x960, overlays on. Prints the
// pictures drawn per CPU-second (decode, scale, overlays) against ffmpeg
// decoding the same pictures in the same run (`ffmpeg -f mjpeg -i ... -f
// null -`, one thread), and the median arrival-to-surface latency against
// ffmpeg's mean decoding time per picture.
//
//   cmake --build build-bench --target tuvo_jpeg_view_bench
//   build-bench/controls/jpeg/tuvo_jpeg_view_bench [seconds per run]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "controls/jpeg/tests/jpeg_test_support.h"

namespace tuvo::controls {
namespace {

using Steady = std::chrono::steady_clock;

double CpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::vector<std::string> Pictures(int width, int height) {
  std::vector<std::string> out;
  for (int i = 0; i < 30; ++i) {
    QImage image = test::TestPicture(width, height, QColor(40 + i * 6, 90, 200 - i * 5));
    for (int y = 0; y < height; y += 3) {  // some texture, as a camera picture has
      auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = (y * 7 + i) % 5; x < width; x += 5) row[x] ^= 0x00101010;
    }
    out.push_back(test::Jpeg(image, 80));
  }
  return out;
}

// ffmpeg's decoding: pictures per CPU-second of one thread.
double FfmpegRate(const std::vector<std::string>& pictures, int loops) {
  char name[] = "/tmp/tuvo-jpeg-bench-XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return 0;
  close(fd);
  {
    std::ofstream file(name, std::ios::binary);
    for (const auto& p : pictures) file << p;
  }
  const double before = CpuSeconds(RUSAGE_CHILDREN);
  const pid_t child = fork();
  if (child == 0) {
    const std::string loop = std::to_string(loops - 1);
    execlp("ffmpeg", "ffmpeg", "-v", "fatal", "-threads", "1", "-stream_loop", loop.c_str(), "-f", "mjpeg", "-i",
           name, "-f", "null", "-", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  unlink(name);
  const double used = CpuSeconds(RUSAGE_CHILDREN) - before;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || used <= 0) return 0;
  return pictures.size() * loops / used;
}

void Overlays(CTuvoJpegCtrl& c) {
  for (int id : {0, 1, 2, 4}) {
    c.SetTextPos(id, 0, id * 30, -1, 30);
    c.ShowText(id, 1);
  }
  c.SetTextString("free text");
  c.ShowFramerate(1);
  c.ShowRec(1);
  c.ShowFrame(1);
}

struct Result {
  double perCpuSecond;
  double medianLatencyMs;
  long drawn;
};

Result Run(const std::vector<std::string>& pictures, int controls, int fps, double seconds) {
  desk::Window parent;
  parent.Create(nullptr, desk::Rect{0, 0, 1024, 768}, 0, true);
  std::vector<std::unique_ptr<CTuvoJpegCtrl>> views;
  for (int i = 0; i < controls; ++i) {
    auto view = std::make_unique<CTuvoJpegCtrl>(test::TestOptions(0));
    view->Create(&parent, desk::Rect::FromSize((i % 4) * 256, (i / 4) * 192, 640, 480), 10 + i, true);
    view->SetStreamTargetAddress("127.0.0.1", 9, "[0]/none", "", "", 300);
    view->StartStream(fps, 0);
    Overlays(*view);
    views.push_back(std::move(view));
  }
  std::vector<std::vector<double>> latencies(controls);
  std::atomic<bool> done{false};
  std::vector<std::thread> feeders;
  const double cpuBefore = CpuSeconds(RUSAGE_SELF);
  const auto start = Steady::now();
  for (int i = 0; i < controls; ++i) {
    feeders.emplace_back([&, i] {
      const auto period = std::chrono::nanoseconds(1000000000LL / fps);
      auto next = start + std::chrono::milliseconds(i * 3);
      for (size_t n = 0; !done; ++n) {
        std::this_thread::sleep_until(next);
        next += period;
        TuvoMessage message = test::PictureMessage(pictures[n % pictures.size()], {{"time", "20240305140709123"}});
        const auto arrived = Steady::now();
        views[i]->Sessions().Message(message, 0);
        latencies[i].push_back(std::chrono::duration<double, std::milli>(Steady::now() - arrived).count());
      }
    });
  }
  // The user-interface thread repaints what the pictures invalidated; it
  // sleeps between turns so that it does not count as drawing work.
  while (Steady::now() - start < std::chrono::duration<double>(seconds)) {
    desk::DesktopApp::PumpPending();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  done = true;
  for (auto& t : feeders) t.join();
  desk::DesktopApp::PumpPending();
  const double cpu = CpuSeconds(RUSAGE_SELF) - cpuBefore;
  std::vector<double> all;
  for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  std::sort(all.begin(), all.end());
  for (auto& v : views) v->Destroy();
  parent.Destroy();
  const double median = all.empty() ? 0 : all[all.size() / 2];
  return {cpu > 0 ? all.size() / cpu : 0, median, static_cast<long>(all.size())};
}

}  // namespace
}  // namespace tuvo::controls

int main(int argc, char** argv) {
  using namespace tuvo;
  const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
  test::TestRoot();
  desk::UseOffscreenScreen(test::TestRoot());
  desk::DesktopApp app(argc, argv);
  std::printf("%-9s %8s %4s %8s %14s %14s %9s %12s %13s\n", "size", "controls", "fps", "drawn", "ours/cpu-s",
              "ffmpeg/cpu-s", "ratio", "latency ms", "ffmpeg ms");
  for (const auto& [w, h] : {std::pair{640, 480}, std::pair{1280, 960}}) {
    const auto pictures = controls::Pictures(w, h);
    const double ffmpeg = controls::FfmpegRate(pictures, 10);
    for (int count : {1, 4, 16}) {
      for (int fps : {5, 15, 30}) {
        const auto r = controls::Run(pictures, count, fps, seconds);
        std::printf("%4dx%-4d %8d %4d %8ld %14.1f %14.1f %9.3f %12.3f %13.3f\n", w, h, count, fps, r.drawn,
                    r.perCpuSecond, ffmpeg, ffmpeg > 0 ? r.perCpuSecond / ffmpeg : 0.0, r.medianLatencyMs,
                    ffmpeg > 0 ? 1000.0 / ffmpeg : 0.0);
        std::fflush(stdout);
      }
    }
  }
  return 0;
}
