#include "platform/worker/worker_thread.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/clock/clock.h"
#include "platform/worker/worker_socket.h"

namespace tuvo::platform {
namespace {

constexpr int kSliceMs = 2;

// How long a worker may block in one wait when `remainingMs` clock ms are
// left: the real time when the clock is real, else a short slice so that
// the clock is looked at again.
int WorkerWaitSliceMs(int64_t remainingMs) {
  if (remainingMs <= 0) return 0;
  if (!Clock::IsRealTime()) return kSliceMs;
  return remainingMs > 1000000 ? 1000000 : static_cast<int>(remainingMs);
}

}  // namespace

WorkerThread::WorkerThread(std::string name) : name_(std::move(name)) {}

WorkerThread::~WorkerThread() {
  if (started_ && !joined_) {
    // The owner gave up waiting: the thread may still use this object, so
    // it must not go. Owners that abandon a worker keep the object alive.
    PostQuit(0);
    WaitEnded(Clock::TickMs() + 60000);
  }
}

bool WorkerThread::Start(WorkerHandler& handler) {
  if (started_ || queue_.Fd() < 0) return false;
  handler_ = &handler;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_attr_setstacksize(&attr, kStackBytes);
  const int rc = pthread_create(&thread_, &attr, &WorkerThread::Main, this);
  pthread_attr_destroy(&attr);
  if (rc != 0) return false;
  started_ = true;
  return true;
}

bool WorkerThread::Post(const WorkerMessage& message) {
  if (ended_.load()) return false;
  return queue_.Post(message);
}

bool WorkerThread::WaitEnded(int64_t deadlineTick) {
  if (!started_) return true;
  if (joined_) return true;
  {
    UniqueMutexLock lock(endMutex_);
    while (!ended_.load()) {
      const int64_t left = deadlineTick - Clock::TickMs();
      if (left <= 0) return false;
      endCv_.wait_for(lock.Native(), std::chrono::milliseconds(WorkerWaitSliceMs(left)));
    }
  }
  pthread_join(thread_, nullptr);
  joined_ = true;
  return true;
}

void WorkerThread::SetTimer(int64_t delayMs) { timerDue_ = Clock::TickMs() + (delayMs < 0 ? 0 : delayMs); }

void WorkerThread::ClearTimer() { timerDue_ = -1; }

void* WorkerThread::Main(void* self) {
  static_cast<WorkerThread*>(self)->Run();
  return nullptr;
}

void WorkerThread::Run() {
  threadId_.store(static_cast<int>(::syscall(SYS_gettid)));
  pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
  if (handler_->OnStart()) {
    while (Pass()) {
    }
  }
  handler_->OnExit();
  socket_ = nullptr;
  queue_.Close();
  {
    MutexLock lock(endMutex_);
    ended_.store(true);
  }
  endCv_.notify_all();
}

int WorkerThread::PollTimeoutMs() const {
  if (timerDue_ < 0) return -1;
  const int64_t left = timerDue_ - Clock::TickMs();
  if (left <= 0) return 0;
  return WorkerWaitSliceMs(left);
}

bool WorkerThread::Pass() {
  pollfd fds[2] = {{queue_.Fd(), POLLIN, 0}, {-1, 0, 0}};
  nfds_t count = 1;
  WorkerSocket* socket = socket_;
  if (socket != nullptr && socket->fd_ >= 0 && !socket->closeDelivered_) {
    short events = 0;
    if (socket->connecting_) {
      events = POLLOUT;
    } else if (socket->connected_) {
      // POLLRDHUP tells a peer's end apart from bytes to read.
      if (socket->readArmed_) events |= POLLIN | POLLRDHUP;
      if (socket->wantWrite_) events |= POLLOUT;
    }
    fds[1] = {socket->fd_, events, 0};
    count = 2;
  }
  int timeout = PollTimeoutMs();
  const int ready = ::poll(fds, count, timeout);
  if (ready < 0 && errno != EINTR) return true;
  if (ready > 0 && count == 2 && fds[1].revents != 0 && socket == socket_) HandleSocket(fds[1].revents);
  // The wake-up counter is read only when it woke the poll; a post after
  // that read sets it again for the next pass.
  if ((fds[0].revents & POLLIN) != 0) queue_.ClearWake();
  WorkerMessage message;
  while (queue_.Take(message)) {
    if (message.id == kWorkerQuit) return false;
    handler_->OnMessage(message);
  }
  if (timerDue_ >= 0 && Clock::TickMs() >= timerDue_) {
    timerDue_ = -1;
    handler_->OnMessage(WorkerMessage{kWorkerTimer, 0, 0});
  }
  return true;
}

void WorkerThread::HandleSocket(short revents) {
  WorkerSocket* socket = socket_;
  auto socketError = [socket] {
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(socket->fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    return error;
  };
  if (socket->connecting_) {
    socket->connecting_ = false;
    const int error = socketError();
    socket->connected_ = error == 0;
    handler_->OnMessage(WorkerMessage{kWorkerSocketConnect, 0, error});
    return;
  }
  if (!socket->connected_) return;
  if ((revents & POLLIN) != 0 && socket->readArmed_ && (revents & (POLLRDHUP | POLLHUP | POLLERR)) == 0) {
    // Bytes wait and the peer has not ended: no probe needed.
    socket->readArmed_ = false;  // until the handler reads
    handler_->OnMessage(WorkerMessage{kWorkerSocketRecv, 0, 0});
    return;
  }
  if ((revents & POLLIN) != 0 && socket->readArmed_) {
    // The peer has ended: a 1-byte probe tells bytes still to read from
    // the end itself, which comes as the close event.
    char probe;
    const ssize_t n = ::recv(socket->fd_, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) {
      socket->readArmed_ = false;  // until the handler reads
      handler_->OnMessage(WorkerMessage{kWorkerSocketRecv, 0, 0});
      return;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    socket->closeDelivered_ = true;
    handler_->OnMessage(WorkerMessage{kWorkerSocketClose, 0, n == 0 ? 0 : errno});
    return;
  }
  if ((revents & (POLLERR | POLLHUP)) != 0) {
    socket->closeDelivered_ = true;
    handler_->OnMessage(WorkerMessage{kWorkerSocketClose, 0, socketError()});
    return;
  }
  if ((revents & POLLOUT) != 0 && socket->wantWrite_) handler_->OnMessage(WorkerMessage{kWorkerSocketSend, 0, 0});
}

}  // namespace tuvo::platform
