/*
 * Puts a G.711 player behind a window control that containers drive by dispatch id. Calls come in
 * through the table built in Dispatch, are checked against streaming_ where a change during play
 * is refused, and go on to player_ or its session. A result of 2 from that check means the call
 * does not fit the current state and nothing was touched. In the other direction, window messages
 * bound in the constructor come back through OnMessage and leave as container events.
 */
#include "controls/g711/tuvo_g711_ctrl.h"

#include <QMessageBox>

#include "controls/common/placeholder.h"
#include "controls/g711/stream_target.h"

namespace tuvo::controls {
namespace {

constexpr const char* kFileVersion = "1.0.0.1";

}  // namespace

CTuvoG711Ctrl::CTuvoG711Ctrl(std::shared_ptr<MixedAudioOutput> output) : player_(std::move(output)) {
  events_.Bind(kEvErrorMessage, kEvG711Error);
}

// Destroy is called while this class is still whole; from a base destructor, virtual calls would
// no longer reach the overrides here.
CTuvoG711Ctrl::~CTuvoG711Ctrl() { Destroy(); }

void CTuvoG711Ctrl::OnCreate() {
  // The owner can be set only now, because the constructor runs before there is a window handle.
  player_.SetOwner(Handle());
  player_.CreateBuffer();
}

void CTuvoG711Ctrl::OnDestroy() {
  // The flag is cleared only if the player's stop returns 0, but the owner is cleared in either
  // case, since the handle goes away with the window.
  if (streaming_ != 0 && player_.Stop() == 0) streaming_ = 0;
  player_.SetOwner({});
}

void CTuvoG711Ctrl::OnPaint(desk::Painter& painter) {
  DrawNamePlaceholder(painter, ClientRect(), "TuvoG711");
}

intptr_t CTuvoG711Ctrl::OnMessage(const desk::WindowMessage& message) {
  // A message that matches no bound event raises nothing, and the return value is 0 in both cases.
  const auto raised = events_.Match(message);
  if (!raised) return 0;
  MutexLock lock(eventLock_);
  FireEvent(raised->dispid, {raised->type, raised->code});
  return 0;
}

int32_t CTuvoG711Ctrl::SetStreamTargetAddress(const std::string& ipAddress, int32_t port,
                                              const std::string& nodePathName, const std::string& loginName,
                                              const std::string& password, int32_t sessionTime) {
  if (streaming_ != 0) return 2;
  return SetStreamAddress(player_.Session(), ipAddress, port, nodePathName, loginName, password, sessionTime);
}

int32_t CTuvoG711Ctrl::SetStreamTargetNode(const std::string& serviceName, int32_t serviceId,
                                           const std::string& nodePathName, const std::string& loginName,
                                           const std::string& password, int32_t sessionTime) {
  if (streaming_ != 0) return 2;
  return SetStreamNode(player_.Session(), serviceName, serviceId, nodePathName, loginName, password, sessionTime);
}

int32_t CTuvoG711Ctrl::SetStreamTargetPath(const std::string& fullPathNode, const std::string& loginName,
                                           const std::string& password, int32_t sessionTime) {
  // The check for a running stream is made in SetStreamTargetNode, so this form also returns 2
  // while playing.
  return SetStreamTargetNode("", 0, fullPathNode, loginName, password, sessionTime);
}

int32_t CTuvoG711Ctrl::StartStream(int32_t sid) {
  if (streaming_ != 0) return 2;
  const int32_t result = player_.Start(sid);
  // A failed start leaves the flag at 0, so the target can still be changed and the start tried
  // again.
  if (result == 0) streaming_ = 1;
  return result;
}

int32_t CTuvoG711Ctrl::StopStream() {
  if (streaming_ == 0) return 2;
  const int32_t result = player_.Stop();
  if (result == 0) streaming_ = 0;
  return result;
}

int32_t CTuvoG711Ctrl::SetBufferSize(int32_t size) {
  if (streaming_ != 0) return 2;
  return player_.SetBufferSize(size);
}

// There is no check of streaming_ here, unlike the buffer size: the volume may change during play.
int32_t CTuvoG711Ctrl::SetVolume(int32_t volume) { return player_.SetVolume(volume); }

void CTuvoG711Ctrl::AboutBox() {
  QMessageBox::about(nullptr, "About TuvoG711", QString("TuvoG711 Version ") + kFileVersion);
}

const desk::DispatchTable<CTuvoG711Ctrl>& CTuvoG711Ctrl::Dispatch() {
  using C = CTuvoG711Ctrl;
  // Built once, on the first call, and shared by all instances. Ids 1 to 5 carry the same method
  // names as in the microphone control's table.
  static const desk::DispatchTable<C> table = [] {
    desk::DispatchTable<C> t;
    t.Method(1, "SetStreamTargetAddress", &C::SetStreamTargetAddress)
        .Method(2, "SetStreamTargetNode", &C::SetStreamTargetNode)
        .Method(3, "SetStreamTargetPath", &C::SetStreamTargetPath)
        .Method(4, "StartStream", &C::StartStream)
        .Method(5, "StopStream", &C::StopStream)
        .Method(6, "SetBufferSize", &C::SetBufferSize)
        .Method(7, "SetVolume", &C::SetVolume)
        .Method(-552, "AboutBox", &C::AboutBox);
    return t;
  }();
  return table;
}

bool RegisterTuvoG711Control() {
  return desk::ControlRegistry::Register(
      {kTuvoG711ProgId, kTuvoG711ClassId, [] { return std::make_unique<CTuvoG711Ctrl>(); }});
}

}  // namespace tuvo::controls
