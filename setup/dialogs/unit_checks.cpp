/*
 * Tests the device's own entries in two stages: CheckUnitFields looks at d alone, and
 * CheckUnitUnique asks the database. Both stop at the first failure, so the order of the tests
 * decides which message appears.
 */
#include "setup/dialogs/unit_checks.h"

#include "setup/dialogs/control_set.h"

namespace tuvo::setup {

std::string CheckUnitFields(const DeviceSettings& d, const DeviceSettings& start) {
  if (d.ipAddress.empty()) return "RES_ERR_IP";
  // A result of 0 means the address is accepted.
  if (CMaralSDB::CheckIpAddress(d.ipAddress) != 0) return "RES_ERR_IP_STRUCTURE";
  if (LongerThan(d.userName, 8)) return "RES_ERR_USERNAME_LEN";
  if (HasDoubleQuote(d.userName)) return "RES_ERR_PROHIBIT_CHAR";
  const bool passwordTyped = d.mode == 0 || d.password != start.password;
  if (passwordTyped && LongerThan(d.password, 8)) return "RES_ERR_PASS_LEN";
  if (passwordTyped && HasDoubleQuote(d.password)) return "RES_ERR_PROHIBIT_CHAR";
  if (d.unitName.empty()) return "RES_ERR_UNITNAME";
  if (LongerThan(d.unitName, 32)) return "RES_ERR_UNITNAME_LEN";
  if (HasDoubleQuote(d.unitName)) return "RES_ERR_PROHIBIT_CHAR";
  return {};
}

std::string CheckUnitUnique(CMaralSDB& db, const DeviceSettings& d, const DeviceSettings& start) {
  const bool fresh = d.mode == 0;
  // An unchanged address is not looked up, because the count would include this device's own
  // entry.
  if ((fresh || d.ipAddress != start.ipAddress) && db.CountUnitsByIp(d.ipAddress) != 0) return "RES_ERR_IP_EXIST";
  if ((fresh || d.unitName != start.unitName) && db.CountUnitsByName(d.unitName) != 0) return "RES_ERR_UNIT_EXIST";
  return {};
}

}  // namespace tuvo::setup
