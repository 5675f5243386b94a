#pragma once
// The information control: camera, position, user, map and localized data
// for the viewer, read through its property cache manager, and the password
// check. It raises no event.
#include <string>

#include "controls/common/qel_control.h"
#include "controls/info/property_mng_wnd.h"

namespace tuvo::controls {

constexpr const char* kQelInfoProgId = "QELINFO.QelInfoCtrl.1";
constexpr const char* kQelInfoClassId = "{C39C9053-7DD1-433E-AE00-13203A8E884B}";

class CQelInfoCtrl : public QelControl<CQelInfoCtrl> {
 public:
  CQelInfoCtrl();
  ~CQelInfoCtrl() override;

  int32_t InitializeOCX();
  int32_t CloseOCX();
  std::string GetAppSetData();
  std::string GetAppViewFps();
  std::string GetCamData(int32_t index);
  int32_t GetCamCount();
  int32_t GetUserCount();
  std::string GetUserData(int32_t index);
  int32_t GetCamPosCount(int32_t camera);
  std::string GetCamPosData(int32_t camera, int32_t positionId);
  std::string GetCamTypeFunction(const std::string& type);
  int32_t StartDataGettingApp(const std::string& address, int32_t port, const std::string& target);
  int32_t StartDataGettingCamera(const std::string& address, int32_t port, const std::string& target);
  int32_t StartDataGettingUser(const std::string& address, int32_t port, const std::string& target);
  std::string GetSysString(const std::string& path);
  int32_t StartDataGettingLocalized(const std::string& address, int32_t port, const std::string& target);
  int32_t StartDataGettingSessionNode(const std::string& address, int32_t port, const std::string& target);
  std::string GetSessionNode();
  std::string FindCamData(const std::string& text);
  int32_t GetCamId(const std::string& text);
  std::string FindCamPosData(const std::string& text, int32_t n);
  int32_t GetMapAreaCount();
  std::string GetMapAreaData(int32_t index);
  int32_t GetMapViewCount();
  std::string GetMapViewData(int32_t index);
  int32_t GetMapCamCount();
  std::string GetMapCamData(int32_t index);
  int32_t GetMapCamPointCount();
  std::string GetMapCamPointData(int32_t index);
  std::string GetMapAllMapFileName();
  int32_t StartDataGettingMap(const std::string& address, int32_t port, const std::string& target,
                              const std::string& unused);
  int32_t CheckUser(const std::string& name, const std::string& password);
  std::string GetUserAuthority(const std::string& name);
  std::string GetCamPosDataNext(int32_t camera, int32_t positionId, int32_t direction);
  int32_t GetMapViewCamCount(int32_t view);
  std::string GetMapViewCamData(int32_t view, int32_t camera);
  std::string FindCamDataByName(const std::string& name);
  int32_t GetRegistry(const std::string& name, int32_t def, int32_t minimum, int32_t maximum);

  static const desk::DispatchTable<CQelInfoCtrl>& Dispatch();

 protected:
  void OnDestroy() override { CloseOCX(); }

 private:
  // A string reader: the last error becomes 0, then `status` when not 0.
  std::string Answer(const std::string& text, int32_t status);
  std::string Record(const RecordList& list, int32_t index);
  // The position list of a camera, or null with kInfoIndexRange.
  const RecordList* PositionsOf(int32_t camera, int32_t& status) const;

  CMPropertyMngWnd mng_;
  bool started_ = false;  // the manager is started (stopped once by CloseOCX)
};

// Adds the control to the registry of controls (false when it is there).
bool RegisterQelInfoControl();

}  // namespace tuvo::controls
