/*
 * Wraps three client session handles, two for streams and one for the camera, behind plain calls.
 * A new stream target is set on the handle that was standing by, which then serves StartStream,
 * StopStream and ExitStreamTarget; the handle it replaces is stopped and ended within the same
 * call. Start calls act on the target set earlier, so the target call comes first. Incoming
 * messages enter through Message, which picks the receiver under the mutex that SetReceivers and
 * Detach also take to change the receivers.
 */
#include "controls/jpeg/jpeg_session_client.h"

#include <utility>

namespace tuvo::controls {
namespace {

constexpr const char* kStreamInterface = "stream.video.jpeg";
constexpr const char* kCameraInterface = "control.camera";

// Turns a session's true into 0 and its false into 1, the convention of the stream and camera
// target calls.
int32_t Status(bool ok) { return ok ? 0 : 1; }

}  // namespace

CJpegSessionClient::CJpegSessionClient()
    : active_(std::make_unique<TuvoClientSessionStream>(0, 0, kMakeShared)),
      standby_(std::make_unique<TuvoClientSessionStream>(0, 0, kMakeShared)),
      camera_(0, 0, kMakeShared) {
  // The second argument comes back as the argument of Message. Both stream handles use 0, so they
  // can swap roles without registering again.
  active_->SetClient(this, 0);
  standby_->SetClient(this, 0);
  camera_.SetClient(this, 1);
}

CJpegSessionClient::~CJpegSessionClient() { Detach(); }

void CJpegSessionClient::SetReceivers(CJpegRenderer* pictures, CJpegMouseCamCtrl* replies) {
  // Message holds this mutex during a delivery, so this call waits for one in progress; after it
  // returns, the previous receivers get nothing more from here.
  MutexLock lock(receiversMutex_);
  pictures_ = pictures;
  replies_ = replies;
}

void CJpegSessionClient::RetireStandby() {
  // Callers swap the handles first, so this is the session that was active until then. Its results
  // are dropped and do not affect the status of the new target.
  standby_->StopStream();
  standby_->ExitTarget(0);
}

int32_t CJpegSessionClient::SetStreamTargetAddress(const std::string& address, int32_t port, const std::string& node,
                                                   const std::string& login, const std::string& password,
                                                   int32_t sessionTime) {
  // The swap comes before the target is set, so the new target never touches the handle still
  // carrying the old stream. That stream is retired below even when the new target fails.
  std::swap(active_, standby_);
  const bool ok = active_->SetTargetAddress(BaseString(address), port, BaseString(node), BaseString(login),
                                           BaseString(password), sessionTime, -1);
  RetireStandby();
  return Status(ok);
}

int32_t CJpegSessionClient::SetStreamTargetNode(const std::string& service, int32_t serviceId,
                                                const std::string& node, const std::string& login,
                                                const std::string& password, int32_t sessionTime) {
  std::swap(active_, standby_);
  // An empty service name selects the target by node alone, and serviceId is then ignored.
  const bool ok = service.empty()
                      ? active_->SetTarget(BaseString(node), BaseString(login), BaseString(password), sessionTime, -1)
                      : active_->SetTargetNode(BaseString(service), serviceId, BaseString(node), BaseString(login),
                                              BaseString(password), sessionTime, -1);
  RetireStandby();
  return Status(ok);
}

int32_t CJpegSessionClient::StartStream(int32_t fps, int32_t streamId) {
  // A streamId of 0 or less is passed on as -1, while 5 stays 5.
  return Status(active_->StartVideoStream(BaseString(kStreamInterface), fps, streamId > 0 ? streamId : -1));
}

int32_t CJpegSessionClient::StopStream() { return Status(active_->StopStream()); }

int32_t CJpegSessionClient::ExitStreamTarget() { return Status(active_->ExitTarget(0)); }

int32_t CJpegSessionClient::SetCamCtrlTargetAddress(const std::string& address, int32_t port,
                                                    const std::string& node, const std::string& login,
                                                    const std::string& password, int32_t sessionTime) {
  // The camera has no standby handle: the same session is given the new target in place.
  return Status(camera_.SetTargetAddress(BaseString(address), port, BaseString(node), BaseString(login),
                                         BaseString(password), sessionTime, -1));
}

int32_t CJpegSessionClient::SetCamCtrlTargetNode(const std::string& service, int32_t serviceId,
                                                 const std::string& node, const std::string& login,
                                                 const std::string& password, int32_t sessionTime) {
  const bool ok = service.empty()
                      ? camera_.SetTarget(BaseString(node), BaseString(login), BaseString(password), sessionTime, -1)
                      : camera_.SetTargetNode(BaseString(service), serviceId, BaseString(node), BaseString(login),
                                              BaseString(password), sessionTime, -1);
  return Status(ok);
}

int32_t CJpegSessionClient::StartCamCtrl(int32_t multidropId) {
  UtilValues parameters(0, kValuesTree, kMakeShared);
  // The id travels as a parameter of the start request: StartCamCtrl(3) reaches the camera node as
  // START with id=3.
  parameters.PutValue("/id", UtilTypedValue(multidropId, 0, kMakeOwning));
  return Status(camera_.StartControl(BaseString(kCameraInterface), parameters, -1));
}

int32_t CJpegSessionClient::StopCamCtrl() { return Status(camera_.StopControl(-1)); }

int32_t CJpegSessionClient::ExitCamCtrlTarget() { return Status(camera_.ExitTarget(0)); }

void CJpegSessionClient::Detach() {
  {
    // The inner block gives the mutex up before the sessions are reset, so Reset does not run
    // under the lock that Message needs.
    MutexLock lock(receiversMutex_);
    pictures_ = nullptr;
    replies_ = nullptr;
  }
  // The sessions end when their last reference goes; a delivery in flight
  // finds no receiver.
  active_->Reset();
  standby_->Reset();
  camera_.Reset();
}

int32_t CJpegSessionClient::Message(TuvoMessage& message, int32_t argument) {
  MutexLock lock(receiversMutex_);
  if (argument == 1 || pictures_ == nullptr) {
    if (replies_ != nullptr) replies_->Reply(message);
  } else {
    pictures_->Picture(message);
  }
  // The result is 1 whether or not a receiver was there to take the message.
  return 1;
}

// This and the two calls below implement CamCommandSender on the camera session. They return its
// bool unchanged, not the 0 or 1 of Status.
bool CJpegSessionClient::GetControl(const UtilValues& parameters, int32_t waitMs) {
  return camera_.GetControl(parameters, false, waitMs);
}

bool CJpegSessionClient::SetControl(const UtilValues& parameters, int32_t waitMs) {
  return camera_.SetControl(parameters, waitMs);
}

bool CJpegSessionClient::ExecuteControl(const UtilValues& parameters, int32_t waitMs) {
  return camera_.ExecuteControl(parameters, waitMs);
}

}  // namespace tuvo::controls
