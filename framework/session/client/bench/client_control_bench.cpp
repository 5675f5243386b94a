// Control round trips through the client control session (GetControl with
// a wait: request recorded and sent by the caller, the answer matched on the
// reading thread and the caller woken) against the same request and answer bytes written and
// read directly on a TCP connection on loopback, measured in the same run.
// Both peers answer from a raw socket thread with literal bytes. Real time;
// the ratio of medians is printed at the end (aim: at most 10x).
// Run: scripts/build bench && build-bench/framework/session/client/tuvo_client_control_bench
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "framework/session/client/tuvo_client_session_control.h"
#include "framework/testing/network_fixture.h"
#include "framework/base/bench/bench_ratio.h"

namespace {

using namespace tuvo;

constexpr char kRequest[] = "SSP/1.0 GET control.bench name=\"x\"\r\n\r\n";
constexpr char kAnswer[] = "SSP/1.0/1 OK.GET control.bench name=\"x\" value=\"1\"\r\n\r\n";

// Answers every request on `fd` that is not KEEP: START with OK.START, the
// rest with kAnswer. Ends when the connection ends.
void Answer(int fd, std::atomic<bool>& stop) {
  std::string buffer;
  char chunk[4096];
  while (!stop) {
    const ssize_t got = ::recv(fd, chunk, sizeof(chunk), 0);
    if (got <= 0) return;
    buffer.append(chunk, static_cast<size_t>(got));
    for (size_t end = buffer.find("\r\n\r\n"); end != std::string::npos; end = buffer.find("\r\n\r\n")) {
      const std::string request = buffer.substr(0, end);
      buffer.erase(0, end + 4);
      if (request.find(" KEEP ") != std::string::npos) continue;
      const std::string reply = request.find(" START ") != std::string::npos
                                    ? std::string("SSP/1.0/1 OK.START control.bench\r\n\r\n")
                                    : std::string(kAnswer);
      if (::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) <= 0) return;
    }
  }
}

void BM_RawRequestReply(benchmark::State& state) {
  // TCP on loopback, as the session uses: a socket pair would leave out
  // the TCP stack and flatter the baseline.
  test::RawListener listener;
  int fds[2] = {::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0), -1};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(listener.Port()));
  if (::connect(fds[0], reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    state.SkipWithError("no connection");
    ::close(fds[0]);
    return;
  }
  fds[1] = listener.AcceptFd();
  ::fcntl(fds[1], F_SETFL, 0);  // blocking
  std::atomic<bool> stop{false};
  std::thread peer([&] { Answer(fds[1], stop); });
  char buffer[256];
  for (auto _ : state) {
    ::send(fds[0], kRequest, sizeof(kRequest) - 1, MSG_NOSIGNAL);
    size_t have = 0;
    while (have < sizeof(kAnswer) - 1) {
      const ssize_t got = ::recv(fds[0], buffer, sizeof(buffer), 0);
      if (got <= 0) break;
      have += static_cast<size_t>(got);
    }
  }
  stop = true;
  ::shutdown(fds[0], SHUT_RDWR);
  peer.join();
  ::close(fds[0]);
  ::close(fds[1]);
}
BENCHMARK(BM_RawRequestReply)->UseRealTime();

void BM_ClientControlSession(benchmark::State& state) {
  test::EnsureNetworkSetup();
  test::RawListener listener;
  std::atomic<bool> stop{false};
  int served = -1;
  std::thread peer([&] {
    served = listener.AcceptFd();
    if (served < 0) return;
    const int flags = 0;
    ::fcntl(served, F_SETFL, flags);  // blocking
    Answer(served, stop);
  });
  {
    TuvoClientSessionControl session(1, 0, kMakeShared);
    session.SetTargetAddress(BaseString("127.0.0.1"), listener.Port(), BaseString("[0]/bench"), BaseString(""),
                             BaseString(""), 300, -1);
    if (!session.StartControl(BaseString("control.bench"), false, 10000)) state.SkipWithError("no START");
    for (auto _ : state) {
      benchmark::DoNotOptimize(session.GetControl(BaseString("x"), false, 10000));
    }
    stop = true;
    session.ExitTarget(0);
  }
  if (served >= 0) ::shutdown(served, SHUT_RDWR);
  peer.join();
  if (served >= 0) ::close(served);
}
BENCHMARK(BM_ClientControlSession)->UseRealTime();

TUVO_BENCH_RATIO_AIM("BM_ClientControlSession/real_time", "BM_RawRequestReply/real_time", 10);

}  // namespace

TUVO_BENCH_MAIN()
