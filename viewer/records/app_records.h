#pragma once
// The viewer's plain records: settings, node table, camera, logged-in user
// and layout item. The information manager owns one of each and hands out
// copies; all are values.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tuvo::viewer {

// The viewer settings, read by position from the values of "/set" of the
// viewer's settings node.
struct stAppSetData {
  std::string language = "Eng";
  std::string systemName = "Orvane Security System";
  int32_t windowCount = 4;
  // The Windows default "C:\" has no meaning here; the root folder stands in.
  std::string stillFolder = "/";
  std::string aviFolder = "/";
  int32_t liveAutoSQInterval = 30;
  int32_t manualRecTime = 300;
  int32_t manualRecFramerate = 10;
  int32_t searchCount = 100;
  int32_t exportMaxTime = 10;
  int32_t imageSizeType = 0;
  int32_t beepEventPeriod = 0;
  std::string beepEventFileName;
  int32_t beepErrorPeriod = 0;
  std::string beepErrorFileName;
};

// Fills all fifteen fields in order; a list that ends early leaves the
// remaining fields empty or 0, not at their defaults.
void ReadAppSetData(std::string_view list, stAppSetData& record);

constexpr int kViewFpsCount = 9;
using ViewFps = std::array<int32_t, kViewFpsCount>;
constexpr ViewFps kDefaultViewFps{30, 30, 7, 3, 2, 2, 1, 20, 15};
void ReadViewFps(std::string_view list, ViewFps& fps);

constexpr int kNodeSlots = 12;
struct stNodeInfo {
  std::string address;  // empty: the control finds the service by name
  std::array<int32_t, kNodeSlots> ports{};
  std::array<std::string, kNodeSlots> nodes;
};

// Slots of the viewer's own node table.
enum NodeSlot : int {
  kNodeCameraList = 0,
  kNodeAlarmDatabase = 1,
  kNodeEventLog = 2,
  kNodeExport = 3,
  kNodeUser = 4,
  kNodeViewerSettings = 5,
  kNodePlayPrefix = 6,
  kNodeTextsJapanese = 7,
  kNodeTextsEnglish = 8,
};
stNodeInfo ViewerNodeTable();

// Slots of a camera record's node table.
enum CamNodeSlot : int {
  kCamLiveVideo = 1,
  kCamLiveAudio = 2,
  kCamLiveAudioIn = 3,
  kCamControl = 4,
  kCamPlayVideo = 5,
  kCamPlayAudio = 6,
  kCamPlayReceiver = 7,
  kCamRecVideo = 8,
  kCamRecAudio = 9,
  kCamRecReceiver = 10,
  kCamPlayReceiver2 = 11,
};

constexpr std::string_view kPlayPrefix = "tuvo.play[0]/";
constexpr std::string_view kRecPrefix = "tuvo.rec[0]/";

struct stCamData {
  int32_t cameraId = -1;
  std::string name;
  std::string controlType;
  int32_t controlId = -1;
  int32_t framerate = 3;
  stNodeInfo nodes;
  int32_t exControl = -1;
  std::string exName;
  std::string exCommand;
  int32_t preRecPeriod = 0;
};

// Reads the fourteen values of a camera text into the record (fields the
// text does not reach are still overwritten with empty or 0).
void ReadCamText(std::string_view camText, stCamData& record);
// The receiver nodes of audio mode 2: the live audio targets of the main
// and the second receiving station; empty when there is none.
struct ReceiverNodes {
  std::string main;
  std::string second;
};
// Derives the playback and recording node slots (5 to 11) from the live
// slots read before.
void DeriveCamNodes(stCamData& record, int32_t audioMode, const ReceiverNodes& receivers);

struct stUserData {
  std::string userName;
  int32_t authLive = 0;
  int32_t winAuth = 0;
  int32_t authControl = 0;
  int32_t authPlay = 0;
  int32_t authRec = 0;
  int32_t authExport = 0;
};

// The six rights from an authority text ("1," + the flags); false (nothing
// set) for a text of 10 characters or fewer.
bool ReadAuthority(std::string_view authority, stUserData& user);

struct Rect4 {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const Rect4&) const = default;
};
struct stLayoutItem {
  int32_t shown = 0;
  Rect4 rect;
  bool operator==(const stLayoutItem&) const = default;
};

}  // namespace tuvo::viewer
