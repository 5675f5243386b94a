#include "setup/core/property_transfer.h"

#include <algorithm>
#include <array>
#include <functional>
#include <vector>

#include "framework/values/cipher/password_hash.h"
#include "framework/values/config/config_files.h"
#include "setup/core/device_models.h"
#include "setup/core/text_table.h"

namespace tuvo::setup {
namespace {

constexpr int32_t kWaitMs = 2000;
constexpr int32_t kRestartWaitMs = 60000;
constexpr int kProgressSteps = 26;

}  // namespace

std::string Indexed(const std::string& list, const std::string& name, int index) {
  return list + "/" + name + "[" + std::to_string(index) + "]";
}

CPropertyTransfer::CPropertyTransfer(CMaralSDB& db, const TextTable& texts, TransferUi& ui)
    : db_(db), texts_(texts), ui_(ui) {}

CPropertyTransfer::~CPropertyTransfer() { property_.ExitTarget(-1); }

std::string CPropertyTransfer::Res(const char* key) const { return texts_.GetResString(key); }

void CPropertyTransfer::ProgressStep(const char* key) { ui_.Step(Res(key)); }

bool CPropertyTransfer::Open(const std::string& service) {
  service_ = service;
  written_.clear();
  appended_.clear();
  missing_.clear();
  property_.SetTargetNode(BaseString(service), 0, BaseString("localSetting"), BaseString(""), BaseString(""), 10, -1);
  return property_.StartProperty(false, false, kWaitMs);
}

void CPropertyTransfer::Close() {
  property_.StopProperty(kWaitMs);
  property_.ExitTarget(-1);
}

int CPropertyTransfer::SaveAndClose() {
  if (!missing_.empty()) {
    for (const std::string& path : missing_) db_.Log(1, "class template lacks " + path + " - " + service_);
    Close();  // the service's files stay as they were
    return 1;
  }
  property_.SaveProperty();  // its result is not reported: the restart shows what the services took
  Close();
  return 0;
}

void CPropertyTransfer::ParsePrefixed(std::string node, const std::string& prefix, std::string& type, int& unit,
                                      int& channel) {
  for (size_t at = node.find(prefix); at != std::string::npos; at = node.find(prefix, at)) node.erase(at, prefix.size());
  ParseChannelNode(node, type, unit, channel);
}

std::string CPropertyTransfer::Text(const std::string& path) {
  bool ok = true;
  const char* text = property_.GetStringPtr(PathText(path), ok);
  return ok && text != nullptr ? std::string(text) : std::string();
}

int CPropertyTransfer::Long(const std::string& path) {
  bool ok = true;
  const int32_t value = property_.GetLong(PathText(path), ok);
  return ok ? value : -1;
}

bool CPropertyTransfer::Bool(const std::string& path) {
  bool ok = true;
  const bool value = property_.GetBool(PathText(path), ok);
  return ok && value;
}

int CPropertyTransfer::Children(const std::string& list) {
  const int32_t id = property_.GetId(PathText(list));
  if (id < 0) return 0;
  return std::max(0, property_.GetSizeOfChildlen(id));
}

void CPropertyTransfer::Wrote(const std::string& path, bool ok) {
  if (ok) {
    written_.insert(property_.GetId(PathText(path)));
    return;
  }
  // A value of an element the export made that the element lacks: the
  // service's class template is incomplete, and saving would replace its
  // entries by empty ones. The step fails instead, before anything is saved.
  std::string ancestor = path;
  int32_t id = -1;
  while (id < 0 && ancestor.rfind('/') != std::string::npos && ancestor.rfind('/') > 0) {
    ancestor.erase(ancestor.rfind('/'));
    id = property_.GetId(PathText(ancestor));
  }
  for (; id > 0; id = property_.GetParentId(id)) {
    if (appended_.count(id) != 0) {
      missing_.push_back(path);
      return;
    }
  }
}

void CPropertyTransfer::SetText(const std::string& path, const std::string& text) {
  Wrote(path, property_.SetString(PathText(path), PathText(text)));
}
void CPropertyTransfer::SetNumber(const std::string& path, int value) {
  Wrote(path, property_.SetLong(PathText(path), value));
}
void CPropertyTransfer::SetFlag(const std::string& path, bool value) {
  Wrote(path, property_.SetBool(PathText(path), value));
}

void CPropertyTransfer::SetSecret(const std::string& path, const std::string& value) {
  if (value.empty() || IsPasswordHash(value)) {
    SetText(path, value);
  } else {
    property_.SetPassword(PathText(path), PathText(value));
  }
}

std::string CPropertyTransfer::Element(const std::string& list, const std::string& name, int index) {
  const int32_t listId = property_.GetId(PathText(list));
  const int32_t id = listId < 0 ? -1 : property_.GetChildId(listId, index);
  if (id < 0) return Indexed(list, name, index);
  const std::string path = property_.GetFullPathName(id).Str();
  return path.empty() ? Indexed(list, name, index) : path;
}

std::string CPropertyTransfer::Append(const std::string& list, const std::string& name, int index) {
  const int32_t listId = property_.GetId(PathText(list));
  property_.NewChildNode(listId, -1);
  // The new element is the list's last; `index` counts the elements written.
  const int32_t last = std::max(0, property_.GetSizeOfChildlen(listId) - 1);
  const std::string element = Element(list, name, last);
  if (listId >= 0) appended_.insert(property_.GetChildId(listId, last));
  SetNumber(element, index);
  return element;
}

void CPropertyTransfer::EmptyList(const std::string& list) {
  // The first element n times (looked up afresh each time): the rest move up.
  const int n = Children(list);
  for (int i = 0; i < n; ++i) property_.DeleteNode(property_.GetChildId(property_.GetId(PathText(list)), 0));
}

std::string CPropertyTransfer::UnitName(const std::string& type, int unitId) {
  db_.Query("SELECT * FROM UNIT_TB WHERE unitType=? AND unitId=?", {type, unitId}, 0);
  return db_.GetValue(0, "unitName", 0);
}

namespace {

using Step = int (CPropertyTransfer::*)();
// The steps after the device services, in driver order.
struct ServiceRow {
  const char* key;  // progress text shown before the step; none for some
  Step input;
  Step output;
};
constexpr ServiceRow kServiceRows[] = {
    {"RES_SV_CAMERA", &CPropertyTransfer::InputCamera, &CPropertyTransfer::OutputCamera},
    {"RES_SV_REC", &CPropertyTransfer::InputRec, &CPropertyTransfer::OutputRec},
    {nullptr, &CPropertyTransfer::InputPlay, &CPropertyTransfer::OutputPlay},
    {nullptr, &CPropertyTransfer::InputDatabase, &CPropertyTransfer::OutputDatabase},
    {nullptr, &CPropertyTransfer::InputEventLog, &CPropertyTransfer::OutputEventLog},
    {"RES_SV_SCHEDULE", &CPropertyTransfer::InputSchedule, &CPropertyTransfer::OutputSchedule},
    {"RES_SV_UER", &CPropertyTransfer::InputUser, &CPropertyTransfer::OutputUser},
    {"RES_APP", &CPropertyTransfer::InputViewer, &CPropertyTransfer::OutputViewer},
};
constexpr int kFirstCode = 101;

}  // namespace

int CPropertyTransfer::RunSteps(bool input, int& result) {
  struct Row {
    const char* key;
    std::function<int()> step;
  };
  std::vector<Row> rows;
  rows.push_back({"RES_SV_DISCOVERY", [this, input] { return input ? InputDiscovery() : OutputDiscovery(); }});
  for (const DeviceModel& model : DeviceModels()) {
    if (!input && model.kind == DeviceKind::kIoModule) continue;  // written after the other services
    rows.push_back({model.progressKey, [this, input, &model] {
                      return input ? InputDevice(model.type, model.service) : OutputDevice(model.type, model.service);
                    }});
  }
  for (const ServiceRow& row : kServiceRows) rows.push_back({row.key, [this, input, &row] {
                                                               return (this->*(input ? row.input : row.output))();
                                                             }});
  // The I/O modules' service is written last, so the other steps keep their
  // failure codes; its code is the one after the viewer's.
  if (!input) {
    for (const DeviceModel& model : DeviceModels()) {
      if (model.kind != DeviceKind::kIoModule) continue;
      rows.push_back({model.progressKey, [this, &model] { return OutputIoModule(model.type, model.service); }});
    }
  }
  // Failures are numbered by step order from 101.
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].key != nullptr) ProgressStep(rows[i].key);
    result = rows[i].step();
    if (result != 0) return kFirstCode + static_cast<int>(i);
  }
  return 0;
}

