/*
 * Puts the microphone sender behind a window control that containers drive by dispatch id. The
 * target calls write to the sender's session, and StartStream then has the sender open its stream
 * on that same session, so the target is set first. started_ decides which calls are allowed:
 * while it is set, targets and a second start are refused with 2, and while it is clear, a stop
 * is. Other results are passed on from the sender or the target helpers.
 */
#include "controls/g711in/tuvo_g711_in_ctrl.h"

#include <QMessageBox>

#include "controls/common/placeholder.h"
#include "controls/g711/stream_target.h"

namespace tuvo::controls {
namespace {

constexpr const char* kFileVersion = "1.0.0.1";

}  // namespace

CTuvoG711InCtrl::CTuvoG711InCtrl(std::shared_ptr<CaptureBackend> capture) : sender_(std::move(capture)) {}

// Called here because virtual calls made from a base destructor would no longer reach this class's
// overrides.
CTuvoG711InCtrl::~CTuvoG711InCtrl() { Destroy(); }

void CTuvoG711InCtrl::OnPaint(desk::Painter& painter) { DrawEllipsePlaceholder(painter, ClientRect()); }

int32_t CTuvoG711InCtrl::SetStreamTargetAddress(const std::string& ipAddress, int32_t port,
                                                const std::string& nodePathName, const std::string& loginName,
                                                const std::string& password, int32_t sessionTime) {
  // Checked before the session is touched, so a running stream keeps the target it was started
  // with.
  if (started_ != 0) return 2;
  return SetStreamAddress(sender_.Session(), ipAddress, port, nodePathName, loginName, password, sessionTime);
}

int32_t CTuvoG711InCtrl::SetStreamTargetNode(const std::string& serveiceName, int32_t serviceId,
                                             const std::string& nodePathName, const std::string& loginName,
                                             const std::string& password, int32_t sessionTime) {
  if (started_ != 0) return 2;
  return SetStreamNode(sender_.Session(), serveiceName, serviceId, nodePathName, loginName, password, sessionTime);
}

int32_t CTuvoG711InCtrl::SetStreamTargetPath(const std::string& fullPathNode, const std::string& loginName,
                                             const std::string& password, int32_t sessionTime) {
  // No check of its own: SetStreamTargetNode returns 2 if the stream is running.
  return SetStreamTargetNode("", 0, fullPathNode, loginName, password, sessionTime);
}

int32_t CTuvoG711InCtrl::StartStream() {
  if (started_ != 0) return 2;
  const int32_t result = sender_.Start();
  // A start that fails returns 1 and leaves the flag at 0, so StopStream then answers 2 and
  // StartStream may be tried again.
  if (result == 0) started_ = 1;
  return result;
}

int32_t CTuvoG711InCtrl::StopStream() {
  if (started_ == 0) return 2;
  const int32_t result = sender_.Stop();
  // After a failed stop the control still counts as started: new targets stay refused, and
  // StopStream can be called again to finish the stop.
  if (result == 0) started_ = 0;
  return result;
}

void CTuvoG711InCtrl::AboutBox() {
  // The message box is modal, so the call returns only when the user has closed it.
  QMessageBox::about(nullptr, "About TuvoG711In", QString("TuvoG711In Version ") + kFileVersion);
}

const desk::DispatchTable<CTuvoG711InCtrl>& CTuvoG711InCtrl::Dispatch() {
  using C = CTuvoG711InCtrl;
  // Built once, on the first call, then shared by all instances.
  static const desk::DispatchTable<C> table = [] {
    desk::DispatchTable<C> t;
    t.Method(1, "SetStreamTargetAddress", &C::SetStreamTargetAddress)
        .Method(2, "SetStreamTargetNode", &C::SetStreamTargetNode)
        .Method(3, "SetStreamTargetPath", &C::SetStreamTargetPath)
        .Method(4, "StartStream", &C::StartStream)
        .Method(5, "StopStream", &C::StopStream)
        .Method(-552, "AboutBox", &C::AboutBox);
    return t;
  }();
  return table;
}

bool RegisterTuvoG711InControl() {
  // The factory passes no capture backend, so a control made through the registry uses the
  // process's default one.
  return desk::ControlRegistry::Register(
      {kTuvoG711InProgId, kTuvoG711InClassId, [] { return std::make_unique<CTuvoG711InCtrl>(); }});
}

}  // namespace tuvo::controls
