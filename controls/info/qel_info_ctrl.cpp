/*
 * Gives a container access to loaded property records through numbered dispatch methods; the
 * records themselves live in mng_. A caller runs InitializeOCX, then one of the StartDataGetting
 * methods, which return the load's status directly, and then reads counts and records by index.
 * Text readers mostly end in Answer, which stores the status in lastError_ and blanks the text on
 * an error. Lists count from 1, with a blank entry at index 0.
 */
#include "controls/info/qel_info_ctrl.h"

#include <cstdlib>

#include "controls/common/record_text.h"
#include "framework/base/system/util_system_info.h"

namespace tuvo::controls {
namespace {

// The entries go by position, so an unset one stays as an empty string to keep those after it in
// place.
const VersionResource kVersion{{
    "",                                 // Comments
    "",                                 // CompanyName
    "QelInfo ActiveX Control Module",   // FileDescription
    "3, 1, 0, 1",                       // FileVersion
    "QelInfo",                          // InternalName
    "",                                 // LegalCopyright
    "",                                 // LegalTrademarks
    "QelInfo.ocx",                      // OriginalFilename
    "QelInfo",                          // ProductName
    "3, 1, 0, 1",                       // ProductVersion
    "",                                 // PrivateBuild
    "",                                 // SpecialBuild
}};

// The first field of a record read as a number (0 when it is none).
int32_t FirstNumber(const std::string& record) {
  // strtol stops at the first character that is no digit, so "12,Gate" gives 12. A search for
  // number 0 therefore also matches a record whose first field is not a number.
  const auto fields = SplitFields(record);
  return fields.empty() ? 0 : static_cast<int32_t>(std::strtol(fields[0].c_str(), nullptr, 10));
}

// Index of the first record from 1 on that contains `text`; 0 when none.
size_t FirstContaining(const RecordList& list, const std::string& text) {
  // Skips the blank entry, whose index 0 is the answer for no match. An empty `text` is found in
  // every string and so gives the first record.
  for (size_t k = 1; k < list.size(); ++k) {
    if (list[k].find(text) != std::string::npos) return k;
  }
  return 0;
}

// The search resumes behind the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty, since an empty text is found at every position.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Length of the first field of `record` with its escapes and closing comma.
size_t FieldLength(std::string_view record) {
  // A backslash takes the next character with it, so an escaped comma does not end the field: for
  // a\,b,c the result is 5, and for "ann,,true" it is 4.
  size_t i = 0;
  while (i < record.size() && record[i] != ',') i += record[i] == '\\' ? 2 : 1;
  // A backslash as the last character moves i past the end; returning the size instead keeps the
  // result valid for substr.
  return i < record.size() ? i + 1 : record.size();
}

}  // namespace

CQelInfoCtrl::CQelInfoCtrl() : QelControl("QelInfo", &kVersion, "QelInfo Ver") {}

CQelInfoCtrl::~CQelInfoCtrl() {
  Destroy();
  CloseOCX();
}

// The flags are set only after a successful start. A second call starts anew and drops the camera
// and map records, while a missing cache file does not make it fail.
int32_t CQelInfoCtrl::InitializeOCX() {
  const int32_t status = mng_.Start(this);
  if (status != 0) return status;
  started_ = true;
  initialised_ = true;
  return 0;
}

// May be called at any time, also by the destructor after the container has closed the control
// itself: started_ keeps mng_ from being stopped twice.
int32_t CQelInfoCtrl::CloseOCX() {
  if (started_) mng_.Stop();
  started_ = false;
  initialised_ = false;
  return 0;
}

// Each call overwrites lastError_, so a successful read clears an earlier error. This is how a
// caller tells an empty record from a failed read.
std::string CQelInfoCtrl::Answer(const std::string& text, int32_t status) {
  lastError_ = status;
  return status == 0 ? text : std::string();
}

// With three cameras the list has four entries, so 0 to 3 are accepted; 0 gives the blank entry
// with status 0. Negative or larger indexes give kInfoIndexRange.
std::string CQelInfoCtrl::Record(const RecordList& list, int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= list.size()) return Answer("", kInfoIndexRange);
  return Answer(list[index], 0);
}

// A camera without positions that comes before one with positions yields an empty list, not an
// error. The pointer leads into mng_ and must not be kept across a camera load or CloseOCX.
const RecordList* CQelInfoCtrl::PositionsOf(int32_t camera, int32_t& status) const {
  const auto& all = mng_.Positions();
  if (camera < 0 || static_cast<size_t>(camera) >= all.size()) {
    status = kInfoIndexRange;
    return nullptr;
  }
  status = 0;
  return &all[camera];
}

