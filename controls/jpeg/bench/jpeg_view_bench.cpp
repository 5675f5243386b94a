// The view control under load: controls at a picture rate and size, overlays
// on, fed in real time from one thread per control while the
// user-interface thread repaints. Prints the CPU time per picture drawn
// (decode, scale, overlays, paint) against ffmpeg decoding the same pictures
// with one thread (`ffmpeg -threads 1 -f mjpeg -i ... -f null -`), the two
// taking turns, round after round, so that each ratio compares figures
// taken moments apart; medians over the rounds with their range. Also the
// share of the pictures due that were drawn in time (a control that cannot
// keep up falls behind its feeder) and the median arrival-to-surface
// latency.
//
//   cmake --build build-bench --target tuvo_jpeg_view_bench
//   taskset -c 3 build-bench/controls/jpeg/tuvo_jpeg_view_bench [--seconds S] [--rounds N] [WxH:CONTROLS:FPS ...]
//
// Without cases: 640x480 and 1280x960 at 1, 4 and 16 controls and 5, 15 and
// 30 pictures a second.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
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
  double cpuMsPerPicture;
  double medianLatencyMs;
  double drawnShare;  // of the pictures due in the run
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
  std::vector<long> due(controls, 0);
  std::vector<std::thread> feeders;
  const double cpuBefore = CpuSeconds(RUSAGE_SELF);
  const auto start = Steady::now();
  const auto end = start + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(seconds));
  for (int i = 0; i < controls; ++i) {
    feeders.emplace_back([&, i] {
      // A feeder that falls behind hands its pictures on at once, late; at
      // the end of the run the pictures still due are not handed on.
      const auto period = std::chrono::nanoseconds(1000000000LL / fps);
      for (size_t n = 0;; ++n) {
        const auto slot = start + std::chrono::milliseconds(i * 3) + period * static_cast<int64_t>(n);
        if (slot >= end) break;
        ++due[i];
        std::this_thread::sleep_until(slot);
        if (Steady::now() >= end) continue;
        TuvoMessage message = test::PictureMessage(pictures[n % pictures.size()], {{"time", "20240305140709123"}});
        const auto arrived = Steady::now();
        views[i]->Sessions().Message(message, 0);
        latencies[i].push_back(std::chrono::duration<double, std::milli>(Steady::now() - arrived).count());
      }
    });
  }
  // The user-interface thread repaints what the pictures invalidated; it
  // sleeps between turns so that it does not count as drawing work.
  while (Steady::now() < end) {
    desk::DesktopApp::PumpPending();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (auto& t : feeders) t.join();
  desk::DesktopApp::PumpPending();
  const double cpu = CpuSeconds(RUSAGE_SELF) - cpuBefore;
  std::vector<double> all;
  for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  std::sort(all.begin(), all.end());
  for (auto& v : views) v->Destroy();
  parent.Destroy();
  const double median = all.empty() ? 0 : all[all.size() / 2];
  long dueAll = 0;
  for (long d : due) dueAll += d;
  return {all.empty() ? 0 : cpu * 1000 / static_cast<double>(all.size()), median,
          dueAll > 0 ? static_cast<double>(all.size()) / static_cast<double>(dueAll) : 0};
}

}  // namespace
}  // namespace tuvo::controls

namespace tuvo::controls {
namespace {

struct Case {
  int width, height, controls, fps;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// "median [min - max]".
std::string Spread(const std::vector<double>& v, const char* format) {
  if (v.empty()) return "-";
  char out[128];
  const std::string f = std::string(format) + " [" + format + " - " + format + "]";
  std::snprintf(out, sizeof out, f.c_str(), Median(v), *std::min_element(v.begin(), v.end()),
                *std::max_element(v.begin(), v.end()));
  return out;
}

}  // namespace
}  // namespace tuvo::controls

int main(int argc, char** argv) {
  using namespace tuvo;
  using controls::Case;
  double seconds = 3.0;
  int rounds = 3;
  std::vector<Case> cases;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else {
      Case c{};
      if (std::sscanf(argv[i], "%dx%d:%d:%d", &c.width, &c.height, &c.controls, &c.fps) != 4 || c.width <= 0 ||
          c.height <= 0 || c.controls <= 0 || c.fps <= 0) {
        std::fprintf(stderr, "usage: %s [--seconds S] [--rounds N] [WxH:CONTROLS:FPS ...]\n", argv[0]);
        return 2;
      }
      cases.push_back(c);
    }
  }
  if (cases.empty()) {
    for (const auto& [w, h] : {std::pair{640, 480}, std::pair{1280, 960}}) {
      for (int count : {1, 4, 16}) {
        for (int fps : {5, 15, 30}) cases.push_back({w, h, count, fps});
      }
    }
  }
  test::TestRoot();
  desk::UseOffscreenScreen(test::TestRoot());
  desk::DesktopApp app(argc, argv);
  double load[1] = {0};
  getloadavg(load, 1);
  std::printf("%d rounds of %.1f s, ours and ffmpeg in turn; load average %.1f at the start\n", rounds, seconds,
              load[0]);
  std::printf("%-9s %3s %3s %-24s %-24s %-24s %-22s %s\n", "size", "n", "fps", "drawn in time", "ours CPU ms/pic",
              "ffmpeg CPU ms/pic", "ratio ours/ffmpeg", "latency ms");
  for (const Case& c : cases) {
    const auto pictures = controls::Pictures(c.width, c.height);
    std::vector<double> drawn, ours, theirs, ratios, latencies;
    for (int r = 0; r < rounds; ++r) {
      const double ffmpegRate = controls::FfmpegRate(pictures, 10);
      const auto result = controls::Run(pictures, c.controls, c.fps, seconds);
      if (ffmpegRate <= 0 || result.cpuMsPerPicture <= 0) continue;
      const double ffmpegMs = 1000.0 / ffmpegRate;
      drawn.push_back(result.drawnShare * 100);
      ours.push_back(result.cpuMsPerPicture);
      theirs.push_back(ffmpegMs);
      ratios.push_back(result.cpuMsPerPicture / ffmpegMs);
      latencies.push_back(result.medianLatencyMs);
    }
    std::printf("%4dx%-4d %3d %3d %-24s %-24s %-24s %-22s %s\n", c.width, c.height, c.controls, c.fps,
                controls::Spread(drawn, "%.1f%%").c_str(), controls::Spread(ours, "%.3f").c_str(),
                controls::Spread(theirs, "%.3f").c_str(), controls::Spread(ratios, "%.3f").c_str(),
                controls::Spread(latencies, "%.2f").c_str());
    std::fflush(stdout);
  }
  return 0;
}
