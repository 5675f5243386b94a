/*
 * Loads the viewer's settings, users, texts and camera list through the linked information control
 * and answers other classes from them. Initialize fills the node table, SetPtrLink supplies the
 * control, StartDataGettingFirst reads settings and texts, and StartDataGettingSecond reads the
 * cameras and builds the channel table. The channel lookups go through that table to the control
 * and parse the record they get at each call. The view state (mode, layout, page, selected
 * channel) lives only here, and SetViewMode works out the page count from the camera count, so it
 * belongs after the camera list is loaded.
 */
#include "viewer/managers/info_mng_wnd.h"

#include <algorithm>
#include <cctype>

#include "viewer/controls/qel_info_ocx.h"
#include "viewer/shell/app_log_maral.h"
#include "viewer/records/list_text.h"
#include "viewer/shell/maral_dlg.h"

namespace tuvo::viewer {

namespace {
constexpr const char* kJapaneseFont = "ＭＳ ゴシック";
constexpr const char* kReceiverMain = "正受付装置";
constexpr const char* kReceiverSecond = "副受付装置";
constexpr const char* kReceiverSingle = "受付装置";
}  // namespace

CMInfoMngWnd::CMInfoMngWnd() : log_(&AppLog()) {}
// Destroys the window here, while the members of this class still exist.
CMInfoMngWnd::~CMInfoMngWnd() { Destroy(); }

int32_t CMInfoMngWnd::Initialize(CMaralDlg* mainDlg, CAppLogMaral* log) {
  if (!mainDlg) return -1;
  mainDlg_ = mainDlg;
  // A null log keeps the application log chosen in the constructor.
  if (log) log_ = log;
  // The Exists test lets a repeated call pass without creating a second window.
  if (!Exists() && !Create(mainDlg, {}, kInfoMngWndId, false)) return -1;
  nodes_ = ViewerNodeTable();
  return 0;
}

int32_t CMInfoMngWnd::SetPtrLink(COQelInfoOCX* info) {
  if (!info) return -1;
  info_ = info;
  return 0;
}

// Needs nodes_ from Initialize. The order matters: the settings must be read before the texts,
// because their language picks which text node is asked. A nonzero status of the control is passed
// on, and empty settings or frame rates give -1.
int32_t CMInfoMngWnd::StartDataGettingFirst() {
  if (!info_) return -1;
  const auto& a = nodes_;
  if (int32_t s = info_->StartDataGettingApp(a.address, a.ports[kNodeViewerSettings], a.nodes[kNodeViewerSettings]))
    return s;
  if (int32_t s = info_->StartDataGettingUser(a.address, a.ports[kNodeUser], a.nodes[kNodeUser])) return s;
  const std::string settings = info_->GetAppSetData();
  if (settings.empty()) return -1;
  ReadAppSetData(settings, appSet_);
  const std::string fps = info_->GetAppViewFps();
  if (fps.empty()) return -1;
  ReadViewFps(fps, viewFps_);
  // A reference, so the upper-casing and the ENG fallback below also change what GetLanguage
  // returns.
  std::string& lang = appSet_.language;
  // Taking unsigned char keeps toupper defined for bytes above 127, which a signed char would pass
  // as negative numbers.
  std::transform(lang.begin(), lang.end(), lang.begin(), [](unsigned char c) { return std::toupper(c); });
  int slot = kNodeTextsEnglish;
  if (lang == "JPN") {
    slot = kNodeTextsJapanese;
    fontName_ = kJapaneseFont;
  } else if (lang == "ERP") {
    // ERP keeps its language code but uses the English text slot set above.
    fontName_ = "Arial";
  } else {
    lang = "ENG";
    fontName_ = "Arial";
  }
  return info_->StartDataGettingLocalized(a.address, a.ports[static_cast<size_t>(slot)],
                                          a.nodes[static_cast<size_t>(slot)]);
}

int32_t CMInfoMngWnd::StartDataGettingSecond() {
  if (!info_) return -1;
  if (int32_t s = info_->StartDataGettingCamera(nodes_.address, nodes_.ports[kNodeCameraList],
                                                nodes_.nodes[kNodeCameraList]))
    return s;
  camCount_ = std::max(0, info_->GetCamCount());
  // Channels count from 1, so one extra element is needed and element 0 stays unused: three
  // cameras give {0, 1, 2, 3}.
  channelTable_.assign(static_cast<size_t>(camCount_) + 1, 0);
  for (int32_t n = 1; n <= camCount_; ++n) channelTable_[static_cast<size_t>(n)] = n;
  return 0;
}

// Turns each backslash followed by n into a real line break and leaves other backslashes alone.
// The fallback is returned as given, without this conversion, when there is no control or the text
// is empty.
std::string CMInfoMngWnd::GetSysString(const std::string& key, const std::string& fallback) {
  std::string text = info_ ? info_->GetSysString(key) : std::string();
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      out.push_back('\n');
      ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out.empty() ? fallback : out;
}

int32_t CMInfoMngWnd::GetAppSetData(stAppSetData& out) const {
  out = appSet_;
  return 0;
}
int32_t CMInfoMngWnd::GetAppViewFps(ViewFps& out) const {
  out = viewFps_;
  return 0;
}
int32_t CMInfoMngWnd::GetNodeInfo(stNodeInfo& out) const {
  out = nodes_;
  return 0;
}

int32_t CMInfoMngWnd::GetRegistry(const std::string& key, int32_t defaultValue, int32_t minimum, int32_t maximum) {
  // The max keeps std::clamp defined when the limits are reversed: with minimum 5 and maximum 3
  // the result is 5. The default is clamped as well.
  int32_t value = info_ ? info_->GetRegistry(key, defaultValue, minimum, maximum) : defaultValue;
  // Clamped here too: the value must stay in range even without a control.
  return std::clamp(value, minimum, std::max(minimum, maximum));
}

int32_t CMInfoMngWnd::SetScreenSize(int32_t screenType, int32_t width, int32_t height) {
  if (screenType != 0) {
    screenType_ = screenType;
    baseWidth_ = 1280, baseHeight_ = 1024;
  } else {
    screenType_ = 0;
    baseWidth_ = 1024, baseHeight_ = 768;
  }
  realWidth_ = width, realHeight_ = height;
  return 0;
}

int32_t CMInfoMngWnd::GetScreenSize(int32_t& type, int32_t& baseWidth, int32_t& baseHeight, int32_t& realWidth,
                                    int32_t& realHeight) const {
  type = screenType_, baseWidth = baseWidth_, baseHeight = baseHeight_;
  realWidth = realWidth_, realHeight = realHeight_;
  return 0;
}

// The result depends on the screen type, so SetScreenSize has to run first or the layout is that
// of type 0.
int32_t CMInfoMngWnd::GetDlgLayout(int32_t viewMode, PanelLayout& out) const {
  out = DlgLayout(screenType_, viewMode);
  return 0;
}

int32_t CMInfoMngWnd::GetSVLayout(int32_t viewMode, int32_t layout, ViewCellLayout& out) const {
  out = SVLayout(screenType_, viewMode, layout);
  return 0;
}

// Any mode other than 0 shows a single cell, so the requested layout is replaced by 1. The first
// page is set again, but page_ is not touched; SetPage checks a page against the new range.
int32_t CMInfoMngWnd::SetViewMode(int32_t mode, int32_t layout) {
  if (mode != 0) {
    // Saved only when leaving mode 0. Going from one nonzero mode to another would otherwise
    // overwrite the saved layout with 1.
    if (viewMode_ == 0) liveLayout_ = layout_;
    layout = 1;
  }
  layout_ = layout;
  viewMode_ = mode;
  firstPage_ = 1;
  const int32_t cells = CellsOfLayout(layout);
  // Layouts 2 to 6 share the cameras out over pages, rounding up: 10 cameras on 4 cells give 9 / 4
  // + 1 = 3 pages. Any other layout has one page per camera, so the count is 0 without cameras.
  pageCount_ = (layout >= 2 && layout <= 6) ? (camCount_ - 1) / cells + 1 : camCount_;
  return 0;
}

int32_t CMInfoMngWnd::GetViewMode(int32_t& mode, int32_t& layout) const {
  mode = viewMode_, layout = layout_;
  return 0;
}

int32_t CMInfoMngWnd::SetPage(int32_t page) {
  // A page outside the range falls back to 1 instead of failing, even when there are no pages.
  page_ = (page >= firstPage_ && page <= pageCount_) ? page : 1;
  return 0;
}

int32_t CMInfoMngWnd::GetPage(int32_t& page, int32_t& pageCount, int32_t& firstPage) const {
  page = page_, pageCount = pageCount_, firstPage = firstPage_;
  return 0;
}

int32_t CMInfoMngWnd::SetAutoSeq(int32_t state) {
  autoSeq_ = (state >= 0 && state <= 2) ? state : 0;
  return 0;
}

int32_t CMInfoMngWnd::SetInfoMode(int32_t mode) {
  if (mode >= 1 && mode <= 3) infoMode_ = mode;
  else infoMode_ = infoMode_ % 3 + 1;
  return 0;
}

// Channel 0 means that none is selected; an unknown channel is turned into it.
int32_t CMInfoMngWnd::SetSelMtCh(int32_t channel) {
  selMtCh_ = (channel >= 0 && channel <= camCount_) ? channel : 0;
  return 0;
}

int32_t CMInfoMngWnd::SetSelectSV(int32_t cell) {
  selectSV_ = cell;
  return 0;
}

int32_t CMInfoMngWnd::GetMtChRange(int32_t& first, int32_t& last) const {
  first = 1, last = camCount_;
  return 0;
}

int32_t CMInfoMngWnd::ReadAudioMode() {
  // Read once and kept, so a later change of the setting is not seen by this object. The lower
  // limit 0 ensures that -1 can only mean "not read yet".
  if (audioMode_ < 0) audioMode_ = GetRegistry("AUDIO_MODE", 0, 0, 9999);
  return audioMode_;
}

std::string CMInfoMngWnd::GetReceiverNode(const std::string& cameraName) {
  if (!info_) return {};
  const std::string text = info_->FindCamDataByName(cameraName);
  if (text.empty()) return {};
  stCamData record;
  ReadCamText(text, record);
  return record.nodes.nodes[kCamLiveAudio];
}

// A channel out of range returns 0 and leaves the record untouched, so 0 alone does not prove that
// a camera was found. Only a channel whose data text is empty gives -1.
int32_t CMInfoMngWnd::GetNodeFromMtCh(int32_t channel, stCamData& record) {
  const int32_t audioMode = ReadAudioMode();
  if (channel < 1 || channel > camCount_ || static_cast<size_t>(channel) >= channelTable_.size()) return 0;
  const std::string text = info_ ? info_->GetCamData(channelTable_[static_cast<size_t>(channel)]) : std::string();
  if (text.empty()) return -1;
  ReadCamText(text, record);
  // The receivers matter only in audio mode 2. Once the main node is found it is kept; until then
  // each call looks again, first for the main and second pair, then for a single receiver, which
  // leaves the second empty.
  if (audioMode == 2 && receivers_.main.empty()) {
    receivers_.main = GetReceiverNode(kReceiverMain);
    if (!receivers_.main.empty()) {
      receivers_.second = GetReceiverNode(kReceiverSecond);
    } else {
      receivers_.main = GetReceiverNode(kReceiverSingle);
      receivers_.second.clear();
    }
  }
  DeriveCamNodes(record, audioMode, receivers_);
  return 0;
}

// Tries the channels in order, reading and parsing a record for each, and returns the first match
// or 0.
int32_t CMInfoMngWnd::GetMtChFromNode(const std::string& liveVideoNode) {
  for (int32_t channel = 1; channel <= camCount_; ++channel) {
    stCamData record;
    if (GetNodeFromMtCh(channel, record) != 0) continue;
    // Before the camera list is loaded the count is 1 but the table is empty, and GetNodeFromMtCh
    // then returns 0 without filling the record. Stopping here keeps that record from being
    // compared.
    if (static_cast<size_t>(channel) >= channelTable_.size()) break;
    if (record.nodes.nodes[kCamLiveVideo] == liveVideoNode) return channel;
  }
  return 0;
}

// Returns 0 in every case and leaves the output unchanged when the channel or the control is
// missing, so callers should pass in an empty string and test it.
int32_t CMInfoMngWnd::GetPosInfoFromMtCh(int32_t channel, int32_t positionId, std::string& out) {
  if (channel < 1 || channel > camCount_) {
    if (log_) log_->Error(0, "### APP CMInfoMngWnd::GetPosInfoFromMtCh", "Check", "nMtCh=" + std::to_string(channel));
    return 0;
  }
  if (static_cast<size_t>(channel) >= channelTable_.size() || !info_) return 0;
  out = info_->GetCamPosData(channelTable_[static_cast<size_t>(channel)], positionId);
  return 0;
}

int32_t CMInfoMngWnd::GetPosInfoNextFromMtCh(int32_t channel, int32_t positionId, int32_t direction,
                                             std::string& out) {
  if (channel < 1 || channel > camCount_) {
    if (log_)
      log_->Error(0, "### APP CMInfoMngWnd::GetPosInfoNextFromMtCh", "Check", "nMtCh=" + std::to_string(channel));
    return 0;
  }
  if (static_cast<size_t>(channel) >= channelTable_.size() || !info_) return 0;
  out = info_->GetCamPosDataNext(channelTable_[static_cast<size_t>(channel)], positionId, direction != 0 ? 1 : 0);
  return 0;
}

int32_t CMInfoMngWnd::GetCamTypeFunction(const std::string& cameraType, std::string& out) {
  out = info_ ? info_->GetCamTypeFunction(cameraType) : std::string();
  return 0;
}

int32_t CMInfoMngWnd::GetUserCount() { return info_ ? info_->GetUserCount() : 0; }

int32_t CMInfoMngWnd::GetUser(int32_t index, std::string& out) {
  const std::string text = info_ ? info_->GetUserData(index) : std::string();
  GetNextString(text, out);
  return 0;
}

bool CMInfoMngWnd::IsWinAuthUser(const std::string& userName) {
  const std::string a = info_ ? info_->GetUserAuthority(userName) : std::string();
  // The third character is the flag. A text of 10 characters or fewer, such as the empty one for a
  // missing control, counts as no.
  return a.size() > 10 && a[2] == '1';
}

int32_t CMInfoMngWnd::ConfPassword(const std::string& userName, const std::string& password,
                                   bool windowsAuthenticated) {
  const std::string a = info_ ? info_->GetUserAuthority(userName) : std::string();
  // Parsed into a copy, so an authority text that cannot be read leaves the current login as it
  // was.
  stUserData rights = loginUser_;
  if (!ReadAuthority(a, rights)) return -1;
  loginUser_ = rights;
  // The password check is left out only if the caller reports a Windows login and the user's own
  // rights allow it; one of the two is not enough.
  if (!(windowsAuthenticated && loginUser_.winAuth == 1)) {
    if (!info_) return -1;
    if (int32_t s = info_->CheckUser(userName, password)) return s;
  }
  loginUser_.userName = userName;
  return 0;
}

int32_t CMInfoMngWnd::GetLoginUser(stUserData& out) const {
  out = loginUser_;
  return 0;
}

}  // namespace tuvo::viewer
