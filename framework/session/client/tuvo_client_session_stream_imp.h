#pragma once
// The client stream session (slot 0 of the client-stream factory). See
// client_session_core.h for the machine it shares with the control session;
// here: START of a stream interface at a rate or with audio parameters (the
// start parameters are kept and sent with every START, also after a
// time-out or a reconnection), SET of parameters while started, KEEP or the
// process's load-control ratio while started, and the DATA deliveries. A
// connect that gets no connection and a START that is not answered reach
// the client as DATA carrying "/param/error".
#include <cstdint>
#include <string>

#include "framework/base/log/util_time_statistics.h"
#include "framework/base/thread/base_thread_event.h"
#include "framework/session/client/client_session_core.h"
#include "framework/session/client/tuvo_client_session_stream.h"

namespace tuvo {

class TuvoClientSessionStreamImp final : public ClientSessionTargets<TuvoClientSessionStream> {
 public:
  static const ClientSessionProfile& Profile();
  // The load-control ratio is sent again after this long unchanged.
  static constexpr uint32_t kRatioRefreshMs = 20000;

  explicit TuvoClientSessionStreamImp(int32_t argument = 0);
  ~TuvoClientSessionStreamImp() override;

  TuvoClientSessionStream* NewInstance(int32_t argument) override;
  // A session with the initial values whose init has not run.
  TuvoClientSessionStream* Clone() override { return new TuvoClientSessionStreamImp(); }

  int32_t Receive(TuvoMessage& message) override;
  bool Exit() override;

  bool StartVideoStream(const BaseString& interfaceName, int32_t rate, int32_t objectId) override;
  bool StartVideoStream(const BaseString& interfaceName, int32_t rate, int32_t objectId,
                        const UtilValues& parameters) override;
  bool StartAudioStream(const BaseString& interfaceName, int32_t objectId, bool receive, int32_t sampleRate) override;
  bool StartAudioStream(const BaseString& interfaceName, int32_t objectId, bool receive, int32_t sampleRate,
                        const UtilValues& parameters) override;
  bool StopStream() override;
  bool WaitStarted(int32_t ms) override;
  bool SetRecvHeaderEncode(bool on) override;
  bool SetParameters(const UtilValues& parameters) override;
  bool SetLoadControlParameter(bool on, int32_t first, int32_t second, int32_t third, int32_t fourth) override;

 protected:
  void TransportOf(int32_t type, int32_t& slot, int32_t& argument) const override;
  bool StartWanted() override TUVO_REQUIRES(lock_) { return startRequested_; }
  TuvoMessage BuildStart() override TUVO_REQUIRES(lock_);
  bool StateStart(int32_t reason) override;
  void EnterConnectStop() override TUVO_REQUIRES(lock_) { stopRequested_ = false; }
  void OnConnectTimeout() override { ReportError("SERVICE NOT FOUND"); }
  // Once per START: an ERROR.START answer may have reported it already.
  void OnStartTimeout() override;
  void OnStopTimeout() override TUVO_REQUIRES(lock_);
  int32_t OtherMessage(TuvoMessage& message) override;

 private:
  struct Stream {
    std::string interfaceName;
    int32_t rate = 0;
    int32_t objectId = -1;
    UtilValues parameters;  // start parameters
    bool receive = false;
    int32_t sampleRate = 0;
  };
  bool Start(const char* operation, int32_t tag, Stream stream, bool video);
  // DATA with "/param/blank" and "/param/error" to the client.
  void ReportError(const char* error);
  // KEEP, or SET with the load-control ratio (lock released).
  void SendRatioOrKeep(const std::string& interfaceName, bool realTime, bool loadControl);

  bool startRequested_ TUVO_GUARDED_BY(lock_) = false;
  bool stopRequested_ TUVO_GUARDED_BY(lock_) = false;
  Stream requestStream_ TUVO_GUARDED_BY(lock_);  // what the user last asked for
  Stream activeStream_ TUVO_GUARDED_BY(lock_);   // what the current START was made of
  bool parametersPending_ TUVO_GUARDED_BY(lock_) = false;
  UtilValues setParameters_ TUVO_GUARDED_BY(lock_);
  bool dataEnabled_ TUVO_GUARDED_BY(lock_) = false;
  int32_t lastRatio_ TUVO_GUARDED_BY(lock_) = 100;
  bool startReported_ TUVO_GUARDED_BY(lock_) = false;  // the current START's failure was reported
  uint32_t lastRatioTime_ TUVO_GUARDED_BY(lock_) = 0;  // tick ms of the last ratio SET
  bool realTime_ TUVO_GUARDED_BY(lock_) = false;
  bool loadControl_ TUVO_GUARDED_BY(lock_) = true;
  int32_t loadNumbers_[4] TUVO_GUARDED_BY(lock_) = {60, 50, 20, 1000};  // kept only

  BaseThreadEvent started_;  // set by the start's answer
  UtilTimeStatistics deliveryTime_{0, 0, kMakeOwning};  // the transport's receiving thread only
  bool registered_ = false;                            // with the load control; init and the destructor
};

}  // namespace tuvo
