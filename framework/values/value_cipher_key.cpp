/*
 * Asks a newly made system information object for the name, and uses a fixed name when that object
 * has no implementation.
 */
#include "framework/values/value_cipher_key.h"

#include "framework/base/util_system_info.h"

namespace tuvo {

std::string ValueCipherKey() {
  UtilSystemInfo info(0);
  if (info.HasImplementation()) return info.GetSystemName();
  return kServiceSystemName;
}

}  // namespace tuvo
