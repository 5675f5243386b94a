#pragma once
// The one TCP connection of a worker. Created, used and destroyed on the
// worker thread; its connect, receive, close and (when asked) write events
// reach the worker's handler as messages, in order with the posted ones.
// A receive event comes again only after the handler has read.
#include <cstddef>
#include <cstdint>
#include <string>

namespace tuvo::platform {

class WorkerThread;

// Errors that mean the connection is gone (the "not connected" family).
bool IsConnectionLost(int error);

class WorkerSocket {
 public:
  // `noDrain` skips the orderly close sequence at destruction.
  WorkerSocket(WorkerThread& worker, bool noDrain);
  // Ends the connection: an orderly end (shutdown, drain what is buffered,
  // shutdown) or, after SetDisconnectByRst(1), a reset.
  ~WorkerSocket();
  WorkerSocket(const WorkerSocket&) = delete;
  WorkerSocket& operator=(const WorkerSocket&) = delete;

  // false when a socket exists already or cannot be made.
  bool CreateSocket(int localPort);
  // A datagram socket bound to `localPort` on every address (0: the kernel
  // picks); its receive events come like a connection's. false when a socket
  // exists already or cannot be made or bound.
  bool CreateDatagramSocket(int localPort);
  // One datagram into `buffer` (a longer one is cut, as datagrams are):
  // bytes, or -errno; the sender as dotted text and port.
  long ReceiveFrom(void* buffer, std::size_t size, std::string& address, int& port);
  // Starts a connect to a dotted IPv4 address; the result comes as the
  // connect event. false when there is no socket, the address is bad or the
  // connect failed at once.
  bool Connect(const std::string& address, int port);
  // Bytes written, or -errno (-EAGAIN when the socket is full).
  long Send(const void* data, std::size_t length);
  // Bytes read, 0 at the end of the stream, or -errno.
  long Recv(void* buffer, std::size_t size);
  // One read that fills `first` before any byte goes to `second`: a known
  // rest and whatever stands behind it, in one call.
  long Recv(void* first, std::size_t firstSize, void* second, std::size_t secondSize);
  bool Shutdown(int how);
  bool SetReceiveBufferSize(int bytes);
  // The receive event comes only once `bytes` wait (the kernel caps it at
  // half its buffer); the end of the stream and errors come as before.
  bool SetReceiveLowWater(int bytes);
  // The local address and port of the connection.
  bool GetSockName(std::string& address, int& port) const;
  // > 0: closing resets the connection; <= 0: an orderly end.
  void SetDisconnectByRst(int value) { abortive_ = value > 0; }
  bool IsAbortive() const { return abortive_; }
  // Write-ready events while on.
  void SetWriteEvents(bool on) { wantWrite_ = on; }
  void Close();
  int Fd() const { return fd_; }

 private:
  friend class WorkerThread;
  WorkerThread& worker_;
  int fd_ = -1;
  bool noDrain_;
  bool abortive_ = false;
  bool connecting_ = false;   // a connect was started, its event not yet delivered
  bool connected_ = false;    // connect event delivered without error
  bool readArmed_ = true;     // a receive event may be delivered
  bool wantWrite_ = false;
  bool closeDelivered_ = false;
};

}  // namespace tuvo::platform