int CPropertyTransfer::InputProperty() {
  ui_.StartProgress(Res("RES_PROG_INPUT"), kProgressSteps);
  int result = 0;
  const int code = RunSteps(true, result);
  ui_.EndProgress();
  // The discovery step has shown why another model is refused.
  return code == kFirstCode && result == 2 ? kModelRefused : code;
}

int CPropertyTransfer::OutputProperty() {
  ui_.StartProgress(Res("RES_PROG_OUTPUT"), kProgressSteps);
  int result = 0;
  const int code = RunSteps(false, result);
  if (code != 0) {
    // The services written so far run with their new settings all the same.
    RestartServices();
  } else if (!ui_.LeftShiftDown()) {
    ProgressStep("RES_REBOOT");
    RestartServices();
  }
  ui_.EndProgress();
  return code;
}

int CPropertyTransfer::RestartServices() {
  // An empty name runs the installation's bin/RestartService.sh with an
  // argument vector (never a shell) and waits up to 60 s. A restart that is
  // missing, fails or hangs leaves the services on their old settings: the
  // installer must hear of it.
  restart_ = Restart::kDone;
  if (!property_.RebootService(BaseString(""), 0, kRestartWaitMs)) {
    restart_ = Restart::kFailed;
    db_.Log(1, "restart error - " + RestartScript().string());
    ui_.Message(Res("RES_ERR_REBOOT"));
  }
  return 0;
}

std::filesystem::path RestartScript() { return DefaultConfigFolders().conf.parent_path() / "bin" / "RestartService.sh"; }

}  // namespace tuvo::setup
