/*
 * Sends one state text as a single datagram to the Unix socket named in the environment, with a
 * socket opened and closed for the call, so nothing is kept between calls.
 */
#include "framework/service/host/service_notify.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace tuvo {

bool NotifyServiceManager(std::string_view state) {
  const char* path = std::getenv("NOTIFY_SOCKET");
  if (path == nullptr) return false;
  const size_t length = std::strlen(path);
  sockaddr_un address{};
  // An "@" names a socket of the abstract namespace (a leading zero byte).
  if ((path[0] != '/' && path[0] != '@') || length < 2 || length >= sizeof address.sun_path) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path, length);
  if (path[0] == '@') address.sun_path[0] = '\0';
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // Only the name's own bytes count, because an abstract name has no terminator and a trailing
  // zero would become part of it: "@ab" gives the offset of sun_path plus 3.
  const socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length);
  const ssize_t sent =
      ::sendto(fd, state.data(), state.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address), size);
  ::close(fd);
  return sent == static_cast<ssize_t>(state.size());
}

}  // namespace tuvo
