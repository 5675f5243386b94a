// The viewer users: name, password and rights. Passwords stay in the form
// the user service stores them (salted hashes); a password typed anew in
// the setup program is hashed when it is written.
#include "setup/core/property_transfer.h"

namespace tuvo::setup {

int CPropertyTransfer::InputUser() {
  if (!Open(kUser)) return 1;
  const int n = Children("/userList");
  for (int i = 0; i < n; ++i) {
    const std::string e = Element("/userList", "user", i);
    db_.Query("INSERT INTO USER_TB VALUES (NULL, ?, ?, ?, ?, ?, ?, ?)",
              {Text(e + "/name"), BoolToInt(Bool(e + "/winAuth")), Secret(Text(e + "/password")),
               BoolToInt(Bool(e + "/authControl")), BoolToInt(Bool(e + "/authPlay")), BoolToInt(Bool(e + "/authRec")),
               BoolToInt(Bool(e + "/authExport"))},
              0);
  }
  Close();
  return 0;
}

int CPropertyTransfer::OutputUser() {
  if (!Open(kUser)) return 1;
  EmptyList("/userList");
  db_.Query("SELECT * FROM USER_TB ORDER BY userName ASC", 0);
  for (int i = 0; i < db_.GetRowCount(0); ++i) {
    const std::string e = Append("/userList", "user", i);
    SetText(e + "/name", db_.GetValue(i, "userName", 0));
    SetFlag(e + "/winAuth", IntToBool(db_.GetInt(i, "winAuth", 0)));
    SetSecret(e + "/password", db_.GetValue(i, "password", 0));
    SetFlag(e + "/authControl", IntToBool(db_.GetInt(i, "authControl", 0)));
    SetFlag(e + "/authPlay", IntToBool(db_.GetInt(i, "authPlay", 0)));
    SetFlag(e + "/authRec", IntToBool(db_.GetInt(i, "authRec", 0)));
    SetFlag(e + "/authExport", IntToBool(db_.GetInt(i, "authExport", 0)));
  }
  return SaveAndClose();
}

}  // namespace tuvo::setup
