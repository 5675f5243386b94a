// The multi-view control under load from the real services, started by
// qel_view_bench.py (kdsim, tuvo.com.kd-109, tuvo.rec, tuvo.play):
//   - 16 and 24 cells live at the camera's rate against 1 cell in the same
//     run: pictures drawn per second per cell, CPU time per drawn picture
//     and the share of received pictures dropped, each as a ratio;
//   - a page switch (preparation mode, the new page started out of sight
//     until every new cell has its first picture, the swap) of 16 cells
//     against one of 1 cell;
//   - the playback open of 24 cells against that of 1 cell and against
//     the waits the open is made of (1 s after each cell, the number's poll).
// Medians of the runs. Usage (the driver sets the environment):
//   qel_view_bench.py [seconds per live run] [runs]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "controls/g711/tuvo_g711_ctrl.h"
#include "controls/g711in/tuvo_g711_in_ctrl.h"
#include "controls/jpeg/tests/jpeg_test_support.h"
#include "controls/jpeg/tuvo_jpeg_ctrl.h"
#include "controls/qelview/qel_view_ctrl.h"
#include "platform/audio/mixed_output.h"

namespace tuvo::controls {
namespace {

using Steady = std::chrono::steady_clock;

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double Ratio(double a, double b) { return b > 0 ? a / b : 0; }

struct Setup {
  int devicePort = 0, playPort = 0;
  std::vector<std::string> nodes;
  std::string start;
};

// Pumps the user-interface thread until `done` or a minute passed.
bool PumpUntil(const std::function<bool()>& done) {
  const auto end = Steady::now() + std::chrono::seconds(60);
  while (!done()) {
    if (Steady::now() > end) return false;
    desk::DesktopApp::PumpPending();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

CTuvoJpegCtrl& ViewOf(CQelViewCell& cell) { return *cell.View().As<CTuvoJpegCtrl>(); }

void Place(CQelViewCtrl& c, int32_t count, int32_t forward) {
  const int side = static_cast<int>(std::ceil(std::sqrt(count)));
  const int w = 1024 / side, h = 768 / side;
  for (int32_t i = 1; i <= count; ++i) {
    c.ComMoveTuvoView(i, forward, 1, ((i - 1) % side) * w, ((i - 1) / side) * h, w - 2, h - 2);
  }
}

// Starts cells 1..count of the set the preparation mode chooses, each on
// a camera from `first` on.
void StartLive(CQelViewCtrl& c, const Setup& s, int32_t count, size_t first, int32_t rate = 30) {
  for (int32_t i = 1; i <= count; ++i) {
    const std::string& node = s.nodes[(first + static_cast<size_t>(i)) % s.nodes.size()];
    c.LivStartSessionLive(i, 1, "127.0.0.1", s.devicePort, node);
    c.LivStartLiveStream(i, rate);
  }
}

bool AllShowPictures(CQelViewCtrl& c, int32_t count, bool hidden) {
  for (int32_t i = 1; i <= count; ++i) {
    CQelViewCell* cell = hidden ? c.HiddenCell(i) : c.ShownCell(i);
    if (cell == nullptr || ViewOf(*cell).GetStreamWidth() <= 0) return false;
  }
  return true;
}

struct Live {
  double drawnPerCell, receivedPerCell, cpuPerPicture, dropShare, cpuShare;
};

Live RunLive(CQelViewCtrl& c, const Setup& s, int32_t count, int32_t rate, double seconds) {
  c.InitializeOCX(count);
  Place(c, count, 1);
  StartLive(c, s, count, 0, rate);
  PumpUntil([&] { return AllShowPictures(c, count, false); });
  std::vector<int32_t> droppedBefore;
  for (int32_t i = 1; i <= count; ++i) droppedBefore.push_back(ViewOf(*c.ShownCell(i)).Renderer().GetStats().dropped);
  double drawn = 0, received = 0;
  const double cpuBefore = CpuSeconds();
  const auto start = Steady::now();
  // The renderer's rates cover its last second: sampled once a second.
  for (auto next = start + std::chrono::seconds(1); next <= start + std::chrono::duration<double>(seconds);
       next += std::chrono::seconds(1)) {
    while (Steady::now() < next) {
      desk::DesktopApp::PumpPending();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (int32_t i = 1; i <= count; ++i) {
      const auto stats = ViewOf(*c.ShownCell(i)).Renderer().GetStats();
      drawn += stats.drawnRate;
      received += stats.receivedRate;
    }
  }
  const double elapsed = std::chrono::duration<double>(Steady::now() - start).count();
  const double cpu = CpuSeconds() - cpuBefore;
  double dropped = 0;
  for (int32_t i = 1; i <= count; ++i) {
    dropped += ViewOf(*c.ShownCell(i)).Renderer().GetStats().dropped - droppedBefore[static_cast<size_t>(i - 1)];
  }
  c.CloseOCX();
  const double samples = std::floor(seconds);
  return {drawn / samples / count, received / samples / count, Ratio(cpu, drawn * elapsed / samples),
          Ratio(dropped, received * elapsed / samples), cpu / elapsed};
}

// Milliseconds from the start of preparation mode to the swapped-in page of
// `count` new cameras, each with its first picture.
double PageSwitchMs(CQelViewCtrl& c, const Setup& s, int32_t count) {
  c.InitializeOCX(count);
  Place(c, count, 1);
  StartLive(c, s, count, 0);
  PumpUntil([&] { return AllShowPictures(c, count, false); });
  const auto start = Steady::now();
  c.LivZPriSetModeStart();
  Place(c, count, 2);
  StartLive(c, s, count, 1);
  PumpUntil([&] { return AllShowPictures(c, count, true); });
  c.LivZPriSetModeChangeView();
  c.LivZPriSetModeStop();
  const double ms = std::chrono::duration<double, std::milli>(Steady::now() - start).count();
  c.CloseOCX();
  return ms;
}

double OpenMs(CQelViewCtrl& c, const Setup& s, int32_t count, int32_t* status) {
  c.InitializeOCX(count);
  Place(c, count, 1);
  for (int32_t i = 1; i <= count; ++i) {
    c.PlyStartSessionPlay(i, 5, "127.0.0.1", s.playPort, "tuvo.play[0]/" + s.nodes[static_cast<size_t>(i) % s.nodes.size()]);
    c.PlySetSelectTuvoView(i);
  }
  const auto start = Steady::now();
  *status = c.PlyOpenPlayStream(30, s.start, 3000);
  const double ms = std::chrono::duration<double, std::milli>(Steady::now() - start).count();
  c.PlyClosePlayStream(0);
  c.CloseOCX();
  return ms;
}

int Run(const Setup& s, double seconds, int runs) {
  desk::Window parent;
  parent.Create(nullptr, desk::Rect{0, 0, 1024, 768}, 0, true);
  desk::HostedControl host;
  if (!host.Create(kQelViewProgId, &parent, desk::Rect{0, 0, 1024, 768}, 9, true)) return 1;
  CQelViewCtrl& c = *host.As<CQelViewCtrl>();

  std::printf("live, %g s per run, median of %d runs (ratios against 1 cell at the same asked rate)\n", seconds, runs);
  std::printf("%6s %5s %10s %10s %8s %11s %8s %9s %8s %7s\n", "cells", "rate", "recv/s/cl", "drawn/s/cl", "ratio",
              "cpu ms/pic", "ratio", "dropped", "ratio", "cpu %");
  for (int32_t rate : {5, 30}) {
    Live base{};
    for (int32_t count : {1, 16, 24}) {
      std::vector<double> recv, drawn, cpu, drop, share;
      for (int r = 0; r < runs; ++r) {
        const Live l = RunLive(c, s, count, rate, seconds);
        recv.push_back(l.receivedPerCell);
        drawn.push_back(l.drawnPerCell);
        cpu.push_back(l.cpuPerPicture * 1000);
        drop.push_back(l.dropShare);
        share.push_back(l.cpuShare * 100);
      }
      const Live m{Median(drawn), Median(recv), Median(cpu), Median(drop), Median(share)};
      if (count == 1) base = m;
      std::printf("%6d %5d %10.2f %10.2f %8.3f %11.3f %8.3f %9.4f %8.3f %7.1f\n", count, rate, m.receivedPerCell,
                  m.drawnPerCell, Ratio(m.drawnPerCell, base.drawnPerCell), m.cpuPerPicture,
                  Ratio(m.cpuPerPicture, base.cpuPerPicture), m.dropShare, Ratio(m.dropShare, base.dropShare),
                  m.cpuShare);
      std::fflush(stdout);
    }
  }

  std::printf("\npage switch to new cameras, median of %d runs\n%6s %10s %8s\n", runs, "cells", "ms", "ratio");
  double baseSwitch = 0;
  for (int32_t count : {1, 16}) {
    std::vector<double> ms;
    for (int r = 0; r < runs; ++r) ms.push_back(PageSwitchMs(c, s, count));
    const double m = Median(ms);
    if (count == 1) baseSwitch = m;
    std::printf("%6d %10.1f %8.3f\n", count, m, Ratio(m, baseSwitch));
    std::fflush(stdout);
  }

  std::printf("\nplayback open (the waits: 1000 ms after each cell, the number polled every 100 ms)\n");
  std::printf("%6s %10s %10s %8s %8s %7s\n", "cells", "ms", "waits ms", "ratio", "vs 1", "status");
  double baseOpen = 0;
  for (int32_t count : {1, 24}) {
    int32_t status = 0;
    const double ms = OpenMs(c, s, count, &status);
    if (count == 1) baseOpen = ms;
    const double waits = count * 1000.0 + 100.0;
    std::printf("%6d %10.1f %10.1f %8.3f %8.3f %7d\n", count, ms, waits, Ratio(ms, waits), Ratio(ms, baseOpen), status);
    std::fflush(stdout);
  }
  host.Destroy();
  parent.Destroy();
  return 0;
}

}  // namespace
}  // namespace tuvo::controls

int main(int argc, char** argv) {
  using namespace tuvo;
  using namespace tuvo::controls;
  const char* device = std::getenv("TUVO_QELVIEW_DEVICE_PORT");
  const char* nodes = std::getenv("TUVO_QELVIEW_LIVE_NODES");
  const char* play = std::getenv("TUVO_QELVIEW_PLAY_PORT");
  const char* start = std::getenv("TUVO_QELVIEW_PLAY_START");
  if (device == nullptr || nodes == nullptr || play == nullptr || start == nullptr) {
    std::fprintf(stderr, "run by controls/qelview/bench/qel_view_bench.py\n");
    return 2;
  }
  Setup setup{std::atoi(device), std::atoi(play), {}, start};
  std::istringstream list(nodes);
  for (std::string node; std::getline(list, node, ',');) setup.nodes.push_back(node);
  const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  tuvo::test::TestRoot();
  desk::UseOffscreenScreen(tuvo::test::TestRoot());
  desk::DesktopApp app(argc, argv);
  RegisterTuvoJpegControl();
  RegisterTuvoG711InControl();
  desk::ControlRegistry::Register(
      {kTuvoG711ProgId, kTuvoG711ClassId, [] { return std::make_unique<CTuvoG711Ctrl>(std::make_shared<VirtualAudioOutput>()); }});
  RegisterQelViewControl();
  return Run(setup, std::max(1.0, seconds), std::max(1, runs));
}
