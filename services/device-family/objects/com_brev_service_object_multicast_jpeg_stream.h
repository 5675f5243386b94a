#pragma once
// The live pictures of a camera channel that multicasts them
// ("stream.video.jpeg", like the device picture object, so clients cannot
// tell the two apart). While a session asks for pictures the object is a
// member of the channel's group, puts pictures together from the datagrams
// and hands each to all its sessions. Ten seconds without a datagram (plus
// the period of a slow rate) send a blank picture, write the outage event
// once, and join the group again. The device is never asked for anything.
//
// Threads: datagrams arrive on the transport's receive thread and only go
// into the receive queue; the worker thread drains, assembles and sends;
// commands and session changes come on server session threads.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/base/lock/base_mutex_lock.h"
#include "services/device-family/core/com_brev_service_object.h"
#include "services/device-family/objects/multicast_picture_assembler.h"

namespace tuvo {

// On the service object base: its records name no subject and carry its own
// lock tags, and sessions enter it by kind.
class ComBrevServiceObjectMulticastJpegStream final
    : public ComBrevServiceObjectOf<ComBrevServiceObjectMulticastJpegStream> {
 public:
  static constexpr const char* kClass = "ComBrevServiceObjectMulticastJpegStream";
  static constexpr const char* kInterface = "stream.video.jpeg";
  static constexpr int32_t kPeriodMs = 1000;
  static constexpr int32_t kTimeOutMs = 10000;
  // Worker calls: the period, a datagram came, join, leave.
  static constexpr int32_t kTick = 0, kDatagram = 10, kJoin = 4, kLeave = 5;
  static constexpr int32_t kDatagramArgument = 1;  // Recv's argument for a datagram

  explicit ComBrevServiceObjectMulticastJpegStream(int32_t nodeId = 0, ObjectEnv env = DefaultObjectEnv());
  ~ComBrevServiceObjectMulticastJpegStream() override;

  int32_t Recv(TuvoMessage& message, int32_t argument) override;
  bool ThreadCall(int32_t argument) override;

  // Read by tests.
  int32_t GetCurrentRate();
  bool IsJoined() const { return joined_; }

 protected:
  // Reads the channel entry: camera name, the unit and the group.
  bool OnStart() override;
  // The device sends it nothing to pass on.
  void OnMessage(TuvoMessage& /*message*/, int32_t /*argument*/) override TUVO_REQUIRES(lock_) {}
  // "position" is kept for the pictures; every name is taken.
  bool OnSetValue(const std::string& name, const UtilTypedValue& value) override TUVO_REQUIRES(lock_);
  void OnAddSession(int32_t number) override TUVO_REQUIRES(lock_);
  bool OnDeleteSession(int32_t number, bool wasThere) override TUVO_REQUIRES(lock_);
  void ReportLockTimeout(const char* operation, int32_t tag, int32_t session) override;

 private:
  int32_t TakeDatagram(TuvoMessage& message);
  int32_t HandleCommand(TuvoMessage& message);
  void ResetStreamLocked();
  void StartStreamLocked(int32_t rate);
  void StopStreamLocked();
  bool StartMulticast();
  void Drain();
  void AssembleAndSend();
  bool CheckTimeout();
  bool SenderAllowed(TuvoMessage& message);
  std::string NodeName() const;

  BaseLog lostLog_{0, 0, kMakeOwning};  // "MulticastLostPacket", its level set apart
  // The object lock (lock_) guards the members down to `wanted_`.
  std::string cameraName_;
  std::string group_;
  int32_t port_ = 0;
  std::string unitIp_;
  int32_t unitId_ = 0;     // of the channel entry
  int32_t channelId_ = 0;  // of the channel entry
  BaseMutexHolder ratesLock_;          // taken after lock_
  std::map<int32_t, int32_t> rates_ TUVO_GUARDED_BY(ratesLock_);  // tag 8
  int32_t currentRate_ = 0;
  int32_t timeOutMs_ = kTimeOutMs;
  int32_t recSession_ = -1;
  bool rec_ = false;
  std::string alarm_;
  std::string position_;
  bool threadStarted_ = false;
  bool wanted_ = false;

  BaseMutexHolder queueLock_;                 // the receive queue's lock (tags 7 and 25)
  std::deque<std::vector<uint8_t>> queue_ TUVO_GUARDED_BY(queueLock_);
  int32_t fullCount_ TUVO_GUARDED_BY(queueLock_) = 0;
  int32_t queueLimit_ = 80;                   // read at the start step; then only read
  int32_t dropOnFull_ = 1;
  bool checkSource_ = true;

  // The worker thread's own state.
  MulticastPictureAssembler assembler_{MulticastFamily::kRtp};
  int32_t idleTicks_ = 0;
  bool everReceived_ = false;
  bool outage_ = false;
  bool joined_ = false;
  // Ended by the destructor, the worker first (it joins and leaves through
  // the socket), but kept until the socket has ended too: a datagram that
  // still arrives restarts the worker.
  std::unique_ptr<ObjectTimer> worker_;
  std::unique_ptr<MulticastSocket> socket_;
};

}  // namespace tuvo
