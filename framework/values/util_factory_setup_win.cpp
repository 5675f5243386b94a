/*
 * Builds the two object factories, for nodes and for values, before the three entries that name
 * their implementations, and takes everything down in the reverse order.
 */
#include "framework/values/util_factory_setup_win.h"

namespace tuvo {

UtilFactorySetupWin::UtilFactorySetupWin()
    : nodes_(std::make_unique<UtilObjectFactory<UtilNode>>(1)),
      values_(std::make_unique<UtilObjectFactory<UtilValues>>(2)) {
  nodeEntry_ = std::make_unique<UtilFactoryEntry<UtilValuesNode>>(0);
  treeEntry_ = std::make_unique<UtilFactoryEntry<UtilValuesTree>>(kValuesTree);
  flatEntry_ = std::make_unique<UtilFactoryEntry<UtilValuesFlat>>(kValuesFlat);
}

// The explicit resets fix this order whatever the order in which the header declares the members.
UtilFactorySetupWin::~UtilFactorySetupWin() {
  flatEntry_.reset();
  treeEntry_.reset();
  nodeEntry_.reset();
  values_.reset();
  nodes_.reset();
}

}  // namespace tuvo
