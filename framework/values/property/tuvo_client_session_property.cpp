/*
 * Gives a program access to a service's configuration, either from local files or through a
 * session with the running service. Setting a target node fixes the mode, StartProperty then loads
 * the tree or starts the remote session, and SaveProperty writes back whichever is in use. The
 * target, the tree and the remote handle are shared state under one lock. Remote calls that wait
 * for the service first take a share of the handle and release that lock, so a slow reply does not
 * hold up other threads.
 */
#include "framework/values/property/tuvo_client_session_property.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>

#include "framework/base/lock/base_lock_convention.h"
#include "platform/clock/clock.h"
#include "framework/base/object/program_identity.h"
#include "framework/base/system/util_system_info.h"
#include "framework/values/config/config_file_io.h"
#include "framework/values/config/config_save.h"
#include "framework/values/config/service_control.h"
#include "framework/values/xml/shift_jis_text.h"
#include "framework/values/tree/util_value_codec.h"
#include "framework/values/tree/util_values_io.h"
#include "platform/folders/folders.h"

namespace tuvo {
namespace {

namespace fs = std::filesystem;

// These numbers identify the operation in lock failure reports; the save and last-write tags also
// go with their remote requests.
enum PropertyClientTag : int32_t {
  kTagSetClient = 13,
  kTagSetTargetNode = 14,
  kTagSetTargetAddress = 15,
  kTagSessionNum = 16,
  kTagSetTimeout = 17,
  kTagExitTarget = 18,
  kTagExit = 19,
  kTagStart = 20,
  kTagStop = 21,
  kTagSave = 59,
  kTagLastWrite = 61
};

constexpr int32_t kRestartPauseMs = 100;

}  // namespace

// Opens no files and makes no remote session. The default folders hold until SetFolders replaces
// them, and the argument is kept for Remote().
TuvoClientSessionPropertyImp::TuvoClientSessionPropertyImp(int32_t argument)
    : TuvoClientSessionProperty(ImplementationRole{}), folders_(DefaultConfigFolders()), argument_(argument) {
  log_.SetName(BaseString("TuvoClientSessionProperty"));
}

TuvoClientSessionPropertyImp::~TuvoClientSessionPropertyImp() {
  // The session ends with its client: its thread and connection go now.
  remote_.Reset();
}

// A client or timeout may be set before there is a session, so both are kept in members and handed
// over here, ahead of the first SetTarget. A timeout of 0 is a real setting and is passed on; -1
// means none was set.
TuvoPropertyRemote& TuvoClientSessionPropertyImp::Remote() {
  if (!remote_.HasImplementation()) {
    remote_.Share(TuvoPropertyRemote(argument_, 0, kMakeShared));
    if (client_ != nullptr) remote_.SetClient(client_, clientArgument_);
    if (timeout_ >= 0) remote_.SetTimeout(timeout_);
  }
  return remote_;
}

// Fills in what both kinds of remote target have in common. The caller adds the instance, or the
// address and port.
PropertyTarget TuvoClientSessionPropertyImp::RemoteTarget(const BaseString& first, const BaseString& second,
                                                          int32_t number, int32_t sessionNumber) const {
  PropertyTarget target;
  target.service = serviceName_;
  target.node = node_;
  target.firstText = first.Str();
  target.secondText = second.Str();
  target.number = number;
  target.session = sessionNumber;
  return target;
}

// The lock ends with this method, so the caller can wait on the share without it. The share also
// keeps the session alive if the client drops its own handle meanwhile.
TuvoPropertyRemote TuvoClientSessionPropertyImp::RemoteIfUsed(int32_t tag) {
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, tag) || IsLocal()) return TuvoPropertyRemote();
  return TuvoPropertyRemote(remote_, kCopyShare);
}

// The new folders count from the next load or save; a tree already loaded stays as it is.
void TuvoClientSessionPropertyImp::SetFolders(const ConfigFolders& folders) {
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, 0)) return;
  folders_ = folders;
}

