#pragma once
// The inner session of "control." interfaces (slot 3): START binds the
// connection to the service object of a node and interface, found through
// the service's object manager; from then on the object answers every
// request itself and pushes REPORT messages through this session's Send.
// The session answers only a failed START and swallows KEEP.
#include <cstdint>
#include <string>

#include "framework/session/tuvo_service_object.h"
#include "framework/session/server/tuvo_server_session_base.h"

namespace tuvo {

class TuvoServerSessionControl : public TuvoServerSessionBase {
 public:
  explicit TuvoServerSessionControl(int32_t argument = 0);
  ~TuvoServerSessionControl() override;

  TuvoServerSession* NewInstance(int32_t argument) override { return new TuvoServerSessionControl(argument); }
  TuvoServerSession* Clone() override { return new TuvoServerSessionControl(0); }

  bool init(int32_t argument);  // NOLINT(readability-identifier-naming)
  bool end();                   // NOLINT(readability-identifier-naming)
  bool Reinit(int32_t argument) override { return end() && init(argument); }

  // Releases the transport and leaves the attached object.
  bool Exit() override;
  int32_t Recv(TuvoMessage& message) override;
  int32_t Message(TuvoMessage& message) override;

 private:
  int32_t Start(TuvoMessage& message, UtilValues& values, BaseMutexLock& lock) TUVO_REQUIRES(lock_)
      TUVO_NO_THREAD_SAFETY_ANALYSIS(
          "drops and retakes the caller's scoped lock, which the analysis cannot tie to lock_");
  // Takes this session off the attached object; call without the lock, so
  // an object pushing to this session meanwhile cannot wait on it.
  void Leave(TuvoServiceObject& object);

  std::string currentNode_ TUVO_GUARDED_BY(lock_);
  TuvoServiceObject object_ TUVO_GUARDED_BY(lock_);
  int32_t index_ TUVO_GUARDED_BY(lock_) = -1;
};

}  // namespace tuvo
