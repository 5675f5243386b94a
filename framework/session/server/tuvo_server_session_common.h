#pragma once
// The per-connection server session (slot 0 of the server-session factory).
// It owns one inner session per kind of interface, passes each request to
// the one that serves its "/interface", records the connection's last
// activity and answers the manager's idle check.
#include <atomic>
#include <cstdint>
#include <string>

#include "framework/session/server/tuvo_server_session_base.h"

namespace tuvo {

class TuvoServerSessionCommon : public TuvoServerSessionBase {
 public:
  // Idle time after which the connection is closed; the setting
  // "TuvoServerSessionCommon.idleTimeout" shortens it for tests.
  static constexpr int32_t kIdleTimeoutMs = 60000;

  // The prototype: made once per program, with the creation argument that
  // every session it makes takes (0 turns the node normalisation on).
  explicit TuvoServerSessionCommon(int32_t argument = 0);
  ~TuvoServerSessionCommon() override;

  TuvoServerSession* NewInstance(int32_t argument) override;
  TuvoServerSession* Clone() override;

  bool init(int32_t argument);  // NOLINT(readability-identifier-naming)
  bool end();                   // NOLINT(readability-identifier-naming)
  bool Reinit(int32_t argument) override { return end() && init(argument); }

  bool Exit() override;
  bool SetSocket(int32_t number, TuvoTransportSocket& socket) override;
  int32_t Recv(TuvoMessage& message) override;
  // The idle check (type 12): -1 after asking the connection to close.
  int32_t Message(TuvoMessage& message) override;
  bool Send(TuvoMessage& message) override;

  // "tuvo.rec[2]/[0]/unit[1]" -> "tuvo.rec[0]/[0]/unit[1]": the instance
  // index of the leading service name (and of a service name right after
  // it) becomes [0]. A node that starts with "[" stays as it is.
  static std::string NormaliseNode(const std::string& node);

 private:
  // Makes the four inner sessions (not for the prototype).
  void MakeInnerSessions();
  // The inner sessions in the order events reach them.
  TuvoServerSession* Inner(int32_t index);
  // The connection's peer address; empty without a transport.
  std::string Peer();
  // Control and stream STARTs (cameras moved, outputs switched, recordings
  // and exports started) are taken only from the installation's own
  // networks: loopback and the setting "installationNetworks". false for a
  // START from elsewhere, after a WARN record (once per burst of the peer).
  bool MayStart(UtilValues& values);

  int32_t argument_ = 0;
  int32_t idleTimeoutMs_ = kIdleTimeoutMs;
  std::atomic<int32_t> lastActivity_{0};  // framework tick time; any thread
  // Made with the session, released at its end; the handles themselves are
  // only changed by the constructor and the destructor.
  TuvoServerSession service_;
  TuvoServerSession property_;
  TuvoServerSession stream_;
  TuvoServerSession control_;
};

}  // namespace tuvo
