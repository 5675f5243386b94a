/*
 * Creates the factories of the values layer and then registers their implementations with them.
 * The object offers nothing beyond construction and destruction, so its lifetime decides how long
 * the registrations last.
 */
#include "framework/values/message/util_factory_setup_win.h"

namespace tuvo {

UtilFactorySetupWin::UtilFactorySetupWin()
    : nodes_(std::make_unique<UtilObjectFactory<UtilNode>>(1)),
      values_(std::make_unique<UtilObjectFactory<UtilValues>>(2)),
      codecs_(std::make_unique<UtilObjectFactory<UtilValueCodec>>(1)),
      valuesIO_(std::make_unique<UtilObjectFactory<UtilValuesIO>>(1)),
      propertyClients_(std::make_unique<UtilObjectFactory<TuvoClientSessionProperty>>(1)) {
  // The entries take no factory as an argument, so only their place after the initializer list
  // ensures that the factories exist first.
  nodeEntry_ = std::make_unique<UtilFactoryEntry<UtilValuesNode>>(0);
  treeEntry_ = std::make_unique<UtilFactoryEntry<UtilValuesTree>>(kValuesTree);
  flatEntry_ = std::make_unique<UtilFactoryEntry<UtilValuesFlat>>(kValuesFlat);
  codecEntry_ = std::make_unique<UtilFactoryEntry<UtilValueCodecImp>>(0);
  valuesIOEntry_ = std::make_unique<UtilFactoryEntry<UtilValuesIOXML>>(0);
  propertyClientEntry_ = std::make_unique<UtilFactoryEntry<TuvoClientSessionPropertyImp>>(0);
  log_.SetName(BaseString("UtilFactorySetupWin"));
}

UtilFactorySetupWin::~UtilFactorySetupWin() {
  log_.Debug(0, BaseString(""), BaseString("start destruct"));
  // Entries go before factories, in the reverse of their creation, so no entry outlives the
  // factory it registers with.
  propertyClientEntry_.reset();
  valuesIOEntry_.reset();
  codecEntry_.reset();
  flatEntry_.reset();
  treeEntry_.reset();
  nodeEntry_.reset();
  propertyClients_.reset();
  valuesIO_.reset();
  codecs_.reset();
  values_.reset();
  nodes_.reset();
}

}  // namespace tuvo
