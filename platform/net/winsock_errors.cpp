/*
 * Turns a system error number into the Winsock code, text and level for the logs. A caller first
 * maps errno with WinsockCodeOf, then hands the result to WinsockErrorText and WinsockErrorLevel,
 * which search the same constant table. The switch and the table are kept by hand side by side: a
 * code the switch returns has a text only if the table holds it too. No state changes, so calls
 * may come from several threads at once.
 */
#include "platform/net/winsock_errors.h"

#include <cerrno>

namespace tuvo::net {
namespace {

// One row of the table. The code is the search key and must be unique, since a second row with the
// same code would never be reached.
struct Entry {
  int32_t code;
  // Points to a string literal, so it stays valid for the whole run and is handed out without a
  // copy.
  const char* text;
  int32_t level;
};

// The texts are what the logs have always shown; keep them byte for byte
// (the one with a blank before "(" and the one with a blank before ")" too).
constexpr Entry kTable[] = {
    {10004, "WSAEINTR(The blocking Windows Socket 1.1 call was canceled through WSACancelBlockingCall.)",
     kErrorLevelError},
    {10013,
     "WSAEACCES(Attempt to connect datagram socket to broadcast address failed because setsockopt option "
     "SO_BROADCAST is not enabled.)",
     kErrorLevelError},
    {10014, "WSAEFAULT(The argp parameter is not a valid part of the user address space.)", kErrorLevelError},
    {10022, "WSAEINVAL(The parameter s is a listening socket.)", kErrorLevelError},
    {10024, "WSAEMFILE(No more socket descriptors are available.)", kErrorLevelError},
    {10035,
     "WSAEWOULDBLOCK (The socket is marked as nonblocking and the connection cannot be completed immediately.)",
     kErrorLevelError},
    {10036,
     "WSAEINPROGRESS(A blocking Windows Sockets 1.1 call is in progress, or the service provider is still "
     "processing a callback function.)",
     kErrorLevelError},
    {10037, "WSAEALREADY(A nonblocking connect call is in progress on the specified socket.)", kErrorLevelError},
    {10038, "WSAENOTSOCK(The descriptor s is not a socket.)", kErrorLevelError},
    {10040, "WSAEMSGSIZE(The message was too large to fit into the specified buffer and was truncated.)",
     kErrorLevelError},
    {10041, "WSAEPROTOTYPE(The specified protocol is the wrong type for this socket.)", kErrorLevelError},
    {10043, "WSAEPROTONOSUPPORT(The specified protocol is not supported.)", kErrorLevelError},
    {10044, "WSAESOCKTNOSUPPORT(The specified socket type is not supported in this address family.)",
     kErrorLevelError},
    {10045, "WSAEOPNOTSUPP(MSG_OOB was specified)", kErrorLevelError},
    {10047, "WSAEAFNOSUPPORT(The specified address family is not supported.)", kErrorLevelError},
    {10048,
     "WSAEADDRINUSE(The socket's local address is already in use and the socket was not marked to allow "
     "address reuse with SO_REUSEADDR.)",
     kErrorLevelError},
    {10049, "WSAEADDRNOTAVAIL(The remote address is not a valid address (such as ADDR_ANY).)", kErrorLevelError},
    {10050, "WSAENETDOWN(The network subsystem or the associated service provider has failed.)",
     kErrorLevelError},
    {10051, "WSAENETUNREACH(The network cannot be reached from this host at this time.)", kErrorLevelError},
    {10052,
     "WSAENETRESET(The connection has been broken due to the keep-alive activity detecting a failure while "
     "the operation was in progress.)",
     kErrorLevelError},
    {10053,
     "WSAECONNABORTED(The virtual circuit was terminated due to a time-out or other failure. The application "
     "should close the socket as it is no longer usable.)",
     kErrorLevelWarn},
    {10054, "WSAECONNRESET(The virtual circuit was reset by the remote side executing a hard or abortive close. )",
     kErrorLevelError},
    {10055, "WSAENOBUFS(No buffer space is available. The socket cannot be created.)", kErrorLevelError},
    {10056, "WSAEISCONN(The socket is already connected (connection-oriented sockets only).)", kErrorLevelError},
    {10057, "WSAENOTCONN(The socket is not connected (connection-oriented sockets only).)", kErrorLevelDebug},
    {10058,
     "WSAESHUTDOWN(The socket has been shut down; it is not possible to receive on a socket after shutdown has "
     "been invoked with how set to SD_RECEIVE or SD_BOTH.)",
     kErrorLevelError},
    {10060, "WSAETIMEDOUT(Attempt to connect timed out without establishing a connection.)", kErrorLevelError},
    {10061, "WSAECONNREFUSED(The attempt to connect was forcefully rejected.)", kErrorLevelError},
    {10065, "WSAEHOSTUNREACH(The remote host cannot be reached from this host at this time.)", kErrorLevelDebug},
    {10067,
     "WSAEPROCLIM(Limit on the number of tasks supported by the Windows Sockets implementation has been "
     "reached.)",
     kErrorLevelError},
    {10091,
     "WSASYSNOTREADY(Indicates that the underlying network subsystem is not ready for network communication.)",
     kErrorLevelError},
    {10092,
     "WSAVERNOTSUPPORTED(The version of Windows Sockets support requested is not provided by this particular "
     "Windows Sockets implementation.)",
     kErrorLevelError},
    {10093, "WSANOTINITIALISED(A successful WSAStartup call must occur before using this function.)",
     kErrorLevelError},
};

// Scans from the front, so the rows need not be sorted. The result points into the table, or is
// null for an unknown code, which callers must check before use.
const Entry* Lookup(int32_t code) {
  for (const Entry& entry : kTable) {
    if (entry.code == code) return &entry;
  }
  return nullptr;
}

}  // namespace

// Several errno values can share one code, so the mapping cannot be turned back. The codes 10067
// and 10091 to 10093 have texts, but no case here yields them.
int32_t WinsockCodeOf(int err) {
  switch (err) {
    case EINTR: return 10004;
    case EACCES:
    case EPERM: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE:
    case ENFILE: return 10024;
    // A case for EAGAIN beside this one would be a duplicate label there and would not compile.
    case EWOULDBLOCK: return 10035;  // EAGAIN is the same number on Linux
    case EINPROGRESS: return 10036;
    case EALREADY: return 10037;
    case ENOTSOCK:
    case EBADF: return 10038;
    case EMSGSIZE: return 10040;
    case EPROTOTYPE: return 10041;
    case EPROTONOSUPPORT: return 10043;
    case ESOCKTNOSUPPORT: return 10044;
    case EOPNOTSUPP: return 10045;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENETRESET: return 10052;
    case ECONNABORTED: return 10053;
    // After a peer is gone, a read may report ECONNRESET and a write EPIPE; both are logged as the
    // same reset.
    case ECONNRESET:
    case EPIPE: return 10054;
    case ENOBUFS:
    case ENOMEM: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case ESHUTDOWN: return 10058;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    // Both take the row of 10065 and with it the debug level.
    case EHOSTUNREACH:
    case EHOSTDOWN: return 10065;
    // The number passes through unchanged: ENOENT, 2 on Linux, stays 2, finds no row, and is
    // logged as "illegal code" at error level. Zero takes the same way.
    default: return err;
  }
}

// Expects a Winsock code, not an errno value: ECONNREFUSED is 111 on Linux and finds its text only
// once mapped to 10061. The result is never null, so it can be printed unchecked.
const char* WinsockErrorText(int32_t code) {
  const Entry* entry = Lookup(code);
  return entry != nullptr ? entry->text : "illegal code";
}

// Does its own search, apart from the one for the text; the two agree for a given code because the
// table is constant.
int32_t WinsockErrorLevel(int32_t code) {
  const Entry* entry = Lookup(code);
  return entry != nullptr ? entry->level : kErrorLevelError;
}

}  // namespace tuvo::net
