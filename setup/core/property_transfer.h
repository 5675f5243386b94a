#pragma once
// The settings transfer: every service's settings files are copied into the
// working database when the setup program opens (import) and written back
// when the installer exports; then the services are restarted so that they
// load them. Each step opens one service's own settings files through the
// property client in the local-setting mode; no running service is asked.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/values/property/tuvo_client_session_property.h"
#include "setup/core/kept_values.h"
#include "setup/core/maral_sdb.h"
#include <set>

namespace tuvo::setup {

class TextTable;

// What the transfer shows: the progress window, message boxes with an OK
// button, and the state of the left Shift key.
class TransferUi {
 public:
  virtual ~TransferUi() = default;
  virtual void StartProgress(const std::string& title, int steps) = 0;
  virtual void Step(const std::string& text) = 0;
  virtual void EndProgress() = 0;
  virtual void Message(const std::string& text) = 0;
  virtual bool LeftShiftDown() = 0;
};

class CPropertyTransfer {
 public:
  static constexpr int kModelRefused = 999;
  CPropertyTransfer(CMaralSDB& db, const TextTable& texts, TransferUi& ui);
  ~CPropertyTransfer();
  CPropertyTransfer(const CPropertyTransfer&) = delete;
  CPropertyTransfer& operator=(const CPropertyTransfer&) = delete;

  // 0, a failure code 101..127, or 999 (another product's recorder).
  int InputProperty();
  // 0 or a failure code 101..127.
  int OutputProperty();
  int RestartServices();
  // What the last export did about the restart.
  enum class Restart { kNotRun, kDone, kFailed };
  Restart Restarted() const { return restart_; }

  // The steps: 0 done, 1 the settings could not be loaded (InputDiscovery
  // also 2: the model was refused).
  int InputDiscovery();
  int OutputDiscovery();
  int InputDevice(const std::string& type, const std::string& service);
  int OutputDevice(const std::string& type, const std::string& service);
  int OutputIoModule(const std::string& type, const std::string& service);
  int InputCamera();
  int OutputCamera();
  int InputRec();
  int InputPlay();
  int OutputRec();
  int OutputPlay();
  int InputDatabase();
  int InputEventLog();
  int InputViewer();
  int OutputDatabase();
  int OutputEventLog();
  int OutputViewer();
  int InputSchedule();
  int OutputSchedule();
  int InputUser();
  int OutputUser();

  static int BoolToInt(bool value) { return value ? 1 : 0; }
  static bool IntToBool(int value) { return value == 1; }

  // The service names of the steps that are not device services.
  static constexpr const char* kDiscovery = "tuvo.discovery";
  static constexpr const char* kCamera = "tuvo.camera.maral";
  static constexpr const char* kRec = "tuvo.rec";
  static constexpr const char* kPlay = "tuvo.play";
  static constexpr const char* kDatabase = "tuvo.database.sorn";  // the one alarm database of the installation
  static constexpr const char* kEventLog = "tuvo.eventlog.local";
  static constexpr const char* kSchedule = "tuvo.schedule";
  static constexpr const char* kUser = "tuvo.user";
  static constexpr const char* kViewer = "Maralviewer";
  static constexpr const char* kModelName = "Maral(Pivel)";

 private:
  // Runs the steps in driver order with their progress texts: 0, or the
  // failing step's code (`result` holds what the step returned).
  int RunSteps(bool input, int& result);
  // Session frame of a step.
  bool Open(const std::string& service);
  void Close();
  // The end of an export step: the settings files written, the session closed; 0.
  int SaveAndClose();
  // Readers by path: a missing text reads empty, a missing integer -1, a
  // missing flag false.
  std::string Text(const std::string& path);
  int Long(const std::string& path);
  bool Bool(const std::string& path);
  int Children(const std::string& list);
  // Notes a write: the node written, or a value a new element lacks.
  void Wrote(const std::string& path, bool ok);
  void SetText(const std::string& path, const std::string& text);
  void SetNumber(const std::string& path, int value);
  void SetFlag(const std::string& path, bool value);
  // A password value: a stored hash goes back as it is, a text is hashed.
  void SetSecret(const std::string& path, const std::string& value);
  // The installation's system password hash (discovery's when the setting
  // is empty), and its store: false when it cannot be written.
  std::string StoredSystemPassword();
  bool StoreSystemPassword(const std::string& value);
  // The path of the list's element at position `index`, whatever the
  // element's node name (services name their elements after their class
  // template, "ch" as well as "jpegCh"); the list + "/" + name + "[index]"
  // form when there is no such element.
  std::string Element(const std::string& list, const std::string& name, int index);
  // Appends an element from the list's class template; its path is
  // list + "/" + name + "[index]" (returned), its own value becomes index.
  std::string Append(const std::string& list, const std::string& name, int index);
  std::string AppendUnit(int index, int unitId, const std::string& name, const std::string& ip,
                         const std::string& password);
  void EmptyList(const std::string& list);
  // The values of the list's elements by the text of their child `key`,
  // read before the export empties the list; laid back into the new
  // element with the same key wherever the export wrote nothing (call it
  // when the element is complete).
  KeptElements KeepElements(const std::string& list, const std::string& key);
  void RestoreElement(const std::string& element, const KeptElements& kept, const std::string& key);
  KeptNode KeepNode(int32_t id);
  void RestoreNode(int32_t id, const KeptNode& kept);
  void ProgressStep(const char* key);
  std::string Res(const char* key) const;
  // `unitName` of the unit row of a type and id; empty when none.
  std::string UnitName(const std::string& type, int unitId);
  // The channel node of a reference with `prefix` taken out wherever it
  // stands: device type (left as given when unknown), unit and channel.
  static void ParsePrefixed(std::string node, const std::string& prefix, std::string& type, int& unit, int& channel);
  int FrameRate(int cameraRow);

  CMaralSDB& db_;
  const TextTable& texts_;
  TransferUi& ui_;
  TuvoClientSessionProperty property_{0, 0, kMakeShared};
  // Of the running step:
  std::string service_;
  std::set<int32_t> written_;         // nodes it has written
  std::set<int32_t> appended_;        // elements it has appended
  std::vector<std::string> missing_;  // values its new elements lack
  Restart restart_ = Restart::kNotRun;
};

// The installation's restart script (bin/RestartService.sh of the install folder).
std::filesystem::path RestartScript();

// An element's path: list + "/" + name + "[index]".
std::string Indexed(const std::string& list, const std::string& name, int index);

}  // namespace tuvo::setup
