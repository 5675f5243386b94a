/*
 * Fetches application, camera, position and user data from the hosted information control. The
 * StartDataGetting calls name a server and node, while the getters take at most an index, id or
 * name and return what the control answers. No answer is cached or parsed here, so each getter
 * call is a fresh dispatch.
 */
#include "viewer/controls/qel_info_ocx.h"

namespace tuvo::viewer {

int32_t COQelInfoOCX::InitializeOCX() { return CallLong(1, {}); }
int32_t COQelInfoOCX::CloseOCX() { return CallLong(2, {}); }
std::string COQelInfoOCX::GetAppSetData() { return CallText(6, {}); }
std::string COQelInfoOCX::GetAppViewFps() { return CallText(7, {}); }
std::string COQelInfoOCX::GetCamData(int32_t cameraIndex) { return CallText(8, desk::Args(cameraIndex)); }
// A failed dispatch gives -1, so a caller that loops up to this count runs no rounds in that case.
int32_t COQelInfoOCX::GetCamCount() { return CallLong(9, {}); }
int32_t COQelInfoOCX::GetUserCount() { return CallLong(10, {}); }
std::string COQelInfoOCX::GetUserData(int32_t userIndex) { return CallText(11, desk::Args(userIndex)); }
std::string COQelInfoOCX::GetCamPosData(int32_t cameraId, int32_t positionId) { return CallText(14, desk::Args(cameraId, positionId)); }
std::string COQelInfoOCX::GetCamTypeFunction(const std::string& cameraType) { return CallText(16, desk::Args(std::string(cameraType))); }
// The four StartDataGetting calls take the same arguments and differ only in their ids: 17, 18, 20
// and 22.
int32_t COQelInfoOCX::StartDataGettingApp(const std::string& address, int32_t port, const std::string& fullNode) { return CallLong(17, desk::Args(std::string(address), port, std::string(fullNode))); }
int32_t COQelInfoOCX::StartDataGettingCamera(const std::string& address, int32_t port, const std::string& fullNode) { return CallLong(18, desk::Args(std::string(address), port, std::string(fullNode))); }
int32_t COQelInfoOCX::StartDataGettingUser(const std::string& address, int32_t port, const std::string& fullNode) { return CallLong(20, desk::Args(std::string(address), port, std::string(fullNode))); }
std::string COQelInfoOCX::GetSysString(const std::string& path) { return CallText(21, desk::Args(std::string(path))); }
int32_t COQelInfoOCX::StartDataGettingLocalized(const std::string& address, int32_t port, const std::string& fullNode) { return CallLong(22, desk::Args(std::string(address), port, std::string(fullNode))); }
// The answer is returned as the control gave it, but -1 also stands for a failed dispatch, so a
// plain test for nonzero would mix the two.
int32_t COQelInfoOCX::CheckUser(const std::string& userName, const std::string& password) { return CallLong(38, desk::Args(std::string(userName), std::string(password))); }
std::string COQelInfoOCX::GetUserAuthority(const std::string& userName) { return CallText(39, desk::Args(std::string(userName))); }
std::string COQelInfoOCX::GetCamPosDataNext(int32_t cameraId, int32_t positionId, int32_t direction) { return CallText(40, desk::Args(cameraId, positionId, direction)); }
// The default and the limits are sent to the control, not applied here. With no control, a call
// with default 5 and range 0 to 10 therefore returns -1, not 5.
int32_t COQelInfoOCX::GetRegistry(const std::string& key, int32_t defaultValue, int32_t minimum, int32_t maximum) { return CallLong(43, desk::Args(std::string(key), defaultValue, minimum, maximum)); }
std::string COQelInfoOCX::FindCamDataByName(const std::string& cameraName) { return CallText(44, desk::Args(std::string(cameraName))); }

}  // namespace tuvo::viewer
