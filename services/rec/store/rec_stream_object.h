#pragma once
// What the collection buffer and the writer ask of a recorder: its periodic
// step (ThreadCall with argument 0, in which it inserts its frames) and two
// values, "targetNodeName" (the node its frames are stored under) and
// "recordFixedDate" (17-digit local standard time up to which it has handed
// over everything).
#include <memory>
#include <string>

#include "framework/base/object/util_object.h"

namespace tuvo::rec {

class RecStreamObject : public UtilObject {
 public:
  // false when the value is unknown or cannot be read now.
  virtual bool GetValue(const std::string& name, std::string& value) = 0;
};

using RecStreamObjectPtr = std::shared_ptr<RecStreamObject>;

// The recorder's "targetNodeName", empty when it cannot tell.
inline std::string TargetNodeName(RecStreamObject& recorder) {
  std::string name;
  if (!recorder.GetValue("targetNodeName", name)) name.clear();
  return name;
}

}  // namespace tuvo::rec
