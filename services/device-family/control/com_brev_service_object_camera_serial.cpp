// The serial side of the camera control object: the port monitor that
// reserves the encoder's serial port while clients are there, and its two
// rate-limited error reports.
#include "platform/clock/clock.h"
#include "services/device-family/control/com_brev_service_object_camera_ctrl.h"

namespace tuvo {
namespace {

// Serial port states of the unit record.
enum PortState : int32_t {
  // The numbers are the device window's own port states, so they are compared and written back as
  // they stand; a state not handled in the monitor's switch is left alone.
  kNoSession = 0,
  kUnauthorized = 1,
  kWanted = 2,
  kRefused = 4,
  kReserved = 6,
  kFailed = 8,
  kConnected = 9,
  kReleaseWanted = 13,
  kIdle = 15,
};

constexpr int64_t kMinuteMs = 60000;

}  // namespace

// Each pass reads the state once and takes at most one step from it, so a failed port goes 8 to 2
// in one pass and is reserved in a later one.
void ComBrevServiceObjectCameraCtrl::OnPortMonitor() {
  const auto device = Device();
  if (!device) return;
  int32_t s = device->GetSerialState(unitId_, channelId_);
  // With no client and no order to keep the port, a connected port is disconnected first, and a
  // later pass that still finds 13 makes it 15. Other states except 0 go straight to 15, which
  // also ends a reservation under way.
  if (!keepPort_ && CountSessions() == 0) {
    if (s == kConnected) {
      device->SetSerialState(unitId_, channelId_, kReleaseWanted);
      device->DisconnectSerial(unitId_, channelId_);
      // The local copy follows the change, so the switch below does not act on the state just
      // left.
      s = kReleaseWanted;
    } else if (s != kNoSession) {
      device->SetSerialState(unitId_, channelId_, kIdle);
      s = kIdle;
    }
  }
  switch (s) {
    case kUnauthorized:
      device->SetSerialState(unitId_, channelId_, kWanted);
      if (ReportDue(lastUnauthorizedMs_)) Report("SerialUnauthorized", "/string/service/com/serialUnauthorized");
      break;
    case kWanted:
      device->ReserveSerial(unitId_, channelId_);
      break;
    case kRefused:
      device->ReleaseSerial(unitId_, channelId_);
      // Refusals and failures share one time stamp, so either report holds back the other.
      if (ReportDue(lastReserveErrorMs_)) Report("SerialReserveError", "/string/service/com/serialReserveError");
      break;
    case kReserved:
      device->ConnectSerial(unitId_, channelId_);
      break;
    case kFailed:
      device->SetSerialState(unitId_, channelId_, kWanted);
      if (ReportDue(lastReserveErrorMs_)) Report("SerialReserveError", "/string/service/com/serialReserveError");
      break;
    default:
      break;
  }
}

bool ComBrevServiceObjectCameraCtrl::ReportDue(int64_t& lastMs) {
  const int64_t now = Clock::WallMs();
  // With an interval of 1 and a last report at 100000, 160000 is still too early and 160001 is
  // due.
  if (lastMs + errorIntervalMin_ * kMinuteMs >= now) return false;
  lastMs = now;
  return true;
}

void ComBrevServiceObjectCameraCtrl::Report(const char* text, const char* path) {
  const std::string point =
      serviceName_ + "[0]/unit[" + std::to_string(unitId_) + "]/ch[" + std::to_string(videoChannel_) + "]";
  log_.Warn(unitId_, BaseString(text), BaseString(path), videoChannel_, BaseString(point), 0);
}

}  // namespace tuvo
