/*
 * Creates the factories that hold the service objects, their manager and the common object, and
 * takes them down in a fixed order.
 */
#include "framework/service/tuvo_service_setup.h"

namespace tuvo {

TuvoServiceSetup::TuvoServiceSetup()
    : objects_(std::make_unique<UtilObjectFactory<TuvoServiceObject>>(kServiceObjectSlots)),
      managers_(std::make_unique<UtilObjectFactory<TuvoServiceObjectManager>>(1)),
      commons_(std::make_unique<UtilObjectFactory<TuvoServiceObjectCommon>>(1)),
      commonEntry_(std::make_unique<UtilFactoryEntry<TuvoServiceObjectCommonImp>>(0)) {}

TuvoServiceSetup::~TuvoServiceSetup() {
  // Reverse order of construction: the entry goes before the factory whose slot it fills.
  commonEntry_.reset();
  commons_.reset();
  managers_.reset();
  objects_.reset();
}

}  // namespace tuvo
