#pragma once
// The session setup object: creates the factories of the session layer and
// registers their implementations. It is built after the utility setup and
// ends before it: its "start destruct" record, registrars, factories, and
// its logger last.
#include <memory>

#include "framework/base/log/base_log.h"
#include "framework/base/object/util_factory.h"
#include "framework/values/message/tuvo_message_imp.h"

namespace tuvo {

class TuvoFactorySetupWin {
 public:
  TuvoFactorySetupWin();
  ~TuvoFactorySetupWin();
  TuvoFactorySetupWin(const TuvoFactorySetupWin&) = delete;
  TuvoFactorySetupWin& operator=(const TuvoFactorySetupWin&) = delete;

 private:
  // Made before the factories, named "TuvoFactorySetupWin" once they exist.
  BaseLog log_{0, 0, kMakeOwning};
  std::unique_ptr<UtilObjectFactory<TuvoMessage>> messages_;
  std::unique_ptr<UtilFactoryEntry<TuvoMessageImp>> messageEntry_;
};

}  // namespace tuvo
