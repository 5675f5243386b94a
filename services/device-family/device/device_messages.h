#pragma once
// The messages a device session thread handles: the events of its socket
// (delivered by its worker) and the requests the dispatcher posts. Each
// keeps the name it is known by in the log and the documentation.
#include <cstdint>

#include "platform/worker/worker_message.h"

namespace tuvo {

enum DeviceMessageId : int32_t {
  kWmNbrevConnect = platform::kWorkerSocketConnect,      // "WM_NBREV_CONNECT", lParam error
  kWmNbrevRecv = platform::kWorkerSocketRecv,            // "WM_NBREV_RECV"
  kWmNbrevClose = platform::kWorkerSocketClose,          // "WM_NBREV_CLOSE", lParam error
  kWmNbrevWriteReady = platform::kWorkerSocketSend,      // room to write (audio senders)
  kWmNbrevTimer = platform::kWorkerTimer,                // the session's timer
  kWmNbrevResetStream = platform::kWorkerUserMessage,    // "WM_NBREV_RESETSTREAM"
  kWmNbrevReserveG711In,                                 // "WM_NBREV_RESERVEG711IN"
  kWmNbrevReserveSerial,                                 // "WM_NBREV_RESERVESERIAL"
  kWmNbrevReleaseSerial,                                 // "WM_NBREV_RELEASESERIAL"
  kWmNbrevSendHttp,                                      // "WM_NBREV_SENDHTTP"
  kWmNbrevConnectG711In,                                 // "WM_NBREV_CONNECTG711IN"
  kWmNbrevDisconnectG711In,                              // "WM_NBREV_DISCONNECTG711IN"
  kWmNbrevSendG711In,                                    // "WM_NBREV_SENDG711IN"
  kWmNbrevConnectSerial,                                 // "WM_NBREV_CONNECTSERIAL"
  kWmNbrevDisconnectSerial,                              // "WM_NBREV_DISCONNECTSERIAL"
  kWmNbrevSendSerial,                                    // "WM_NBREV_SENDSERIAL"
  kWmNbrevSendJpegCtrl,                                  // "WM_NBREV_SENDJPEGCTRL", reserved
};

// wParam of the quit message the dispatcher ends a session with.
constexpr int64_t kSessionQuitCode = 999;

}  // namespace tuvo
