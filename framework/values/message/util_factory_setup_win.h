#pragma once
// The utility setup object: creates the factories of the values layer and
// registers their implementations. It is built after the core setup and
// ends before it: its "start destruct" record, registrars, factories, and
// its logger last.
#include <memory>

#include "framework/base/log/base_log.h"
#include "framework/base/object/util_factory.h"
#include "framework/values/tree/util_node.h"
#include "framework/values/tree/util_value_codec.h"
#include "framework/values/tree/util_values.h"
#include "framework/values/tree/util_values_flat.h"
#include "framework/values/tree/util_values_io.h"
#include "framework/values/tree/util_values_node.h"
#include "framework/values/tree/util_values_tree.h"
#include "framework/values/property/tuvo_client_session_property.h"

namespace tuvo {

class UtilFactorySetupWin {
 public:
  UtilFactorySetupWin();
  ~UtilFactorySetupWin();
  UtilFactorySetupWin(const UtilFactorySetupWin&) = delete;
  UtilFactorySetupWin& operator=(const UtilFactorySetupWin&) = delete;

 private:
  // Made before the factories, named "UtilFactorySetupWin" once they exist.
  BaseLog log_{0, 0, kMakeOwning};
  // Factories, in order of creation.
  std::unique_ptr<UtilObjectFactory<UtilNode>> nodes_;
  std::unique_ptr<UtilObjectFactory<UtilValues>> values_;
  std::unique_ptr<UtilObjectFactory<UtilValueCodec>> codecs_;
  std::unique_ptr<UtilObjectFactory<UtilValuesIO>> valuesIO_;
  std::unique_ptr<UtilObjectFactory<TuvoClientSessionProperty>> propertyClients_;

  // Registrars, in order of registration.
  std::unique_ptr<UtilFactoryEntry<UtilValuesNode>> nodeEntry_;
  std::unique_ptr<UtilFactoryEntry<UtilValuesTree>> treeEntry_;
  std::unique_ptr<UtilFactoryEntry<UtilValuesFlat>> flatEntry_;
  std::unique_ptr<UtilFactoryEntry<UtilValueCodecImp>> codecEntry_;
  std::unique_ptr<UtilFactoryEntry<UtilValuesIOXML>> valuesIOEntry_;
  std::unique_ptr<UtilFactoryEntry<TuvoClientSessionPropertyImp>> propertyClientEntry_;
};

}  // namespace tuvo
