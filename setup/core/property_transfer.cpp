#include "setup/core/property_transfer.h"

#include <algorithm>
#include <array>
#include <functional>
#include <vector>

#include "setup/core/device_models.h"
#include "setup/core/text_table.h"

namespace tuvo::setup {
namespace {

constexpr int32_t kWaitMs = 2000;
constexpr int32_t kRestartWaitMs = 60000;
constexpr int kProgressSteps = 26;

bool LooksHashed(const std::string& stored) { return stored.rfind("$y$", 0) == 0; }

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
  property_.SetTargetNode(BaseString(service), 0, BaseString("localSetting"), BaseString(""), BaseString(""), 10, -1);
  return property_.StartProperty(false, false, kWaitMs);
}

void CPropertyTransfer::Close() {
  property_.StopProperty(kWaitMs);
  property_.ExitTarget(-1);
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

void CPropertyTransfer::SetText(const std::string& path, const std::string& text) {
  property_.SetString(PathText(path), PathText(text));
}
void CPropertyTransfer::SetNumber(const std::string& path, int value) { property_.SetLong(PathText(path), value); }
void CPropertyTransfer::SetFlag(const std::string& path, bool value) { property_.SetBool(PathText(path), value); }

void CPropertyTransfer::SetSecret(const std::string& path, const std::string& value) {
  if (value.empty() || LooksHashed(value)) {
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
  const std::string element = Element(list, name, std::max(0, property_.GetSizeOfChildlen(listId) - 1));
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

int CPropertyTransfer::InputProperty() {
  struct Row {
    const char* key;
    int code;
    std::function<int()> step;
  };
  std::vector<Row> rows;
  rows.push_back({"RES_SV_DISCOVERY", 101, [this] { return InputDiscovery(); }});
  int code = 102;
  for (const DeviceModel& model : DeviceModels()) {
    rows.push_back({model.progressKey, code++, [this, &model] { return InputDevice(model.type, model.service); }});
  }
  rows.push_back({"RES_SV_CAMERA", 120, [this] { return InputCamera(); }});
  rows.push_back({"RES_SV_REC", 121, [this] { return InputRec(); }});
  rows.push_back({nullptr, 122, [this] { return InputPlay(); }});
  rows.push_back({nullptr, 123, [this] { return InputDatabase(); }});
  rows.push_back({nullptr, 124, [this] { return InputEventLog(); }});
  rows.push_back({"RES_SV_SCHEDULE", 125, [this] { return InputSchedule(); }});
  rows.push_back({"RES_SV_UER", 126, [this] { return InputUser(); }});
  rows.push_back({"RES_APP", 127, [this] { return InputViewer(); }});

  ui_.StartProgress(Res("RES_PROG_INPUT"), kProgressSteps);
  for (const Row& row : rows) {
    if (row.key != nullptr) ProgressStep(row.key);
    const int result = row.step();
    if (result == 0) continue;
    ui_.EndProgress();
    return result == 2 && row.code == 101 ? kModelRefused : row.code;
  }
  ui_.EndProgress();
  return 0;
}

int CPropertyTransfer::OutputProperty() {
  struct Row {
    const char* key;
    int code;
    std::function<int()> step;
  };
  std::vector<Row> rows;
  rows.push_back({"RES_SV_DISCOVERY", 101, [this] { return OutputDiscovery(); }});
  int code = 102;
  for (const DeviceModel& model : DeviceModels()) {
    if (model.kind == DeviceKind::kIoModule) continue;  // the I/O modules' settings are only read
    rows.push_back({model.progressKey, code++, [this, &model] { return OutputDevice(model.type, model.service); }});
  }
  rows.push_back({"RES_SV_CAMERA", 119, [this] { return OutputCamera(); }});
  rows.push_back({"RES_SV_REC", 120, [this] { return OutputRec(); }});
  rows.push_back({nullptr, 121, [this] { return OutputPlay(); }});
  rows.push_back({nullptr, 122, [this] { return OutputDatabase(); }});
  rows.push_back({nullptr, 123, [this] { return OutputEventLog(); }});
  rows.push_back({"RES_SV_SCHEDULE", 124, [this] { return OutputSchedule(); }});
  rows.push_back({"RES_SV_UER", 125, [this] { return OutputUser(); }});
  rows.push_back({"RES_APP", 126, [this] { return OutputViewer(); }});

  ui_.StartProgress(Res("RES_PROG_OUTPUT"), kProgressSteps);
  for (const Row& row : rows) {
    if (row.key != nullptr) ProgressStep(row.key);
    if (row.step() == 0) continue;
    // The services written so far run with their new settings all the same.
    RestartServices();
    ui_.EndProgress();
    return row.code;
  }
  if (!ui_.LeftShiftDown()) {
    ProgressStep("RES_REBOOT");
    RestartServices();
  }
  ui_.EndProgress();
  return 0;
}

int CPropertyTransfer::RestartServices() {
  // An empty name runs the installation's bin/RestartService.sh (never a
  // shell command line) and waits up to 60 s; its result is not reported.
  property_.RebootService(BaseString(""), 0, kRestartWaitMs);
  return 0;
}

}  // namespace tuvo::setup
