/*
 * Takes the cipher key from the system information, or from a fixed fallback name.
 */
#include "framework/values/cipher/value_cipher_key.h"

#include "framework/base/system/util_system_info.h"

namespace tuvo {

std::string ValueCipherKey() {
  UtilSystemInfo info(0);
  if (info.HasImplementation()) return info.GetSystemName();
  return kServiceSystemName;
}

}  // namespace tuvo
