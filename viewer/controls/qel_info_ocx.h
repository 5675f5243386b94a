/*
 * Declares the read side of the viewer's settings: counts, records returned as text, and calls
 * that start fetching data from a server. Making the control and converting its results are left
 * to the base class.
 */
#pragma once
// Dispatch wrapper of one hosted control (see ocx_wrapper.h).
#include <cstdint>
#include <string>

#include "viewer/controls/ocx_wrapper.h"

namespace tuvo::viewer {

class COQelInfoOCX : public OcxWrapper {
 public:
  // Tried first when the control is made; the ProgID below is the second choice.
  static constexpr const char* kClassId = "{C39C9053-7DD1-433E-AE00-13203A8E884B}";
  static constexpr const char* kProgId = "QELINFO.QelInfoCtrl.1";
  COQelInfoOCX() : OcxWrapper(kClassId, kProgId) {}

  int32_t InitializeOCX();  // 1
  int32_t CloseOCX();  // 2
  std::string GetAppSetData();  // 6
  std::string GetAppViewFps();  // 7
  // Records come back as one string each, in the control's own format, and splitting them is left
  // to the caller.
  std::string GetCamData(int32_t cameraIndex);  // 8
  int32_t GetCamCount();  // 9
  int32_t GetUserCount();  // 10
  std::string GetUserData(int32_t userIndex);  // 11
  std::string GetCamPosData(int32_t cameraId, int32_t positionId);  // 14
  std::string GetCamTypeFunction(const std::string& cameraType);  // 16
  int32_t StartDataGettingApp(const std::string& address, int32_t port, const std::string& fullNode);  // 17
  int32_t StartDataGettingCamera(const std::string& address, int32_t port, const std::string& fullNode);  // 18
  int32_t StartDataGettingUser(const std::string& address, int32_t port, const std::string& fullNode);  // 20
  std::string GetSysString(const std::string& path);  // 21
  int32_t StartDataGettingLocalized(const std::string& address, int32_t port, const std::string& fullNode);  // 22
  int32_t CheckUser(const std::string& userName, const std::string& password);  // 38
  std::string GetUserAuthority(const std::string& userName);  // 39
  // Takes the same id pair as GetCamPosData plus a direction, under its own id 40.
  std::string GetCamPosDataNext(int32_t cameraId, int32_t positionId, int32_t direction);  // 40
  int32_t GetRegistry(const std::string& key, int32_t defaultValue, int32_t minimum, int32_t maximum);  // 43
  std::string FindCamDataByName(const std::string& cameraName);  // 44
};

}  // namespace tuvo::viewer