std::string CQelInfoCtrl::GetAppSetData() { return Answer(mng_.AppSetData(), 0); }
std::string CQelInfoCtrl::GetAppViewFps() { return Answer(mng_.AppViewFps(), 0); }
std::string CQelInfoCtrl::GetCamData(int32_t index) { return Record(mng_.Cameras(), index); }
int32_t CQelInfoCtrl::GetCamCount() { return RecordCount(mng_.Cameras().size()); }
int32_t CQelInfoCtrl::GetUserCount() { return RecordCount(mng_.Users().size()); }
std::string CQelInfoCtrl::GetUserData(int32_t index) { return Record(mng_.Users(), index); }

// The count and the error share the return value: a negative result is a status such as
// kInfoIndexRange. lastError_ stays as it was.
int32_t CQelInfoCtrl::GetCamPosCount(int32_t camera) {
  int32_t status = 0;
  const RecordList* list = PositionsOf(camera, status);
  return list == nullptr ? status : RecordCount(list->size());
}

// `positionId` is the number in the record's first field, not its index in the list. An unknown
// one gives an empty text with status 0; only a bad camera index is an error.
std::string CQelInfoCtrl::GetCamPosData(int32_t camera, int32_t positionId) {
  int32_t status = 0;
  const RecordList* list = PositionsOf(camera, status);
  if (list == nullptr) return Answer("", status);
  for (size_t k = 1; k < list->size(); ++k) {
    if (FirstNumber((*list)[k]) == positionId) return Answer((*list)[k], 0);
  }
  return Answer("", 0);
}

std::string CQelInfoCtrl::GetCamPosDataNext(int32_t camera, int32_t positionId, int32_t direction) {
  int32_t status = 0;
  const RecordList* list = PositionsOf(camera, status);
  if (list == nullptr) return Answer("", status);
  for (size_t k = 1; k < list->size(); ++k) {
    if (FirstNumber((*list)[k]) != positionId) continue;
    // Goes by list order, not by number. With positions 5, 2 and 9, starting from 2, a nonzero
    // direction gives 9 and zero gives 5. Going back from 5 leads to index 0, the blank entry,
    // which the next line turns into an empty text; there is no wrap at either end.
    const size_t next = direction != 0 ? k + 1 : k - 1;
    return Answer(next >= 1 && next < list->size() ? (*list)[next] : std::string(), 0);
  }
  return Answer("", 0);
}

std::string CQelInfoCtrl::GetCamTypeFunction(const std::string& type) {
  return Answer(mng_.CamTypeFunction(type), 0);
}

int32_t CQelInfoCtrl::StartDataGettingApp(const std::string& address, int32_t port, const std::string& target) {
  return mng_.LoadApp(address, port, target);
}
int32_t CQelInfoCtrl::StartDataGettingCamera(const std::string& address, int32_t port, const std::string& target) {
  return mng_.LoadCamera(address, port, target);
}
int32_t CQelInfoCtrl::StartDataGettingUser(const std::string& address, int32_t port, const std::string& target) {
  return mng_.LoadUser(address, port, target);
}
int32_t CQelInfoCtrl::StartDataGettingLocalized(const std::string& address, int32_t port,
                                                const std::string& target) {
  return mng_.LoadLocalized(address, port, target);
}
int32_t CQelInfoCtrl::StartDataGettingSessionNode(const std::string& address, int32_t port,
                                                  const std::string& target) {
  return mng_.LoadSessionNode(address, port, target);
}
// The last text is accepted but has no effect on the load.
int32_t CQelInfoCtrl::StartDataGettingMap(const std::string& address, int32_t port, const std::string& target,
                                          const std::string& /*unused*/) {
  return mng_.LoadMap(address, port, target);
}

// Without a loaded localized tree this is an empty text with status 0, not an error.
std::string CQelInfoCtrl::GetSysString(const std::string& path) { return Answer(mng_.SysString(path), 0); }
std::string CQelInfoCtrl::GetSessionNode() { return Answer(mng_.SessionNode(), 0); }

// Searches the whole joined record, so `text` may match a number or a target node as well as the
// name. The first hit in list order wins.
std::string CQelInfoCtrl::FindCamData(const std::string& text) {
  const size_t k = FirstContaining(mng_.Cameras(), text);
  return Answer(k == 0 ? std::string() : mng_.Cameras()[k], 0);
}

// Returns the index in the camera list, fit for GetCamData, and not the number stored in the
// record; 0 means no match.
int32_t CQelInfoCtrl::GetCamId(const std::string& text) {
  return static_cast<int32_t>(FirstContaining(mng_.Cameras(), text));
}

