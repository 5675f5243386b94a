// 72 audio players in one process (a wall of 24 cells, three players each)
// mixed into one output: the CPU for one second of audio, from packets to
// the mixed samples, against the bare work of the same second (µ-law
// decoding of every packet and summing the samples, no queue, no threads).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "controls/g711/g711_player.h"
#include "platform/audio/g711.h"
#include "framework/base/bench/bench_ratio.h"

namespace {

using namespace tuvo;
using namespace tuvo::controls;

constexpr int kPlayers = 72;
constexpr int kPacketsPerSecond = 16;  // 64 ms each

std::vector<uint8_t> Packet(int n) {
  std::vector<uint8_t> packet(kG711PacketBytes);
  for (size_t i = 0; i < packet.size(); ++i) packet[i] = static_cast<uint8_t>((i * 7 + static_cast<size_t>(n)) & 0xFF);
  return packet;
}

void BM_Players72(benchmark::State& state) {
  auto output = std::make_shared<VirtualAudioOutput>();
  std::vector<std::unique_ptr<CG711Player>> players;
  for (int i = 0; i < kPlayers; ++i) {
    players.push_back(std::make_unique<CG711Player>(output));
    players.back()->CreateBuffer();
  }
  const auto packet = Packet(1);
  int stamp = 0;
  // The buffer threads run as in use; the stream requests go nowhere.
  for (auto& p : players) p->Start(0);
  for (auto _ : state) {
    for (int n = 0; n < kPacketsPerSecond; ++n) {
      const std::string text = std::to_string(stamp++);
      for (auto& p : players) p->Receive(packet, &text);
      output->Advance(64);
      for (auto& p : players) {
        while (!p->Settled()) std::this_thread::yield();
      }
    }
  }
  for (auto& p : players) p->Stop();
}

void BM_DecodeAndSumBaseline(benchmark::State& state) {
  const auto packet = Packet(1);
  std::vector<int16_t> samples(kG711PacketBytes);
  std::vector<int32_t> sum(kG711PacketBytes);
  for (auto _ : state) {
    for (int n = 0; n < kPacketsPerSecond; ++n) {
      std::fill(sum.begin(), sum.end(), 0);
      for (int p = 0; p < kPlayers; ++p) {
        MulawDecode(packet, samples);
        for (size_t i = 0; i < samples.size(); ++i) sum[i] += samples[i];
      }
      benchmark::DoNotOptimize(sum.data());
    }
  }
}

}  // namespace

BENCHMARK(BM_Players72)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeAndSumBaseline)->Unit(benchmark::kMillisecond);
TUVO_BENCH_RATIO("BM_Players72", "BM_DecodeAndSumBaseline");
TUVO_BENCH_MAIN()
