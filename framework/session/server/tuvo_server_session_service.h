#pragma once
// The inner session of the interface "service" (slot 1): KEEP keeps a quiet
// connection alive and gets no reply; LOGOUT is answered with "OK.LOGOUT"
// as the last message of the connection (type 5).
#include <cstdint>

#include "framework/session/server/tuvo_server_session_base.h"

namespace tuvo {

class TuvoServerSessionService : public TuvoServerSessionBase {
 public:
  static constexpr int32_t kMaxLogoutWaitMs = 4000;

  explicit TuvoServerSessionService(int32_t argument = 0);
  ~TuvoServerSessionService() override;

  TuvoServerSession* NewInstance(int32_t argument) override { return new TuvoServerSessionService(argument); }
  TuvoServerSession* Clone() override { return new TuvoServerSessionService(0); }

  bool init(int32_t argument);  // NOLINT(readability-identifier-naming)
  bool end();                   // NOLINT(readability-identifier-naming)
  bool Reinit(int32_t argument) override { return end() && init(argument); }

  int32_t Recv(TuvoMessage& message) override;
  int32_t Message(TuvoMessage& message) override;

 private:
  // Setting "TuvoServerSessionService.logoutWaitTime", 0 … 4000 ms; written
  // by init only.
  int32_t logoutWaitMs_ = 0;
};

}  // namespace tuvo
