/*
 * Holds the fixed table of device types and answers lookups on it. FindDeviceModel scans the table
 * for a type; ServiceNode and MotionIdOffset build on it, and GetChannelNode builds on
 * ServiceNode. ParseChannelNode goes the other way, comparing a node's first segment with the same
 * service names. The summary makers at the end turn channel marks into text, with labels from the
 * text table.
 */
#include "setup/core/device_models.h"

#include "setup/core/profile_file.h"
#include "setup/core/text_table.h"

namespace tuvo::setup {
namespace {

constexpr DeviceKind kEnc4 = DeviceKind::kEncoder4;
constexpr DeviceKind kCam = DeviceKind::kCamera;
constexpr DeviceKind kEncS = DeviceKind::kEncoderSerial;

//                 type      service              progress key           kind  high  mcast audio serial password
constexpr std::array<DeviceModel, 18> kModels = {{
    {"KD-101", "tuvo.com.kd-101", "RES_SV_COMM_KD101", kEncS, true, false, false, true, ""},
    {"KD-102", "tuvo.com.kd-102", "RES_SV_COMM_KD102", kCam, true, false, false, false, ""},
    {"KD-103", "tuvo.com.kd-103", "RES_SV_COMM_KD103", kCam, false, true, false, false, "pd-h73"},
    {"KD-104", "tuvo.com.kd-104", "RES_SV_COMM_KD104", kCam, true, false, false, false, ""},
    {"KD-105", "tuvo.com.kd-105", "RES_SV_COMM_KD105", kCam, true, false, false, false, ""},
    {"KD-106", "tuvo.com.kd-106", "RES_SV_COMM_KD106", kCam, false, true, false, false, "tb-g948"},
    {"KD-107", "tuvo.com.kd-107", "RES_SV_COMM_KD107", kCam, true, false, false, false, ""},
    {"KD-108", "tuvo.com.kd-108", "RES_SV_COMM_KD108", kCam, true, false, false, false, ""},
    {"KD-109", "tuvo.com.kd-109", "RES_SV_COMM_KD109", kEnc4, false, true, true, true, "wk-m6"},
    {"KD-110", "tuvo.com.kd-110", "RES_SV_COMM_KD110", kCam, false, true, false, false, "zqv"},
    {"KD-111", "tuvo.com.kd-111", "RES_SV_COMM_KD111", kCam, false, true, true, false, "zqv"},
    {"KD-112", "tuvo.com.kd-112", "RES_SV_COMM_KD112", kCam, false, true, true, false, "zqv"},
    {"KD-113", "tuvo.com.kd-113", "RES_SV_COMM_KD113", kCam, false, true, false, false, "zqv"},
    {"KD-114", "tuvo.com.kd-114", "RES_SV_COMM_KD114", kCam, false, true, false, false, "zqv"},
    {"KD-115", "tuvo.com.kd-115", "RES_SV_COMM_KD115", kCam, false, true, true, false, "zqv"},
    {"KD-116", "tuvo.com.kd-116", "RES_SV_COMM_KD116", kCam, false, true, true, false, "zqv"},
    {"KD-117", "tuvo.com.kd-117", "RES_SV_COMM_KD117", kCam, false, true, true, false, "zqv"},
    {"ADAM", "tuvo.com.adam-6050", "RES_SV_COMM_ADAM6050", DeviceKind::kIoModule, false, false, false, false, ""},
}};

std::string Mark(bool present, int position) { return present ? std::to_string(position) : "-"; }

std::string Group(const std::string& label, const std::string& marks) { return "[ " + label + " : " + marks + " ]"; }

// Marks for the first `count` entries, numbered from 1: {true, false, true, true} with count 4
// gives "1 - 3 4". `count` must not exceed N, as the index is not checked.
template <size_t N>
std::string Marks(const std::array<bool, N>& set, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) out += " ";
    out += Mark(set[i], static_cast<int>(i) + 1);
  }
  return out;
}

}  // namespace