std::string CQelInfoCtrl::FindCamPosData(const std::string& text, int32_t n) {
  const size_t k = FirstContaining(mng_.Cameras(), text);
  const auto& all = mng_.Positions();
  // Cameras after the last one with positions have no list, hence the test of k against the size.
  // Unlike in GetCamPosData, n is an index from 1 and not a position number, and a miss of either
  // kind gives status 0.
  if (k == 0 || k >= all.size() || n <= 0 || static_cast<size_t>(n) >= all[k].size()) return Answer("", 0);
  return Answer(all[k][n], 0);
}

int32_t CQelInfoCtrl::GetMapAreaCount() { return RecordCount(mng_.MapAreas().size()); }
std::string CQelInfoCtrl::GetMapAreaData(int32_t index) { return Record(mng_.MapAreas(), index); }
int32_t CQelInfoCtrl::GetMapViewCount() { return RecordCount(mng_.MapViews().size()); }
std::string CQelInfoCtrl::GetMapViewData(int32_t index) { return Record(mng_.MapViews(), index); }
int32_t CQelInfoCtrl::GetMapCamCount() { return RecordCount(mng_.MapCameras().size()); }
std::string CQelInfoCtrl::GetMapCamData(int32_t index) { return Record(mng_.MapCameras(), index); }
int32_t CQelInfoCtrl::GetMapCamPointCount() { return RecordCount(mng_.MapPoints().size()); }
std::string CQelInfoCtrl::GetMapCamPointData(int32_t index) { return Record(mng_.MapPoints(), index); }
std::string CQelInfoCtrl::GetMapAllMapFileName() { return Answer(mng_.AllMapFileName(), 0); }

// Before a map with views is loaded there is no entry at all, so even view 0 gives
// kInfoIndexRange; afterwards view 0 counts 0.
int32_t CQelInfoCtrl::GetMapViewCamCount(int32_t view) {
  const auto& all = mng_.MapViewCameras();
  if (view < 0 || static_cast<size_t>(view) >= all.size()) return kInfoIndexRange;
  return RecordCount(all[view].size());
}

std::string CQelInfoCtrl::GetMapViewCamData(int32_t view, int32_t camera) {
  const auto& all = mng_.MapViewCameras();
  if (view < 0 || static_cast<size_t>(view) >= all.size()) return Answer("", kInfoIndexRange);
  // Tested before Record, so a view without cameras gives an empty text and status 0 for each
  // camera index instead of kInfoIndexRange.
  if (all[view].size() <= 1) return Answer("", 0);
  return Record(all[view], camera);
}

// Needs a user list loaded before, as that load supplies the service to ask; until then the result
// is kInfoTargetSet.
int32_t CQelInfoCtrl::CheckUser(const std::string& name, const std::string& password) {
  return mng_.CheckUser(name, password);
}

// Answers with "1," and the user's fields after name and password, or an empty text for an unknown
// name. "ann,,true,false" is cut to ",true,false", then to "true,false", and comes back as
// "1,1,0".
std::string CQelInfoCtrl::GetUserAuthority(const std::string& name) {
  const auto& users = mng_.Users();
  for (size_t k = 1; k < users.size(); ++k) {
    const auto fields = SplitFields(users[k]);
    if (fields.empty() || fields[0] != name) continue;
    // Cut from the raw record rather than joined from the split fields, so escapes stay as they
    // are. The limit of 100 characters applies before the password's place is removed and the
    // flags are shortened.
    std::string rest = users[k].substr(FieldLength(users[k])).substr(0, 100);
    rest = rest.substr(FieldLength(rest));  // the password's place
    ReplaceAll(rest, "true", "1");
    ReplaceAll(rest, "false", "0");
    return Answer("1," + rest, 0);
  }
  return Answer("", 0);
}

// Compares the whole name field, where FindCamData accepts a match anywhere in the record. Here
// lastError_ is no status: a match leaves the camera's index in it and 0 means not found, so a
// caller must not treat a nonzero value as a failure.
std::string CQelInfoCtrl::FindCamDataByName(const std::string& name) {
  const auto& cameras = mng_.Cameras();
  for (size_t k = 0; k < cameras.size(); ++k) {
    const auto fields = SplitFields(cameras[k]);
    if (fields.size() > 1 && fields[1] == name) {
      // The index is the caller's way to learn which camera it was.
      lastError_ = static_cast<int32_t>(k);
      return cameras[k];
    }
  }
  lastError_ = 0;
  return std::string();
}

// Does not touch mng_, so it works before InitializeOCX.
int32_t CQelInfoCtrl::GetRegistry(const std::string& name, int32_t def, int32_t minimum, int32_t maximum) {
  return UtilSystemInfo(0).GetRegValue(name.c_str(), def, minimum, maximum);
}