// Splits the text and leaves the rest to SetTargetNode. "abc[2]/xyz" gives service "abc", instance
// 2 and the whole text as node, while "abc[0]/localSetting" gives service "abc", instance 0 and
// node "localSetting".
bool TuvoClientSessionPropertyImp::SetTarget(const BaseString& target, const BaseString& first,
                                             const BaseString& second, int32_t number, int32_t sessionNumber) {
  const std::string text = target.Str();
  const size_t open = text.find('[');
  const size_t close = open == std::string::npos ? std::string::npos : text.find(']', open);
  const std::string service = text.substr(0, open);
  int32_t instance = 0;  // a missing or non-numeric index reads as 0
  // Without a closing bracket the index runs to the end of the text, and atoi stops at the first
  // character that is not a digit.
  if (open != std::string::npos) {
    instance = std::atoi(text.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1).c_str());
  }
  // A local mode is named by the word after the first "/"; a remote node is
  // the whole target text, as START sends it.
  const size_t slash = text.find('/');
  const std::string word = slash == std::string::npos ? std::string() : text.substr(slash + 1);
  const std::string node = word == "localSetting" || word == "localDirect" ? word : text;
  return SetTargetNode(BaseString(service), instance, BaseString(node), first, second, number, sessionNumber);
}

// Both mode flags are worked out anew from the node name, so at most one is set and any other name
// means remote. A local target touches no files yet; that waits for StartProperty.
bool TuvoClientSessionPropertyImp::SetTargetNode(const BaseString& service, int32_t instance, const BaseString& node,
                                                 const BaseString& first, const BaseString& second, int32_t number,
                                                 int32_t sessionNumber) {
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagSetTargetNode)) return false;
  serviceName_ = service.Str();
  instance_ = instance;
  node_ = node.Str();
  localSetting_ = node_ == "localSetting";
  localDirect_ = node_ == "localDirect";
  if (IsLocal()) return true;
  PropertyTarget target = RemoteTarget(first, second, number, sessionNumber);
  target.instance = instance;
  return Remote().SetTarget(target);
}

// Takes the service name from the last SetTargetNode. While the mode is local, only the node is
// stored and the address goes unused.
bool TuvoClientSessionPropertyImp::SetTargetAddress(const BaseString& address, int32_t port, const BaseString& node,
                                                    const BaseString& first, const BaseString& second, int32_t number,
                                                    int32_t sessionNumber) {
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagSetTargetAddress)) return false;
  node_ = node.Str();  // the mode stays as the last target node set it
  if (IsLocal()) return true;
  PropertyTarget target = RemoteTarget(first, second, number, sessionNumber);
  target.address = address.Str();
  target.port = port;
  return Remote().SetTarget(target);
}

// Before the session exists, storing the client is enough and counts as success, because Remote()
// passes it on later.
bool TuvoClientSessionPropertyImp::SetClient(UtilLockedObject* client, int32_t argument) {
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagSetClient)) return false;
  client_ = client;
  clientArgument_ = argument;
  return !remote_.HasImplementation() || remote_.SetClient(client, argument);
}

int32_t TuvoClientSessionPropertyImp::GetSessionNum() {
  TuvoPropertyRemote remote = RemoteIfUsed(kTagSessionNum);
  return remote.GetSessionNum();
}

// Kept for a session made later and applied at once to one that exists.
bool TuvoClientSessionPropertyImp::SetTimeout(int32_t ms) {
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagSetTimeout, "SetTimeout mutex timeout")) return false;
  timeout_ = ms;
  return !remote_.HasImplementation() || remote_.SetTimeout(ms);
}

// With no remote session there is nothing to leave, which counts as success.
bool TuvoClientSessionPropertyImp::ExitTarget(int32_t waitMs) {
  TuvoPropertyRemote remote = RemoteIfUsed(kTagExitTarget);
  return !remote.HasImplementation() || remote.ExitTarget(waitMs);
}

bool TuvoClientSessionPropertyImp::Exit() {
  TuvoPropertyRemote remote = RemoteIfUsed(kTagExit);
  return !remote.HasImplementation() || remote.Exit();
}

// In a local mode the files are read under the lock, and `active`, `readOnly` and `waitMs` play no
// part.
bool TuvoClientSessionPropertyImp::StartProperty(bool active, bool readOnly, int32_t waitMs) {
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagStart)) return false;
  if (!IsLocal()) {
    // The share must be taken before the unlock, since remote_ may only be read under the lock.
    TuvoPropertyRemote remote(remote_, kCopyShare);
    lock.Unlock();  // the wait for the reply runs without the client's lock
    return remote.StartProperty(active, readOnly, waitMs);
  }
  fs::path loaded;
  bool ok = false;
  if (localSetting_) {
    ok = LoadLocalSetting(tree_, folders_, serviceName_, log_, loaded);
  } else if (localDirect_) {
    ok = LoadLocalDirect(tree_, folders_, serviceName_, log_, loaded);
  }
  if (ok) loadedFile_ = loaded;
  // A failed start leaves defaults in the tree where the files could not be
  // read; saving those would replace the files the operator must repair.
  loaded_ = ok;
  // Recorded with the result so that HoldsTargetFiles can tell whether the target has changed
  // since this load.
  loadedDirect_ = localDirect_;
  loadedService_ = serviceName_;
  return ok;
}

