#pragma once
// The base of every device session: one worker thread that owns at most one
// TCP connection to a device at a time and reacts only to the messages in
// its queue (its socket's events and the dispatcher's requests). It keeps
// the connection state, assembles response bodies of known size in a ring
// of ten slots with carry-over ("back data") between reads, checks the HTTP
// response header, builds the Host and Basic authorization texts, and sends
// error reports and blank pictures to the service objects.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/base/log/base_log.h"
#include "framework/base/memory/base_memory_block.h"
#include "platform/worker/worker_socket.h"
#include "platform/worker/worker_thread.h"
#include "services/device-family/device/device_messages.h"
#include "services/device-family/device/device_service_context.h"

namespace tuvo {

class ComBrevUnitInfo;

// Connection states.
enum SessionState : uint8_t {
  kStateIdle = 0,
  kStateConnecting = 1,
  kStateConnected = 2,
  kStateAwaitHeader = 3,
  kStateAwaitFirstData = 4,
  kStateBody = 5,
};

class ComBrevClientSessionWin : public platform::WorkerHandler {
 public:
  static constexpr int kRingSlots = 10;
  static constexpr int kReceiveBufferBytes = 10000;
  static constexpr int kPacketBytes = 1400;

  // A body being assembled (ring slot) or the carry-over between reads.
  struct RecvSlot {
    int32_t nSize = 0;             // expected body size (back data: bytes held); 0 = empty
    std::vector<uint8_t> buffer;   // the body's bytes (back data: fixed capacity)
    BaseMemoryBlock block;         // or a kind's own block holding them (then `buffer` stays empty)
    int32_t packetCount = 0;
    std::string timeText;
    int32_t firstUse = 0;
    int32_t received = 0;
  };

  ComBrevClientSessionWin(DeviceServiceContext* context, const char* threadName);
  ~ComBrevClientSessionWin() override;
  ComBrevClientSessionWin(const ComBrevClientSessionWin&) = delete;
  ComBrevClientSessionWin& operator=(const ComBrevClientSessionWin&) = delete;

  // --- dispatcher side ---------------------------------------------------------
  // Binds the session before its thread runs; false when a value is refused.
  bool SetSessionInfo(std::shared_ptr<ComBrevUnitInfo> unit, const std::string& ip, int32_t port, int32_t unitId, int32_t channel,
                      const std::string& serviceName);
  bool Start() { return worker_.Start(*this); }
  bool Post(int32_t id, int64_t wParam, int64_t lParam) { return worker_.Post(id, wParam, lParam); }
  bool PostQuit() { return worker_.PostQuit(kSessionQuitCode); }
  bool WaitEnded(int64_t deadlineTick) { return worker_.WaitEnded(deadlineTick); }
  bool HasEnded() const { return worker_.HasEnded(); }
  int32_t GetChannel() const { return channel_; }
  int32_t GetUnitId() const { return unitId_; }
  const std::string& GetServiceName() const { return serviceName_; }
  int32_t GetMaxRecvSize() const { return maxRecvSize_; }

  // --- session thread ------------------------------------------------------------
  uint8_t GetState() const { return state_; }
  bool Connect();
  void ClearRecvBuffer(RecvSlot& slot);
  // Where a ring slot's body bytes are (its block or its buffer); null
  // before the body has room.
  static uint8_t* SlotBytes(RecvSlot& slot);
  static void NextRecvIndex(uint16_t& index) { index = static_cast<uint16_t>(index + 1 > 9 ? 0 : index + 1); }
  int32_t AppendRecvData(const uint8_t* data, int32_t length);
  int32_t CheckHttpHeader(const uint8_t* data, int32_t length);
  void GetFirstData(const uint8_t* data, int32_t length);
  // Length of an HTTP response header ("HTTP" to the end of "\r\n\r\n"):
  // 0 without "HTTP", -1 while incomplete.
  static int32_t getHttpHeaderSize(const uint8_t* data, int32_t length);  // NOLINT
  void GetAuthorization(std::string& host, std::string& authorization) const;
  void NotifyError(const std::string& status, const std::string& cameraName, int32_t channel);
  void ReportError(const std::string& errorName);
  void SendBlankFrame(const std::string& errorText, const std::string& cameraName);
  // service name + "[0]/unit[%d]/ch[%d]" / + "[0]/unit[%d]".
  std::string ChannelNode() const;
  std::string UnitNode() const;
  const std::string& GetLastErrorName() const { return lastErrorName_; }
  RecvSlot& CurrentSlot() { return (*ring_)[recvIndex_]; }
  const RecvSlot& BackData() const { return *backData_; }
  int32_t GetBackFlag() const { return backFlag_; }