// The table is built once, on the first call, and shared by all instances. Containers may call by
// number, so existing numbers must keep their methods; 12, 15 and 19 are not assigned.
const desk::DispatchTable<CQelInfoCtrl>& CQelInfoCtrl::Dispatch() {
  static const desk::DispatchTable<CQelInfoCtrl> table = [] {
    desk::DispatchTable<CQelInfoCtrl> t;
    t.Method(1, "InitializeOCX", &CQelInfoCtrl::InitializeOCX)
        .Method(2, "CloseOCX", &CQelInfoCtrl::CloseOCX)
        .Method(3, "SetServiceLogin", &CQelInfoCtrl::SetServiceLogin)
        .Method(4, "GetVersion", &CQelInfoCtrl::GetVersion)
        .Method(5, "GetErrorCode", &CQelInfoCtrl::GetErrorCode)
        .Method(6, "GetAppSetData", &CQelInfoCtrl::GetAppSetData)
        .Method(7, "GetAppViewFps", &CQelInfoCtrl::GetAppViewFps)
        .Method(8, "GetCamData", &CQelInfoCtrl::GetCamData)
        .Method(9, "GetCamCount", &CQelInfoCtrl::GetCamCount)
        .Method(10, "GetUserCount", &CQelInfoCtrl::GetUserCount)
        .Method(11, "GetUserData", &CQelInfoCtrl::GetUserData)
        .Method(13, "GetCamPosCount", &CQelInfoCtrl::GetCamPosCount)
        .Method(14, "GetCamPosData", &CQelInfoCtrl::GetCamPosData)
        .Method(16, "GetCamTypeFunction", &CQelInfoCtrl::GetCamTypeFunction)
        .Method(17, "StartDataGettingApp", &CQelInfoCtrl::StartDataGettingApp)
        .Method(18, "StartDataGettingCamera", &CQelInfoCtrl::StartDataGettingCamera)
        .Method(20, "StartDataGettingUser", &CQelInfoCtrl::StartDataGettingUser)
        .Method(21, "GetSysString", &CQelInfoCtrl::GetSysString)
        .Method(22, "StartDataGettingLocalized", &CQelInfoCtrl::StartDataGettingLocalized)
        .Method(23, "StartDataGettingSessionNode", &CQelInfoCtrl::StartDataGettingSessionNode)
        .Method(24, "GetSessionNode", &CQelInfoCtrl::GetSessionNode)
        .Method(25, "FindCamData", &CQelInfoCtrl::FindCamData)
        .Method(26, "GetCamId", &CQelInfoCtrl::GetCamId)
        .Method(27, "FindCamPosData", &CQelInfoCtrl::FindCamPosData)
        .Method(28, "GetMapAreaCount", &CQelInfoCtrl::GetMapAreaCount)
        .Method(29, "GetMapAreaData", &CQelInfoCtrl::GetMapAreaData)
        .Method(30, "GetMapViewCount", &CQelInfoCtrl::GetMapViewCount)
        .Method(31, "GetMapViewData", &CQelInfoCtrl::GetMapViewData)
        .Method(32, "GetMapCamCount", &CQelInfoCtrl::GetMapCamCount)
        .Method(33, "GetMapCamData", &CQelInfoCtrl::GetMapCamData)
        .Method(34, "GetMapCamPointCount", &CQelInfoCtrl::GetMapCamPointCount)
        .Method(35, "GetMapCamPointData", &CQelInfoCtrl::GetMapCamPointData)
        .Method(36, "GetMapAllMapFileName", &CQelInfoCtrl::GetMapAllMapFileName)
        .Method(37, "StartDataGettingMap", &CQelInfoCtrl::StartDataGettingMap)
        .Method(38, "CheckUser", &CQelInfoCtrl::CheckUser)
        .Method(39, "GetUserAuthority", &CQelInfoCtrl::GetUserAuthority)
        .Method(40, "GetCamPosDataNext", &CQelInfoCtrl::GetCamPosDataNext)
        .Method(41, "GetMapViewCamCount", &CQelInfoCtrl::GetMapViewCamCount)
        .Method(42, "GetMapViewCamData", &CQelInfoCtrl::GetMapViewCamData)
        .Method(43, "GetRegistry", &CQelInfoCtrl::GetRegistry)
        .Method(44, "FindCamDataByName", &CQelInfoCtrl::FindCamDataByName);
    return t;
  }();
  return table;
}

// Registers a factory under both identifiers; each creation makes a separate control with its own
// records.
bool RegisterQelInfoControl() {
  return desk::ControlRegistry::Register(
      {kQelInfoProgId, kQelInfoClassId, [] { return std::make_unique<CQelInfoCtrl>(); }});
}

}  // namespace tuvo::controls