const std::array<DeviceModel, 18>& DeviceModels() { return kModels; }

// Compares characters, not pointers, because `type` is a string_view. The result points into the
// constant table, so it stays valid while the program runs and is not to be freed.
const DeviceModel* FindDeviceModel(std::string_view type) {
  for (const DeviceModel& model : kModels) {
    if (type == model.type) return &model;
  }
  return nullptr;
}

std::string ServiceNode(std::string_view type) {
  const DeviceModel* model = FindDeviceModel(type);
  return model != nullptr ? std::string(model->service) + "[0]" : std::string();
}

// Motion 2 of a kEncoder4 device is alarm id 5 (2 + 3), on a camera 3 (2 + 1). -1 means there is
// no offset, for the I/O module and for unknown types, so test for it before adding.
int MotionIdOffset(std::string_view type) {
  const DeviceModel* model = FindDeviceModel(type);
  if (model == nullptr || model->kind == DeviceKind::kIoModule) return -1;
  return model->kind == DeviceKind::kEncoder4 ? 3 : 1;
}

// "KD-109", unit 2, channel 3 gives "tuvo.com.kd-109[0]/unit[2]/ch[3]". The numbers go in as
// given, with no range check.
std::string GetChannelNode(std::string_view type, int unit, int channel) {
  return ServiceNode(type) + "/unit[" + std::to_string(unit) + "]/ch[" + std::to_string(channel) + "]";
}

// A node without a slash is taken as a service name alone, and unit and channel become 0. An
// unknown service leaves `type` as the caller set it, so clear it first to tell the cases apart.
void ParseChannelNode(std::string_view node, std::string& type, int& unit, int& channel) {
  const size_t slash = node.find('/');
  const std::string_view service = node.substr(0, slash);
  for (const DeviceModel& model : kModels) {
    if (service == std::string(model.service) + "[0]") type = model.type;
  }
  std::string_view rest = slash == std::string_view::npos ? std::string_view() : node.substr(slash + 1);
  const size_t second = rest.find('/');
  const std::string_view unitPart = rest.substr(0, second);
  rest = second == std::string_view::npos ? std::string_view() : rest.substr(second + 1);
  // "unit[N]" and "ch[N]": the digits between the bracket and the end.
  unit = unitPart.size() > 6 ? LeadingInt(unitPart.substr(5, unitPart.size() - 6)) : 0;
  // "ch[3]" has 5 characters: skipping 3 and taking 5 - 4 = 1 leaves "3". The size test keeps the
  // subtraction from wrapping below zero and gives 0 for "ch[]".
  channel = rest.size() > 4 ? LeadingInt(rest.substr(3, rest.size() - 4)) : 0;
}

std::string MakeEncoderInfo(const ChannelMarks& m, const TextTable& texts) {
  return Group(texts.GetResString("RES_INFO_CH"), Marks(m.video, 4)) + "  " +
         Group(texts.GetResString("RES_INFO_MOTION"), Marks(m.motion, 4)) + "  " +
         Group(texts.GetResString("RES_INFO_ALARM"), Marks(m.alarm, 4));
}

// A camera shows one video, one motion and two alarm marks, though ChannelMarks has room for four
// of each.
std::string MakeCameraInfo(const ChannelMarks& m, const TextTable& texts) {
  return Group(texts.GetResString("RES_INFO_CH"), Marks(m.video, 1)) + "  " +
         Group(texts.GetResString("RES_INFO_MOTION"), Marks(m.motion, 1)) + "  " +
         Group(texts.GetResString("RES_INFO_ALARM"), Marks(m.alarm, 2));
}

std::string MakeIoInfo(const ChannelMarks& m, const TextTable& texts) {
  return Group(texts.GetResString("RES_INFO_ALARM"), Marks(m.io, 18));
}

}  // namespace tuvo::setup
