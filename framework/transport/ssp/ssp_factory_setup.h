#pragma once
// Creates the SSP-codec factory (one slot) and registers the codec's
// prototype at slot 0. Built after the utility setup, like the session
// setup, and ended before it: registrar first, then the factory.
#include <memory>

#include "framework/base/object/util_factory.h"
#include "framework/transport/ssp/util_ssp_codec.h"

namespace tuvo {

class SspFactorySetup {
 public:
  SspFactorySetup();
  ~SspFactorySetup();
  SspFactorySetup(const SspFactorySetup&) = delete;
  SspFactorySetup& operator=(const SspFactorySetup&) = delete;

 private:
  std::unique_ptr<UtilObjectFactory<UtilSspCodec>> codecs_;
  std::unique_ptr<UtilFactoryEntry<UtilSspCodecImp>> codecEntry_;
};

}  // namespace tuvo
