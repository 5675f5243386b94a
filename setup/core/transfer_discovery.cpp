// The recorder's identity within its group and the network segments that
// discovery searches, with the check that this installation is the model
// the setup program serves.
#include "framework/base/object/program_identity.h"
#include "framework/service/sessions/property_access.h"
#include "framework/values/cipher/password_hash.h"
#include "platform/registry/registry.h"
#include "setup/core/property_transfer.h"
#include "setup/core/text_table.h"

namespace tuvo::setup {

// The installation has one system password: the salted hash in the
// `systemPassword` setting, which the services check at login. The
// discovery settings carry the same hash for the other units of the group.
std::string CPropertyTransfer::StoredSystemPassword() {
  const std::string stored = SystemPasswordHash();
  return stored.empty() ? Text("/users/_user[1]/password") : stored;
}

bool CPropertyTransfer::StoreSystemPassword(const std::string& value) {
  // A hash that came in goes back as it is; a password typed anew is hashed
  // here, so no clear text reaches a file.
  const std::string hash = value.empty() || IsPasswordHash(value) ? value : HashPassword(value);
  if (!value.empty() && hash.empty()) return false;
  if (hash == SystemPasswordHash()) return true;
  return platform::SetString(InstallationSettingsKey(), kSystemPasswordSetting, hash).ok();
}

int CPropertyTransfer::InputDiscovery() {
  if (!Open(kDiscovery)) return 1;
  if (Text("/unit/modelName") != kModelName) {
    ui_.Message(Res("RES_ERR_MODELNAME"));
    Close();
    return 2;
  }
  const int group = Long("/unit/groupNum");
  db_.Query("UPDATE SYSTEM_TB SET maralNo=?, maralName=?, systemPass=? WHERE no=0",
            {group, Text("/unit/name"), Secret(StoredSystemPassword())}, 0);
  const int n = Children("/segmentList");
  for (int i = 0; i < n; ++i) {
    const std::string element = Element("/segmentList", "segment", i);
    db_.Query("INSERT INTO SUBNET_TB VALUES (NULL, ?, ?)", {Text(element + "/ip"), Text(element + "/mask")}, 0);
  }
  Close();
  return 0;
}

int CPropertyTransfer::OutputDiscovery() {
  if (!Open(kDiscovery)) return 1;
  db_.Query("SELECT * FROM SYSTEM_TB", 0);
  SetNumber("/unit/groupNum", db_.GetInt(0, "maralNo", 0));
  SetText("/unit/name", db_.GetValue(0, "maralName", 0));
  const std::string password = db_.GetValue(0, "systemPass", 0);
  if (!StoreSystemPassword(password)) {
    Close();
    return 1;
  }
  SetText("/users/_user[1]/password", SystemPasswordHash());
  SetNumber("/unit/cameraLimitMaral", 16);
  SetNumber("/unit/cameraLimitSorn", 64);
  EmptyList("/segmentList");
  db_.Query("SELECT * FROM SUBNET_TB", 0);
  for (int i = 0; i < db_.GetRowCount(0); ++i) {
    const std::string element = Append("/segmentList", "segment", i);
    SetText(element + "/ip", db_.GetValue(i, "networkAddress", 0));
    SetText(element + "/mask", db_.GetValue(i, "subnetMask", 0));
  }
  return SaveAndClose();
}

}  // namespace tuvo::setup
