/*
 * Ties the codec factory and its entry to one object's lifetime; member declaration order builds
 * the factory first.
 */
#include "framework/transport/ssp/ssp_factory_setup.h"

namespace tuvo {

SspFactorySetup::SspFactorySetup()
    : codecs_(std::make_unique<UtilObjectFactory<UtilSspCodec>>(1)),
      codecEntry_(std::make_unique<UtilFactoryEntry<UtilSspCodecImp>>(0)) {}

SspFactorySetup::~SspFactorySetup() {
  codecEntry_.reset();
  codecs_.reset();
}

}  // namespace tuvo
