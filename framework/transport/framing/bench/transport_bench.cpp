// Speed of the default SSP stack on loopback against raw TCP moving the same
// bytes, measured in the same run (real time; ratios printed at the end):
//  - DATA throughput: one sender to 1, 4 and 16 receiving connections, 40 KB
//    and 64 KB payloads, through framing transports (one per connection,
//    the same message shared by all) against plain blocking sends on socket
//    pairs. Goal: at least 70 % of raw TCP (ratio <= 1.43).
//  - Control round trips: a request through a client framing transport to
//    the server stack (server socket, framing transport, sessions) and its
//    reply, against a raw echo of the same bytes. Reports p99 in µs; goal on
//    an idle machine: under 1 ms. A second baseline, ReaderRoundTrip, is the
//    raw echo with its reply taken by a reading thread that wakes the caller,
//    as the transport's own reading thread does.
// The buffer settings stay at their default (the kernel sizes the buffers);
// one extra case (64 KB, 1 connection, setting 65535) shows what a fixed
// buffer of that size costs.
// Stream data that cannot keep up is dropped on purpose (the framing
// transport thins its queue from 9 waiting messages on, the TCP-SSP
// transport keeps at most "sendBufferNum" = 5), so the senders keep no more
// messages per connection in flight than those bounds: every message
// arrives and every run ends.
// Run: scripts/build bench tuvo_transport_framing_bench &&
//   build-bench/framework/transport/framing/tuvo_transport_framing_bench --benchmark_repetitions=3
// (with repetitions the ratios divide medians).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "framework/session/server/tuvo_server_session_manager.h"
#include "framework/testing/network_fixture.h"
#include "framework/transport/framing/tuvo_transport_socket_ssp.h"
#include "framework/transport/socket/tuvo_server_socket.h"

namespace {

using namespace tuvo;
using test::RawListener;
using test::RawPeer;

constexpr int kBurst = 64;  // messages per connection and iteration (below the queue bound)
// Messages in flight per connection, below the queues' bounds.
constexpr int kFramingWindow = 8;
constexpr int kTcpSspWindow = 4;

// Counts bytes arriving on a set of sockets (one thread each).
class Receivers {
 public:
  explicit Receivers(std::vector<int> fds) : fds_(std::move(fds)), counts_(fds_.size()) {
    for (size_t i = 0; i < fds_.size(); ++i) threads_.emplace_back([this, i] { Run(i); });
  }
  ~Receivers() {
    for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
    for (auto& t : threads_) t.join();
    for (int fd : fds_) ::close(fd);
  }
  // Waits until every socket has received `each` bytes in all.
  void WaitFor(int64_t each) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] {
      return std::all_of(counts_.begin(), counts_.end(), [&](int64_t c) { return c >= each; });
    });
  }

 private:
  void Run(size_t i) {
    std::vector<char> buffer(1 << 20);
    for (;;) {
      const ssize_t n = ::recv(fds_[i], buffer.data(), buffer.size(), 0);
      if (n <= 0) return;
      std::lock_guard lock(mutex_);
      counts_[i] += n;
      changed_.notify_all();
    }
  }
  std::vector<int> fds_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int64_t> counts_;  // guarded by mutex_
  std::vector<std::thread> threads_;
};

class NullClient : public UtilLockedObject {
 public:
  int32_t Recv(TuvoMessage&, int32_t) override { return kMessageNoReply; }
  int32_t Message(TuvoMessage&, int32_t) override { return kMessageNoReply; }
};

TuvoMessage DataMessage(size_t payload) {
  TuvoMessage message(0, 0, kMakeShared);
  UtilValues values = message.GetValues();
  values.PutValue("/command", UtilTypedValue("DATA", 0, kMakeOwning));
  values.PutValue("/interface", UtilTypedValue("stream.video.jpeg", 0, kMakeOwning));
  BaseMemoryBlock block(static_cast<int32_t>(payload), kMakeShared);
  block.SetData(nullptr, static_cast<int32_t>(payload));
  message.SetData(block);
  return message;
}

