// The length of a discovery pass with 0, 4 and 16 units that never answer
// their property session, and the longest hold of the object lock, against
// the figures the design starts from: a pass of 1,100 ms of search plus
// 4,000 ms (2 s to start, 2 s to stop) per silent unit, with the object
// lock held for all of it. The units are configured in advance (no
// broadcast is sent): TCP listeners on loopback addresses that never accept.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "framework/testing/network_fixture.h"
#include "framework/values/tree/util_values_io.h"
#include "services/discovery/discovery_service_object.h"

namespace {

using tuvo::discovery::DiscoveryServiceObject;

int Listener(const std::string& address, int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, address.c_str(), &at.sin_addr);
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof(at)) != 0 || ::listen(fd, 64) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int BoundPort(int fd) {
  sockaddr_in at{};
  socklen_t length = sizeof(at);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length);
  return ntohs(at.sin_port);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  tuvo::test::NetworkSetup setup;
  const int first = Listener("127.0.0.2", 0);
  if (first < 0) return 1;
  const int port = BoundPort(first);
  std::vector<int> listeners{first};
  char folder[] = "/tmp/tuvo-discovery-bench-XXXXXX";
  if (::mkdtemp(folder) == nullptr) return 1;
  std::printf("units  passes  median pass ms  design pass ms  ratio  longest lock hold us  ratio to design hold\n");
  for (const int units : {0, 4, 16}) {
    while (static_cast<int>(listeners.size()) < units) {
      listeners.push_back(Listener("127.0.0." + std::to_string(2 + listeners.size()), port));
    }
    std::string xml = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<values><unit><groupNum type=\"long\" "
                      "value=\"1\"/></unit><serviceList><_service><name value=\"tuvo.discovery\"/><port type=\"long\" "
                      "value=\"" + std::to_string(port) + "\"/></_service></serviceList><discoveryList>";
    for (int i = 0; i < units; ++i) {
      xml += "<discovery><ip value=\"127.0.0." + std::to_string(2 + i) +
             "\"/><update value=\"20261217120000000\"/><status value=\"CHANGE\"/></discovery>";
    }
    // Without units the list is empty and the pass would search: one entry
    // that is already read keeps it from broadcasting.
    if (units == 0) xml += "<discovery><ip value=\"127.0.0.2\"/><update value=\"x\"/><status value=\"READY\"/></discovery>";
    xml += "</discoveryList></values>";
    tuvo::UtilValues property(0, tuvo::kValuesTree, tuvo::kMakeShared);
    tuvo::UtilValues active(0, tuvo::kValuesTree, tuvo::kMakeShared);
    tuvo::UtilValuesIO io(0, 0, tuvo::kMakeOwning);
    io.LoadMemory(property, xml);
    io.LoadMemory(active, xml);
    DiscoveryServiceObject object(1);
    DiscoveryServiceObject::Options options;
    options.ownThread = false;
    options.cacheFile = std::string(folder) + "/cache.xml";
    object.SetOptions(options);
    object.StartWithTrees(property, active);
    const int passes = units == 16 ? 1 : 3;
    std::vector<double> times;
    for (int i = 0; i < passes; ++i) {
      const auto start = std::chrono::steady_clock::now();
      object.RunPass();
      times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    const double design = 4000.0 * units;  // configured units: no search
    const double median = Median(times);
    std::printf("%5d  %6d  %14.1f  %14.1f  %5.2f  %20lld  %.6f\n", units, passes, median, design,
                design > 0 ? median / design : 0.0, static_cast<long long>(object.LongestHoldUs()),
                design > 0 ? object.LongestHoldUs() / 1000.0 / design : 0.0);
    object.Stop();
  }
  for (const int fd : listeners) ::close(fd);
  std::remove((std::string(folder) + "/cache.xml").c_str());
  ::rmdir(folder);
  return 0;
}