 protected:
  // Slots of the kinds.
  virtual void Disconnect();
  // Whether a connect may start now (a build with a connect back-off says
  // no while it waits); the address checks come first.
  virtual bool MayConnect() { return true; }
  // A connect was started (after MayConnect agreed).
  virtual void OnConnectStarted() {}
  // The connection ends; `state` is the state it ended in (kStateConnecting:
  // the attempt failed).
  virtual void OnConnectionEnded(uint8_t /*state*/) {}
  virtual int SendRequest() { return -1; }
  virtual void GetTimeStamp(const uint8_t* /*bodyStart*/, std::string& /*timeText*/) {}
  virtual int32_t GetSize(const uint8_t* /*bodyStart*/) { return 0; }
  virtual int32_t GetStartCodePos(const uint8_t* /*data*/, int32_t /*length*/) { return -1; }
  virtual void OnRecvComplete() {}
  // Makes room for a body of slot.nSize bytes; the base sizes the buffer.
  virtual void AllocateBody(RecvSlot& slot) { slot.buffer.resize(static_cast<std::size_t>(slot.nSize)); }
  // What one read takes while no body is being assembled (a kind that reads
  // a body straight into its block keeps this to about a head's size, so
  // that the body is not copied out of the receive buffer).
  virtual int32_t ReadBytesOutsideBody() const { return maxRecvSize_; }
  virtual void OnClientSocketConnect(int64_t wParam, int64_t error);
  virtual void OnClientSocketRecv(int64_t wParam, int64_t lParam);
  virtual void OnClientSocketClose(int64_t wParam, int64_t error);
  virtual void ProcessRecvData();
  // Room to write again (kinds that stream to the device ask for it).
  virtual void OnClientSocketWriteReady() {}
  virtual void OnTimer() {}
  // The kind's own messages (its message map beyond the socket events).
  virtual void OnSessionMessage(const platform::WorkerMessage& /*message*/) {}
  virtual bool InitInstance();
  virtual void ExitInstance();

  // The service object of `node` and `interface`, or none.
  std::shared_ptr<DeviceMessageReceiver> FindObject(const std::string& node, const char* interface) const;
  // Bytes of the last read (after ProcessRecvData's bounds).
  const uint8_t* ReadBytes() const { return recvBuffer_.data(); }
  int32_t ReadCount() const;
  // Bytes one read can take into the receive buffer.
  int32_t ReadCapacity() const;
  void SetBackFlag(int32_t flag) { backFlag_ = flag; }
  // Keeps `data` as back data (flag 1); false when it does not fit.
  bool KeepBackData(const uint8_t* data, int32_t length);
  void EmptyBackData() {
    backFlag_ = 0;
    backData_->nSize = 0;
  }

  // Worker-thread state of the kinds.
  platform::WorkerThread worker_;
  std::unique_ptr<platform::WorkerSocket> socket_;  // exists from Connect to Disconnect
  // Set before the thread runs; shared, so that a thread that outlives the
  // dispatcher's teardown deadline never points into a freed record.
  std::shared_ptr<ComBrevUnitInfo> unit_;
  DeviceServiceContext* context_;
  std::string serviceName_;
  int32_t unitId_ = -1;
  int32_t channel_ = -1;
  std::string cameraName_;
  uint8_t state_ = kStateIdle;
  int32_t maxRecvSize_ = 0;
  // SO_RCVBUF of a new connection; 0 leaves the buffer to the kernel, which
  // then grows it with the stream (a fixed size switches that off).
  int32_t receiveBufferBytes_ = 65534;
  std::unique_ptr<std::array<RecvSlot, kRingSlots>> ring_;
  uint16_t recvIndex_ = 0;
  uint16_t publishIndex_ = 0;
  std::string ip_ = "0.0.0.0";
  int32_t port_ = 0;
  std::vector<uint8_t>
      recvBuffer_;  // the larger of kReceiveBufferBytes and maxRecvSize_, + a terminating zero
  int32_t lastRead_ = 0;
  int32_t backFlag_ = 0;
  std::unique_ptr<RecvSlot> backData_;
  int32_t backDataLimit_ = 0;  // bytes the back data may hold
  std::vector<uint8_t> joinBuffer_;  // the back data and a read, joined (ProcessRecvData only)
  BaseLog log_{0, 0, kMakeOwning};
  uint8_t notEncodedReported_ = 0;
  DeviceErrorTexts texts_;
  std::string lastErrorName_;
  std::string lastErrorText_;

 private:
  bool OnStart() override { return InitInstance(); }
  void OnMessage(const platform::WorkerMessage& message) override;
  void OnExit() override { ExitInstance(); }
};

}  // namespace tuvo