// DATA pushed through a transport of `slot` to raw receivers.
void Throughput(benchmark::State& state, int32_t slot) {
  test::EnsureNetworkSetup();
  const auto connections = static_cast<size_t>(state.range(0));
  const auto payload = static_cast<size_t>(state.range(1));
  test::SetSetting("TuvoTransportSocketTcpSspWin.serverSendBufferSize", static_cast<uint32_t>(state.range(2)));
  test::SetSetting("TuvoTransportSocketTcpSspWin.serverRecvBufferSize", static_cast<uint32_t>(state.range(2)));
  RawListener listener;
  NullClient client;
  std::vector<TuvoTransportSocket> transports;
  std::vector<int> receiving;
  for (size_t i = 0; i < connections; ++i) {
    RawPeer peer;
    peer.Connect(listener.Port());
    TuvoTransportSocket transport(0, slot, kMakeShared);
    transport.SetClient(&client, 0);
    transport.GetImplementation()->SetSocket(listener.AcceptFd());
    transport.Start();
    transports.push_back(transport);
    receiving.push_back(::dup(peer.Fd()));
  }
  Receivers receivers(receiving);
  TuvoMessage message = DataMessage(payload);
  // Every message must arrive, or the wait below never ends: a queue gets
  // no more than it keeps, and a refused message (the socket is full) is
  // offered again.
  const int window = slot == kTransportTcpSsp ? kTcpSspWindow : kFramingWindow;
  const auto size = static_cast<int64_t>(payload);
  int64_t perConnection = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBurst; ++i) {
      if (i >= window) receivers.WaitFor(perConnection + (i - window + 1) * size);
      for (auto& transport : transports) {
        while (!transport.Send(message)) std::this_thread::yield();
      }
    }
    perConnection += kBurst * size;
    receivers.WaitFor(perConnection);
  }
  state.SetBytesProcessed(state.iterations() * kBurst * static_cast<int64_t>(payload * connections));
  for (auto& transport : transports) transport.Exit();
}

// The framing transport and the TCP-SSP transport, each against raw TCP.
void SspThroughput(benchmark::State& state) { Throughput(state, kTransportSsp); }
void TcpSspThroughput(benchmark::State& state) { Throughput(state, kTransportTcpSsp); }

void RawThroughput(benchmark::State& state) {
  const auto connections = static_cast<size_t>(state.range(0));
  const auto payload = static_cast<size_t>(state.range(1));
  RawListener listener;
  std::vector<RawPeer> senders(connections);
  std::vector<int> receiving;
  for (auto& sender : senders) {
    sender.Connect(listener.Port());
    RawPeer accepted = listener.Accept();
    receiving.push_back(::dup(accepted.Fd()));
  }
  Receivers receivers(receiving);
  const std::string bytes(payload, '\0');
  int64_t perConnection = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBurst; ++i) {
      for (auto& sender : senders) sender.SendAll(bytes);
    }
    perConnection += kBurst * static_cast<int64_t>(payload);
    receivers.WaitFor(perConnection);
  }
  state.SetBytesProcessed(state.iterations() * kBurst * static_cast<int64_t>(payload * connections));
}

