#pragma once
// Thin helpers over the BSD socket calls the transports use: IPv4 TCP
// sockets, always non-blocking and close-on-exec. Each call reports the
// system error number through `err` (0 on success) so the caller can log it
// with its Winsock code.
#include <netinet/in.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <cstdint>
#include <string>

namespace tuvo::net {

// A new non-blocking IPv4 stream socket; -1 on failure.
int CreateTcpSocket(int& err);
void CloseSocket(int fd);

bool GetBufferSize(int fd, bool receive, int& bytes, int& err);
bool SetBufferSize(int fd, bool receive, int bytes, int& err);
// on with 0 seconds: a close resets the connection (abortive close).
bool SetLinger(int fd, bool on, int seconds, int& err);
bool SetReuseAddress(int fd, int& err);
// Each send goes out at once, not held until the peer acknowledges the last.
bool SetNoDelay(int fd, int& err);

// The first IPv4 address of the host name or dotted text; the empty text is
// the any-address. false when the name does not resolve.
bool ResolveIpv4(const std::string& host, int port, sockaddr_in& out);

enum class ConnectResult { kConnected, kInProgress, kFailed };
ConnectResult StartConnect(int fd, const sockaddr_in& peer, int& err);
// The pending error of the socket (SO_ERROR), read and cleared.
int TakeSocketError(int fd);

// One gathered send without SIGPIPE: the bytes sent, or -1 with `err`.
ssize_t SendGather(int fd, const iovec* parts, int count, int& err);
// One receive: the bytes read, 0 when the peer closed, -1 with `err`.
ssize_t Receive(int fd, void* buffer, size_t length, int& err);
// how: SHUT_RD, SHUT_WR or SHUT_RDWR.
bool Shutdown(int fd, int how, int& err);
// After our own end (SHUT_WR): reads into `buffer` and drops what the peer
// still sends until it ends too, or `maxMs` real milliseconds have passed.
// A socket closed sooner answers the peer's later bytes (sent before it
// read our end) with a reset. false with `err` when the socket failed.
bool DropUntilPeerEnds(int fd, void* buffer, size_t length, int maxMs, int& err);

// A listening socket on every local address; -1 on failure (`step` names
// the call that failed: "socket", "bind", "listen"). A failed SO_REUSEADDR
// does not stop it: `reuseErr` holds its code (0 when it was set).
int Listen(int port, int backlog, int& err, const char*& step, int& reuseErr);
// One accepted connection, non-blocking; -1 with `err` (EAGAIN: none waits).
int Accept(int listener, int& err);
// The local port a socket is bound to; 0 when unknown.
int LocalPort(int fd);
// The numeric address of a connected socket's peer ("127.0.0.1", "::1");
// empty when unknown.
std::string PeerAddress(int fd);
// Closes a connection with a reset: nothing waits for the peer, and no
// state of it stays behind in the kernel.
void ResetSocket(int fd);

}  // namespace tuvo::net
