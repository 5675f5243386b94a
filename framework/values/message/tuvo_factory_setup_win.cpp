/*
 * Creates the TuvoMessage factory before the entry for TuvoMessageImp and releases them in the
 * reverse order, so the entry never outlives the factory.
 */
#include "framework/values/message/tuvo_factory_setup_win.h"

namespace tuvo {

TuvoFactorySetupWin::TuvoFactorySetupWin() : messages_(std::make_unique<UtilObjectFactory<TuvoMessage>>(1)) {
  messageEntry_ = std::make_unique<UtilFactoryEntry<TuvoMessageImp>>(0);
  log_.SetName(BaseString("TuvoFactorySetupWin"));
}

TuvoFactorySetupWin::~TuvoFactorySetupWin() {
  log_.Debug(0, BaseString(""), BaseString("start destruct"));
  messageEntry_.reset();
  messages_.reset();
}

}  // namespace tuvo
