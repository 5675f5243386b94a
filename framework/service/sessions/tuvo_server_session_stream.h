#pragma once
// The inner session of "stream." interfaces (slot 4): START binds the
// connection to a service object by node and interface or by object id and
// starts the stream; the object pushes DATA through this session's Send,
// which thins pictures to the client's rate (scaled by a ratio), takes part
// in the process's frame-rate budget and drops pictures while sending
// fails. STOP answers with a message of type 11, so that the transport
// drops the pictures still queued before the answer goes out.
#include <cstdint>
#include <string>

#include "framework/session/tuvo_service_object.h"
#include "framework/service/sessions/stream_rate_control.h"
#include "framework/session/server/tuvo_server_session_base.h"

namespace tuvo {

class TuvoServerSessionStream : public TuvoServerSessionBase {
 public:
  explicit TuvoServerSessionStream(int32_t argument = 0);
  ~TuvoServerSessionStream() override;

  TuvoServerSession* NewInstance(int32_t argument) override { return new TuvoServerSessionStream(argument); }
  TuvoServerSession* Clone() override { return new TuvoServerSessionStream(0); }

  bool init(int32_t argument);  // NOLINT(readability-identifier-naming)
  bool end();                   // NOLINT(readability-identifier-naming)
  bool Reinit(int32_t argument) override { return end() && init(argument); }

  bool Exit() override;
  int32_t Recv(TuvoMessage& message) override;
  int32_t Message(TuvoMessage& message) override;
  // A push of the attached object: sent, thinned or dropped. A picture
  // thinned by the pacing answers true as well (nothing failed).
  bool Send(TuvoMessage& message) override;
  // Whether the last picture pushed was left out by the pacing (thinned or
  // dropped after a failed send): a pusher that must know what the client
  // got (playback steps on from the last picture shown) asks after Send.
  bool LastPictureLeftOut();
  // 0: the idle end of the stream (timeout); 1: whether it is started.
  bool ThreadCall(int32_t kind) override;
  bool timeout();  // NOLINT(readability-identifier-naming)

 private:
  int32_t Start(TuvoMessage& message, UtilValues& values, BaseMutexLock& lock) TUVO_REQUIRES(lock_)
      TUVO_NO_THREAD_SAFETY_ANALYSIS(
          "drops and retakes the caller's scoped lock, which the analysis cannot tie to lock_");
  // Binds `found` in place of the attached object; false when it refuses
  // this session both ways. Called with the lock held; drops it meanwhile.
  bool Attach(TuvoServiceObject& found, const std::string& interfaceName, BaseMutexLock& lock)
      TUVO_REQUIRES(lock_) TUVO_NO_THREAD_SAFETY_ANALYSIS(
          "drops and retakes the caller's scoped lock, which the analysis cannot tie to lock_");
  // The granted rate for "/param/rate" (updated in the request when the
  // load control grants another), and a fresh pacing.
  void ApplyRate(UtilValues& values, const char* record) TUVO_REQUIRES(lock_);
  int32_t sendStartToService();  // NOLINT(readability-identifier-naming)
  int32_t sendStopToService();   // NOLINT(readability-identifier-naming)
  int32_t TellService(const char* command);
  void Leave(TuvoServiceObject& object);

  bool started_ TUVO_GUARDED_BY(lock_) = false;
  bool realTime_ TUVO_GUARDED_BY(lock_) = true;
  StreamRateControl pacing_ TUVO_GUARDED_BY(lock_);
  bool lastPictureLeftOut_ TUVO_GUARDED_BY(lock_) = false;
  // The process's load control has been asked for once (that starts it for
  // good): asking for every picture took one lock of the whole process per
  // picture, which the sessions of every camera then waited for in turn.
  bool loadControlAsked_ TUVO_GUARDED_BY(lock_) = false;
  std::string currentNode_ TUVO_GUARDED_BY(lock_);
  int32_t currentId_ TUVO_GUARDED_BY(lock_) = -1;
  TuvoServiceObject object_ TUVO_GUARDED_BY(lock_);
};

}  // namespace tuvo