// Waits for replies of the server stack.
class ReplyClient : public UtilLockedObject {
 public:
  int32_t Recv(TuvoMessage&, int32_t) override {
    std::lock_guard lock(mutex_);
    ++replies_;
    changed_.notify_all();
    return kMessageNoReply;
  }
  int32_t Message(TuvoMessage&, int32_t) override { return kMessageNoReply; }
  void WaitFor(int64_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return replies_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int64_t replies_ = 0;  // guarded by mutex_
};

void ReportP99(benchmark::State& state, std::vector<double>& micros) {
  if (micros.empty()) return;
  std::sort(micros.begin(), micros.end());
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
  state.counters["p50_us"] = micros[micros.size() / 2];
}

void SspRoundTrip(benchmark::State& state) {
  test::EnsureNetworkSetup();
  TuvoServerSocket server(0, 0, kMakeOwning);
  server.Start(0);
  ReplyClient client;
  TuvoTransportSocket transport(0, kTransportSsp, kMakeShared);
  transport.SetClient(&client, 0);
  // The client's lock is never held while the transport is closed or ended.
  transport.SetClientOnReadingThread(true);
  transport.InitSocket(BaseString("127.0.0.1"), server.GetPort(), -1);
  TuvoMessage request(0, 0, kMakeShared);
  UtilValues values = request.GetValues();
  values.PutValue("/command", UtilTypedValue("GET", 0, kMakeOwning));
  values.PutValue("/interface", UtilTypedValue("camera", 0, kMakeOwning));
  std::vector<double> micros;
  int64_t sent = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // A fresh message each time: the server rewrites what it receives, not
    // what was sent, but the sender's command-line cache must not be reused.
    TuvoMessage copy(0, 0, kMakeShared);
    copy.SetValues(values);
    while (!transport.Send(copy)) std::this_thread::yield();  // until connected
    client.WaitFor(++sent);
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  ReportP99(state, micros);
  transport.Exit();
  server.Stop();
  TuvoServerSessionManager(0).Stop();
}

// A raw TCP peer that answers each request's bytes with a reply's, on a
// thread of its own.
struct RawEcho {
  RawEcho() {
    echo = std::thread([this] {
      for (;;) {
        const std::string got = server.ReadBytes(request.size());
        if (got.size() < request.size()) return;
        server.SendAll(reply);
      }
    });
  }
  ~RawEcho() {
    ::shutdown(client.Fd(), SHUT_RDWR);
    if (echo.joinable()) echo.join();
  }
  const std::string request = "SSP/1.0 GET camera\r\n\r\n";
  const std::string reply = "SSP/1.0/123456789 ERROR camera error=\"unknown interface\"\r\n\r\n";
  RawListener listener;
  RawPeer client;
  RawPeer server{[this] {
    client.Connect(listener.Port());
    return listener.Accept();
  }()};
  std::thread echo;
};

void RawRoundTrip(benchmark::State& state) {
  RawEcho raw;
  std::vector<double> micros;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    raw.client.SendAll(raw.request);
    raw.client.ReadBytes(raw.reply.size());
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  ReportP99(state, micros);
}

// The raw exchange again, but the reply is read by a thread of its own that
// hands it to the waiting caller, as every transport's reading thread does:
// the floor of a round trip through an asynchronous reader.
void ReaderRoundTrip(benchmark::State& state) {
  RawEcho raw;
  std::mutex mutex;
  std::condition_variable arrived;
  int64_t replies = 0;  // guarded by mutex
  std::thread reader([&] {
    for (;;) {
      const std::string got = raw.client.ReadBytes(raw.reply.size());
      if (got.size() < raw.reply.size()) return;
      std::lock_guard lock(mutex);
      ++replies;
      arrived.notify_all();
    }
  });
  std::vector<double> micros;
  int64_t sent = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    raw.client.SendAll(raw.request);
    ++sent;
    std::unique_lock lock(mutex);
    arrived.wait(lock, [&] { return replies >= sent; });
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  ReportP99(state, micros);
  ::shutdown(raw.client.Fd(), SHUT_RDWR);  // ends the reader, then the echo
  reader.join();
}

void ThroughputArgs(benchmark::internal::Benchmark* b) {
  for (int64_t connections : {1, 4, 16}) {
    for (int64_t payload : {40000, 65536}) b->Args({connections, payload, 65536});
  }
  b->Args({1, 65536, 65535});  // a fixed buffer instead of the kernel's sizing
}

BENCHMARK(SspThroughput)->Apply(ThroughputArgs)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(TcpSspThroughput)->Apply(ThroughputArgs)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(RawThroughput)->Apply(ThroughputArgs)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SspRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(RawRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(ReaderRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Ratios of real time per iteration: each SSP case against the raw case
// with the same arguments.
class RealTimeRatios : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // The median of the repetitions when there are some, else the one run.
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        times_[run.run_name.str()] = run.GetAdjustedRealTime();
        medians_.insert(run.run_name.str());
      } else if (run.run_type == Run::RT_Iteration && run.iterations > 0 &&
                 medians_.count(run.run_name.str()) == 0) {
        times_[run.run_name.str()] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // One line per raw case: the framing transport's ratio and, where it
  // was measured, the TCP-SSP transport's beside it.
  void Print() const {
    std::printf("\n%-44s %10s %10s\n", "baseline", "framing", "tcp-ssp");
    for (const auto& [name, time] : times_) {
      if (name.rfind("Raw", 0) != 0 || time <= 0) continue;
      const std::string rest = name.substr(3);
      auto framing = times_.find("Ssp" + rest);
      auto tcpSsp = times_.find("TcpSsp" + rest);
      if (framing == times_.end()) continue;
      std::printf("%-44s %9.2fx", name.c_str(), framing->second / time);
      if (tcpSsp != times_.end()) {
        std::printf(" %9.2fx\n", tcpSsp->second / time);
      } else {
        std::printf(" %10s\n", "-");
      }
    }
    // The framing transport's round trip against the raw one whose reply a
    // reading thread hands over: what the stack costs beyond that hand-off.
    const auto reader = times_.find("ReaderRoundTrip/real_time");
    const auto framing = times_.find("SspRoundTrip/real_time");
    if (reader != times_.end() && framing != times_.end() && reader->second > 0) {
      std::printf("%-44s %9.2fx %10s\n", "ReaderRoundTrip/real_time", framing->second / reader->second, "-");
    }
  }

 private:
  std::map<std::string, double> times_;
  std::set<std::string> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RealTimeRatios reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.Print();
  benchmark::Shutdown();
  return 0;
}
