#pragma once
// The inner session of the interface "property" (slot 2): remote access to
// the service's configuration tree or its active copy, as the common
// service object holds them. Every command answers in the request itself:
// "/interface" "property", the command's results, "/command" "OK." or
// "ERROR." followed by the command word.
//
// Secrets stay on the server: values of nodes named "password" (any letter
// case) go out empty, and CHECK compares a candidate password with the
// stored one here, answering only whether it matches. A session started
// read-only refuses SET, ADD, DELETE, CHANGE and SAVE.
//
// Changes and password checks need a session whose START carried the
// system password ("/param/loginPassword"), or, when no system password is
// configured, a client on this machine; FIND never compares a password for
// a client elsewhere (property_access.h).
#include <cstdint>
#include <optional>
#include <string>

#include "framework/session/server/tuvo_server_session_base.h"
#include "framework/values/tree/util_values.h"

namespace tuvo {

class TuvoServerSessionProperty : public TuvoServerSessionBase {
 public:
  // The XML of GETALL and GETTREE must fit into this many bytes.
  static constexpr int32_t kMaxTreeBytes = 1048576;

  explicit TuvoServerSessionProperty(int32_t argument = 0);
  ~TuvoServerSessionProperty() override;

  TuvoServerSession* NewInstance(int32_t argument) override { return new TuvoServerSessionProperty(argument); }
  TuvoServerSession* Clone() override { return new TuvoServerSessionProperty(0); }

  bool init(int32_t argument);  // NOLINT(readability-identifier-naming)
  bool end();                   // NOLINT(readability-identifier-naming)
  bool Reinit(int32_t argument) override { return end() && init(argument); }

  int32_t Recv(TuvoMessage& message) override;
  int32_t Message(TuvoMessage& message) override;

 private:
  // The command handlers: `request` holds the request's values, `answer`
  // the new set that replaces them. True for "OK.", false for "ERROR.".
  bool startCommand(const UtilValues& request);                        // NOLINT(readability-identifier-naming)
  bool getCommand(const UtilValues& request, UtilValues& answer);      // NOLINT(readability-identifier-naming)
  bool setCommand(const UtilValues& request);                          // NOLINT(readability-identifier-naming)
  bool findCommand(const UtilValues& request, UtilValues& answer);     // NOLINT(readability-identifier-naming)
  bool addCommand(const UtilValues& request);                          // NOLINT(readability-identifier-naming)
  bool deleteCommand(const UtilValues& request);                       // NOLINT(readability-identifier-naming)
  bool changeCommand(const UtilValues& request);                       // NOLINT(readability-identifier-naming)
  bool saveCommand();                                                  // NOLINT(readability-identifier-naming)
  bool checkCommand(const UtilValues& request);                        // NOLINT(readability-identifier-naming)
  bool getAllCommand(TuvoMessage& message, UtilValues& answer);        // NOLINT(readability-identifier-naming)
  bool getTreeCommand(const UtilValues& request, TuvoMessage& message,  // NOLINT(readability-identifier-naming)
                      UtilValues& answer);

  // The tree the commands work on: the active copy or the configuration.
  UtilValues& Selected() { return active_ ? activeProperty_ : property_; }
  // The tree of the name START chose, from the common service object.
  UtilValues NamedTree();
  // The tree as XML (password values blanked) in the message's payload.
  bool SendTree(UtilValues& tree, TuvoMessage& message, UtilValues& answer);
  // The connected peer's address; empty without a transport.
  std::string Peer();
  // Whether this session may change the configuration or test a secret.
  bool Authorised();
  bool MayWrite() { return !readOnly_ && Authorised(); }
  const char* ServiceName() const { return serviceName_ ? serviceName_->c_str() : nullptr; }

  // Used by the connection's receive thread only (requests of one
  // connection are served one after the other).
  UtilValues property_;
  UtilValues activeProperty_;
  bool active_ = false;
  bool readOnly_ = false;
  bool loggedIn_ = false;  // START carried the verified system password
  std::optional<std::string> serviceName_;  // none: the service's own name
};

}  // namespace tuvo
