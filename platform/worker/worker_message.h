#pragma once
// What a worker thread handles, one at a time: messages posted by other
// threads and the events of the worker's socket, in the order they arrive.
#include <cstdint>

namespace tuvo::platform {

// Message ids below kWorkerUserMessage belong to the worker itself.
enum WorkerMessageId : int32_t {
  kWorkerQuit = 1,           // ends the loop; wParam is the caller's exit code
  kWorkerSocketConnect = 2,  // lParam: 0, or the errno of the failed connect
  kWorkerSocketRecv = 3,     // bytes wait to be read
  kWorkerSocketClose = 4,    // the peer ended the connection; lParam: 0 or errno
  kWorkerSocketSend = 5,     // room to write (only while write events are asked for)
  kWorkerTimer = 6,          // the worker's one timer ran out
  kWorkerUserMessage = 100,
};

struct WorkerMessage {
  int32_t id = 0;
  int64_t wParam = 0;
  int64_t lParam = 0;
};

}  // namespace tuvo::platform