// A local mode has no session to stop; the loaded tree stays and can still be saved.
bool TuvoClientSessionPropertyImp::StopProperty(int32_t waitMs) {
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagStop)) return false;
  if (IsLocal()) return true;
  TuvoPropertyRemote remote(remote_, kCopyShare);
  lock.Unlock();
  return remote.StopProperty(waitMs);
}

bool TuvoClientSessionPropertyImp::SaveProperty() {
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagSave)) return false;
  if (!IsLocal()) {
    TuvoPropertyRemote remote(remote_, kCopyShare);
    lock.Unlock();
    PropertyRequest request;
    request.kind = kRequestSave;
    PropertyReply reply;
    return remote.Call(request, kTagSave, "SaveProperty", reply);
  }
  // Changing the target does not reload the tree. If service "a" was loaded and the target is now
  // "b", the names differ and the save is refused, so the settings of "a" cannot overwrite those
  // of "b". A switch between the two local modes is refused in the same way until the next start.
  if (HoldsTargetFiles() && SaveLocal()) return true;
  log_.Error(kTagSave, BaseString(""), BaseString("config save error"));
  return false;
}

// Expects a local mode, since anything but localSetting is treated as localDirect. For service
// "abc", localSetting uses the setting folder and the stem "abc_setting"; localDirect uses the
// conf folder and "abc_config", with fullSave on.
bool TuvoClientSessionPropertyImp::SaveLocal() {
  ConfigSave save;
  save.folder = localSetting_ ? folders_.setting : folders_.conf;
  save.stem = serviceName_ + (localSetting_ ? "_setting" : "_config");
  save.datedFolder = folders_.log;
  save.xml = SaveXmlSetting();
  save.fullSave = localDirect_;
  return SaveConfigTree(tree_, save);
}

// An empty name with flag 0 runs the install's restart script; any other combination restarts one
// service and must pass the name check. The client's lock is not taken, so a long restart does not
// block other operations.
bool TuvoClientSessionPropertyImp::RebootService(const BaseString& service, int32_t flag, int32_t waitMs) {
  const std::string name = service.Str();
  if (!name.empty() || flag != 0) {
    // Only the system's own services may be restarted, and only by name.
    if (!IsKnownServiceName(name)) {
      log_.Error(0, BaseString("RebootService"), BaseString("unknown service -") + name.c_str());
      return false;
    }
    const fs::path program = ServiceControlProgram();
    // A failed stop does not prevent the start, but the result is true only if both succeed. Each
    // run gets the full `waitMs`, so it does not limit the call as a whole.
    const bool stopped = RunProgram(program, {"stop", name}, waitMs);
    // A fixed pause between the stop and the start of a restart, as the
    // service restart has always had it (the service manager may still be
    // finishing the stop).
    Clock::SleepMs(kRestartPauseMs);
    const bool started = RunProgram(program, {"start", name}, waitMs);
    return stopped && started;
  }
  // The install folder is the one above the configuration folder, so it
  // follows the `path` setting as the configuration does.
  return RunProgram(DefaultConfigFolders().conf.parent_path() / "bin" / "RestartService.sh", {}, waitMs);
}

// In remote mode the service supplies the time. In a local mode it is read from the loaded file on
// each call, so it also shows a change made by another program.
BaseString TuvoClientSessionPropertyImp::GetLastWriteTime() {
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagLastWrite)) return BaseString(0, 0, kMakeEmpty);
  if (!IsLocal()) {
    TuvoPropertyRemote remote(remote_, kCopyShare);
    lock.Unlock();
    PropertyRequest request;
    request.kind = kRequestLastTime;
    PropertyReply reply;
    if (!remote.Call(request, kTagLastWrite, "GetLastWriteTime", reply)) return BaseString(0, 0, kMakeEmpty);
    return reply.text;
  }
  // Empty until a local start has succeeded.
  if (loadedFile_.empty()) return BaseString("");
  struct stat info {};
  if (::stat(loadedFile_.c_str(), &info) != 0) return BaseString("");
  // Widened to 64 bits before multiplying so the milliseconds fit: 5 s and 250000000 ns give 5000
  // + 250 = 5250.
  const int64_t ms = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
  return BaseString(LocalTimeDigits(ms));
}

}  // namespace tuvo
