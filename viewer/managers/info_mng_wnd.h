/*
 * Serves configuration partly from copies kept in the object and partly by asking the linked
 * control at each call. Initialize, SetPtrLink, StartDataGettingFirst and StartDataGettingSecond
 * are meant to run in that order; before them the getters return the member defaults below.
 * Getters that fill a reference hand out copies, so a caller does not see later changes. The view
 * setters replace values out of range instead of reporting them.
 */
#pragma once
// The information manager: the viewer's single source of configuration
// (settings, users, texts, cameras through the information control) and the
// keeper of the view state several panels share.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/desktop/window.h"
#include "viewer/records/app_records.h"
#include "viewer/records/layout_tables.h"

namespace tuvo::viewer {

class CMaralDlg;
class CAppLogMaral;
class COQelInfoOCX;

constexpr int kInfoMngWndId = 406;

class CMInfoMngWnd : public desk::Window {
 public:
  CMInfoMngWnd();
  ~CMInfoMngWnd() override;

  int32_t Initialize(CMaralDlg* mainDlg, CAppLogMaral* log = nullptr);
  int32_t SetPtrLink(COQelInfoOCX* info);

  int32_t StartDataGettingFirst();
  int32_t StartDataGettingSecond();

  std::string GetSysString(const std::string& key, const std::string& fallback);
  std::string GetLanguage() const { return appSet_.language; }
  std::string GetFontName() const { return fontName_; }
  int32_t GetAppSetData(stAppSetData& out) const;
  int32_t GetAppViewFps(ViewFps& out) const;
  int32_t GetExportMaxTime() const { return appSet_.exportMaxTime; }
  int32_t GetImageSizeType() const { return appSet_.imageSizeType; }
  int32_t GetNodeInfo(stNodeInfo& out) const;
  int32_t GetRegistry(const std::string& key, int32_t defaultValue, int32_t minimum, int32_t maximum);

  int32_t SetScreenSize(int32_t screenType, int32_t width, int32_t height);
  int32_t GetScreenSize(int32_t& type, int32_t& baseWidth, int32_t& baseHeight, int32_t& realWidth,
                        int32_t& realHeight) const;
  int32_t GetDlgLayout(int32_t viewMode, PanelLayout& out) const;
  int32_t GetSVLayout(int32_t viewMode, int32_t layout, ViewCellLayout& out) const;

  int32_t SetViewMode(int32_t mode, int32_t layout);
  int32_t GetViewMode(int32_t& mode, int32_t& layout) const;
  // The layout that was in use when the view mode last left 0, not the current one; it can be
  // passed to SetViewMode on the way back.
  int32_t GetLiveLayout() const { return liveLayout_; }
  int32_t SetPage(int32_t page);
  int32_t GetPage(int32_t& page, int32_t& pageCount, int32_t& firstPage) const;
  int32_t SetAutoSeq(int32_t state);
  int32_t GetAutoSeq() const { return autoSeq_; }
  int32_t SetInfoMode(int32_t mode);
  int32_t GetInfoMode() const { return infoMode_; }
  int32_t SetSelMtCh(int32_t channel);
  int32_t GetSelMtCh() const { return selMtCh_; }
  int32_t SetSelectSV(int32_t cell);
  int32_t GetSelectSV() const { return selectSV_; }
  int32_t GetMtChRange(int32_t& first, int32_t& last) const;

  int32_t GetNodeFromMtCh(int32_t channel, stCamData& record);
  // Returns 0 when no channel has this node, since channels start at 1.
  int32_t GetMtChFromNode(const std::string& liveVideoNode);
  int32_t GetPosInfoFromMtCh(int32_t channel, int32_t positionId, std::string& out);
  int32_t GetPosInfoNextFromMtCh(int32_t channel, int32_t positionId, int32_t direction, std::string& out);
  int32_t GetCamTypeFunction(const std::string& cameraType, std::string& out);
  std::string GetReceiverNode(const std::string& cameraName);

  int32_t GetUserCount();
  int32_t GetUser(int32_t index, std::string& out);
  bool IsWinAuthUser(const std::string& userName);
  int32_t ConfPassword(const std::string& userName, const std::string& password, bool windowsAuthenticated);
  int32_t GetLoginUser(stUserData& out) const;

  int32_t CameraCount() const { return camCount_; }

 private:
  int32_t ReadAudioMode();

  CMaralDlg* mainDlg_ = nullptr;  // not owned
  CAppLogMaral* log_;             // not owned
  // Null until SetPtrLink; the text and camera queries test it and fall back to empty results.
  COQelInfoOCX* info_ = nullptr;  // not owned

  std::string fontName_ = "Arial";
  // The base size follows from the screen type, while the real size is whatever SetScreenSize was
  // given.
  int32_t screenType_ = 0, baseWidth_ = 1024, baseHeight_ = 768, realWidth_ = 1024, realHeight_ = 768;
  // layout_ is 1 whenever viewMode_ is not 0, and infoMode_ stays within 1 to 3.
  int32_t viewMode_ = 0, layout_ = 1, infoMode_ = 2, liveLayout_ = 1, selectSV_ = 0;
  // camCount_ is 1 until the camera list is read, although channelTable_ is still empty then, so
  // lookups check both.
  int32_t page_ = 1, firstPage_ = 1, pageCount_ = 1, autoSeq_ = 0, selMtCh_ = 0, camCount_ = 1;
  std::vector<int32_t> channelTable_;  // element n: camera index of channel n
  ViewFps viewFps_ = kDefaultViewFps;
  // After StartDataGettingFirst has chosen the texts, the language in here is JPN, ERP or ENG.
  stAppSetData appSet_;
  stNodeInfo nodes_;
  stUserData loginUser_;
  int32_t audioMode_ = -1;  // read on first use
  // Filled by GetNodeFromMtCh on first need in audio mode 2 and then kept.
  ReceiverNodes receivers_;
};

}  // namespace tuvo::viewer
