#pragma once
// The audio receive session without a socket: bytes are handed to its
// reception as the device's reads, each no larger than the session itself
// would read, so the packet reader runs exactly as on a connection, on the
// calling thread. Used by the tests and the fuzz target.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "services/device-family/device/com_brev_client_session_g711_stream_win.h"

namespace tuvo::test {

class FedG711Session : public ComBrevClientSessionG711StreamWin {
 public:
  static constexpr int32_t kUnitId = 3;

  // `awaitHeader`: the reply's header comes first; else the session has
  // accepted it already and looks for the first packet.
  FedG711Session(DeviceServiceContext* context, std::shared_ptr<ComBrevUnitInfo> unit, bool awaitHeader)
      : ComBrevClientSessionG711StreamWin(context) {
    SetSessionInfo("127.0.0.1", 1, kUnitId, kG711OutChannel, 0, 0, "tuvo.com.kd-109", unit);
    InitInstance();
    state_ = awaitHeader ? kStateAwaitHeader : kStateAwaitFirstData;
  }
  ~FedG711Session() override { ExitInstance(); }
  FedG711Session(const FedG711Session&) = delete;
  FedG711Session& operator=(const FedG711Session&) = delete;

  // Hands `data` over in reads of at most `maxRead` bytes (and never more
  // than the packet being assembled still lacks).
  void Feed(const uint8_t* data, std::size_t size, std::size_t maxRead) {
    maxRead = std::max<std::size_t>(maxRead, 1);
    while (size > 0 && ring_) {
      const RecvSlot& slot = CurrentSlot();
      const int32_t missing = slot.nSize - slot.received;
      std::size_t want = static_cast<std::size_t>(missing > 0 ? std::min(missing, maxRecvSize_) : maxRecvSize_);
      want = std::min({want, maxRead, size});
      std::memcpy(recvBuffer_.data(), data, want);
      lastRead_ = static_cast<int32_t>(want);
      ProcessRecvData();
      data += want;
      size -= want;
    }
  }
  uint8_t State() const { return state_; }
  // Bytes held back for the next read.
  int32_t BackDataBytes() const { return backFlag_ == 1 && backData_ ? backData_->nSize : 0; }
};

}  // namespace tuvo::test
