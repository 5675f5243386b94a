/*
 * Holds the message factory and the entry registered in it, and ends the entry before the factory.
 */
#include "framework/session/tuvo_factory_setup_win.h"

namespace tuvo {

TuvoFactorySetupWin::TuvoFactorySetupWin() : messages_(std::make_unique<UtilObjectFactory<TuvoMessage>>(1)) {
  messageEntry_ = std::make_unique<UtilFactoryEntry<TuvoMessageImp>>(0);
}

TuvoFactorySetupWin::~TuvoFactorySetupWin() {
  messageEntry_.reset();
  messages_.reset();
}

}  // namespace tuvo
