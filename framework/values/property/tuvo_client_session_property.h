#pragma once
// The property client: the one object through which a program reads,
// changes and saves the configuration tree of a service. The target node
// chooses the mode: "localSetting" loads the service's complete
// configuration from its files and saves the setting file, "localDirect"
// loads and saves only the shipped configuration file, any other node
// addresses the running service over the property protocol (remote mode,
// carried by a TuvoPropertyRemote from the network layer).
#include <filesystem>
#include <string>

#include "framework/base/log/base_log.h"
#include "framework/base/lock/base_mutex_lock.h"
#include "framework/base/text/base_string.h"
#include "framework/base/object/util_handle.h"
#include "framework/base/object/util_typed_value.h"
#include "framework/values/config/config_files.h"
#include "framework/values/property/tuvo_property_remote.h"
#include "framework/values/tree/util_values.h"

namespace tuvo {

class TuvoClientSessionProperty : public UtilActiveHandle<TuvoClientSessionProperty> {
 public:
  TuvoClientSessionProperty() : UtilActiveHandle(0, 0, kMakeEmpty) {}
  TuvoClientSessionProperty(int32_t argument, int32_t slot, int32_t mode) : UtilActiveHandle(argument, slot, mode) {}
  TuvoClientSessionProperty(const TuvoClientSessionProperty&) = default;
  TuvoClientSessionProperty& operator=(const TuvoClientSessionProperty&) = default;

  // Without an implementation Message and Recv answer -1.
  int32_t Message(TuvoMessage& message, int32_t argument) override {
    return impl_ != nullptr ? impl_->Message(message, argument) : -1;
  }
  int32_t Recv(TuvoMessage& message, int32_t argument) override {
    return impl_ != nullptr ? impl_->Recv(message, argument) : -1;
  }

  // --- target and session ----------------------------------------------------
  // Replies of the remote mode that no caller waits for go to the client's
  // Message with the argument (the client is not owned).
  virtual bool SetClient(UtilLockedObject* client, int32_t argument) {
    TUVO_FORWARD(SetClient(client, argument), false);
  }
  // The session number of the connection in use; -1 when none.
  virtual int32_t GetSessionNum() { TUVO_FORWARD(GetSessionNum(), -1); }
  // The longest wait of an operation for its reply; 0 sends without waiting.
  virtual bool SetTimeout(int32_t ms) { TUVO_FORWARD(SetTimeout(ms), false); }
  // Leaves the remote target: stops the session, logs out, disconnects.
  virtual bool ExitTarget(int32_t waitMs) { TUVO_FORWARD(ExitTarget(waitMs), false); }
  // "name[instance]/node".
  virtual bool SetTarget(const BaseString& target, const BaseString& first, const BaseString& second, int32_t number,
                         int32_t sessionNumber) {
    (void)sessionNumber;  // the handle always passes -1
    TUVO_FORWARD(SetTarget(target, first, second, number, -1), false);
  }
  virtual bool SetTargetNode(const BaseString& service, int32_t instance, const BaseString& node,
                             const BaseString& first, const BaseString& second, int32_t number, int32_t sessionNumber) {
    TUVO_FORWARD(SetTargetNode(service, instance, node, first, second, number, sessionNumber), false);
  }
  virtual bool SetTargetAddress(const BaseString& address, int32_t port, const BaseString& node,
                                const BaseString& first, const BaseString& second, int32_t number,
                                int32_t sessionNumber) {
    TUVO_FORWARD(SetTargetAddress(address, port, node, first, second, number, sessionNumber), false);
  }
  virtual bool RebootService(const BaseString& service, int32_t flag, int32_t waitMs) {
    TUVO_FORWARD(RebootService(service, flag, waitMs), false);
  }
  virtual bool StartProperty(bool active, bool readOnly, int32_t waitMs) {
    TUVO_FORWARD(StartProperty(active, readOnly, waitMs), false);
  }
  virtual bool StopProperty(int32_t waitMs) { TUVO_FORWARD(StopProperty(waitMs), false); }

  // --- tree operations ---------------------------------------------------------
  virtual int32_t GetId(int32_t parentId, PathText path) { TUVO_FORWARD(GetId(parentId, path), -1); }
  virtual int32_t GetId(PathText path) { TUVO_FORWARD(GetId(path), -1); }
  virtual int32_t GetParentId(int32_t id) { TUVO_FORWARD(GetParentId(id), -1); }
  virtual int32_t GetChildId(int32_t id, int32_t index) { TUVO_FORWARD(GetChildId(id, index), -1); }
  virtual int32_t GetNextChildId(int32_t id) { TUVO_FORWARD(GetNextChildId(id), -1); }
  virtual int32_t GetSizeOfChildlen(int32_t id) { TUVO_FORWARD(GetSizeOfChildlen(id), -1); }
  virtual int32_t Find(int32_t startId, PathText path, const UtilTypedValue& value) {
    TUVO_FORWARD(Find(startId, path, value), -1);
  }
  virtual BaseString GetNodeName(int32_t id) { TUVO_FORWARD(GetNodeName(id), BaseString(0, 0, kMakeOwning)); }
  virtual BaseString GetFullPathName(int32_t id) {
    TUVO_FORWARD(GetFullPathName(id), BaseString(0, 0, kMakeOwning));
  }
  virtual UtilTypedValue GetValue(PathText path) { TUVO_FORWARD(GetValue(path), UtilTypedValue()); }
  virtual UtilTypedValue GetValue(int32_t id) { TUVO_FORWARD(GetValue(id), UtilTypedValue()); }
  virtual int32_t GetLong(int32_t id, bool& ok) { return Failed(impl_ ? impl_->GetLong(id, ok) : -1, ok); }
  virtual int32_t GetLong(PathText path, bool& ok) { return Failed(impl_ ? impl_->GetLong(path, ok) : -1, ok); }
  // In the local modes a pointer into the tree's node; in remote mode a
  // pointer to the calling thread's own copy of the reply, valid until the
  // same thread's next remote text read (no other thread can change it).
  virtual const char* GetStringPtr(int32_t id, bool& ok) {
    return Failed(impl_ ? impl_->GetStringPtr(id, ok) : nullptr, ok);
  }
  virtual const char* GetStringPtr(PathText path, bool& ok) {
    return Failed(impl_ ? impl_->GetStringPtr(path, ok) : nullptr, ok);
  }
  virtual bool GetBool(int32_t id, bool& ok) { return Failed(impl_ ? impl_->GetBool(id, ok) : false, ok); }
  virtual bool GetBool(PathText path, bool& ok) { return Failed(impl_ ? impl_->GetBool(path, ok) : false, ok); }
  virtual float GetFloat(int32_t id, bool& ok) { return Failed(impl_ ? impl_->GetFloat(id, ok) : 0.0F, ok); }
  virtual float GetFloat(PathText path, bool& ok) { return Failed(impl_ ? impl_->GetFloat(path, ok) : 0.0F, ok); }
  virtual bool SetValue(PathText path, const UtilTypedValue& value) { TUVO_FORWARD(SetValue(path, value), false); }
  virtual bool SetValue(int32_t id, const UtilTypedValue& value) { TUVO_FORWARD(SetValue(id, value), false); }
  virtual bool SetLong(PathText path, int32_t value) { TUVO_FORWARD(SetLong(path, value), false); }
  virtual bool SetLong(int32_t id, int32_t value) { TUVO_FORWARD(SetLong(id, value), false); }
  virtual bool SetString(PathText path, PathText text) { TUVO_FORWARD(SetString(path, text), false); }
  virtual bool SetString(int32_t id, PathText text) { TUVO_FORWARD(SetString(id, text), false); }
  virtual bool SetBool(PathText path, bool value) { TUVO_FORWARD(SetBool(path, value), false); }
  virtual bool SetBool(int32_t id, bool value) { TUVO_FORWARD(SetBool(id, value), false); }
  virtual bool SetFloat(PathText path, float value) { TUVO_FORWARD(SetFloat(path, value), false); }
  virtual bool SetFloat(int32_t id, float value) { TUVO_FORWARD(SetFloat(id, value), false); }
  // Stores a salted slow hash of the text, never the text (in remote mode
  // the hash is made here and only the hash travels).
  virtual bool SetPassword(PathText path, PathText text) { TUVO_FORWARD(SetPassword(path, text), false); }
  // True when the text matches the stored password. In remote mode the
  // service compares; the stored value never comes back.
  virtual bool CheckPassword(PathText path, PathText text) { TUVO_FORWARD(CheckPassword(path, text), false); }
  virtual bool NewChildNode(int32_t id, int32_t index) { TUVO_FORWARD(NewChildNode(id, index), false); }
  virtual bool DeleteNode(int32_t id) { TUVO_FORWARD(DeleteNode(id), false); }
  virtual bool ChangeChildNode(int32_t id, int32_t first, int32_t second) {
    TUVO_FORWARD(ChangeChildNode(id, first, second), false);
  }
  virtual bool SaveProperty() { TUVO_FORWARD(SaveProperty(), false); }
  virtual UtilValues GetAllProperty() { TUVO_FORWARD(GetAllProperty(), UtilValues()); }
  virtual UtilValues CopyTree(int32_t id) { TUVO_FORWARD(CopyTree(id), UtilValues()); }
  virtual BaseString GetLastWriteTime() { TUVO_FORWARD(GetLastWriteTime(), BaseString("")); }

 protected:
  explicit TuvoClientSessionProperty(ImplementationRole) {}
  template <class T>
  T Failed(T result, bool& ok) const {
    if (impl_ == nullptr) ok = false;
    return result;
  }
};

class TuvoClientSessionPropertyImp final : public TuvoClientSessionProperty {
 public:
  explicit TuvoClientSessionPropertyImp(int32_t argument = 0);
  ~TuvoClientSessionPropertyImp() override;
  TuvoClientSessionProperty* NewInstance(int32_t argument) override {
    return new TuvoClientSessionPropertyImp(argument);
  }
  // A copy that shares nothing: copies that must reach the same session
  // share the implementation instead.
  TuvoClientSessionProperty* Clone() override { return new TuvoClientSessionPropertyImp(0); }

  // The folders the local modes read and write (tests point them elsewhere).
  void SetFolders(const ConfigFolders& folders);

  bool SetTarget(const BaseString& target, const BaseString& first, const BaseString& second, int32_t number,
                 int32_t sessionNumber) override;
  bool SetTargetNode(const BaseString& service, int32_t instance, const BaseString& node, const BaseString& first,
                     const BaseString& second, int32_t number, int32_t sessionNumber) override;
  bool SetTargetAddress(const BaseString& address, int32_t port, const BaseString& node, const BaseString& first,
                        const BaseString& second, int32_t number, int32_t sessionNumber) override;
  bool RebootService(const BaseString& service, int32_t flag, int32_t waitMs) override;
  bool StartProperty(bool active, bool readOnly, int32_t waitMs) override;
  bool StopProperty(int32_t waitMs) override;
  bool SetClient(UtilLockedObject* client, int32_t argument) override;
  int32_t GetSessionNum() override;
  bool SetTimeout(int32_t ms) override;
  bool ExitTarget(int32_t waitMs) override;
  bool Exit() override;
  int32_t Message(TuvoMessage& /*message*/, int32_t /*argument*/) override { return kMessageNoReply; }
  int32_t Recv(TuvoMessage& /*message*/, int32_t /*argument*/) override { return kMessageNoReply; }

  int32_t GetId(int32_t parentId, PathText path) override;
  int32_t GetId(PathText path) override;
  int32_t GetParentId(int32_t id) override;
  int32_t GetChildId(int32_t id, int32_t index) override;
  int32_t GetNextChildId(int32_t id) override;
  int32_t GetSizeOfChildlen(int32_t id) override;
  int32_t Find(int32_t startId, PathText path, const UtilTypedValue& value) override;
  BaseString GetNodeName(int32_t id) override;
  BaseString GetFullPathName(int32_t id) override;
  UtilTypedValue GetValue(PathText path) override;
  UtilTypedValue GetValue(int32_t id) override;
  int32_t GetLong(int32_t id, bool& ok) override;
  int32_t GetLong(PathText path, bool& ok) override;
  const char* GetStringPtr(int32_t id, bool& ok) override;
  const char* GetStringPtr(PathText path, bool& ok) override;
  bool GetBool(int32_t id, bool& ok) override;
  bool GetBool(PathText path, bool& ok) override;
  float GetFloat(int32_t id, bool& ok) override;
  float GetFloat(PathText path, bool& ok) override;
  bool SetValue(PathText path, const UtilTypedValue& value) override;
  bool SetValue(int32_t id, const UtilTypedValue& value) override;
  bool SetLong(PathText path, int32_t value) override;
  bool SetLong(int32_t id, int32_t value) override;
  bool SetString(PathText path, PathText text) override;
  bool SetString(int32_t id, PathText text) override;
  bool SetBool(PathText path, bool value) override;
  bool SetBool(int32_t id, bool value) override;
  bool SetFloat(PathText path, float value) override;
  bool SetFloat(int32_t id, float value) override;
  bool SetPassword(PathText path, PathText text) override;
  bool CheckPassword(PathText path, PathText text) override;
  bool NewChildNode(int32_t id, int32_t index) override;
  bool DeleteNode(int32_t id) override;
  bool ChangeChildNode(int32_t id, int32_t first, int32_t second) override;
  bool SaveProperty() override;
  UtilValues GetAllProperty() override;
  UtilValues CopyTree(int32_t id) override;
  BaseString GetLastWriteTime() override;

 private:
  // Runs `local` on the property tree under the lock with `tag` in a local
  // mode; in remote mode sends the request `ask` makes and gives what
  // `answer` makes of the reply. `failure` when the lock is not had or the
  // request fails.
  template <class R, class Local, class Ask, class Answer>
  R Run(int32_t tag, const char* name, R failure, Local local, Ask ask, Answer answer);
  // The same for the operations with an ok flag: a failure also clears it.
  template <class R, class Local, class Ask, class Answer>
  R RunOk(int32_t tag, const char* name, R failure, bool& ok, Local local, Ask ask, Answer answer);
  // The remote session, made on first use (empty without the network layer).
  TuvoPropertyRemote& Remote() TUVO_REQUIRES(lock_);
  // A share of the remote session when the client is in remote mode and
  // the lock was had; empty otherwise.
  TuvoPropertyRemote RemoteIfUsed(int32_t tag);
  // The remote target of the service and node now set.
  PropertyTarget RemoteTarget(const BaseString& first, const BaseString& second, int32_t number,
                              int32_t sessionNumber) const TUVO_REQUIRES(lock_);
  bool IsLocal() const TUVO_REQUIRES(lock_) { return localSetting_ || localDirect_; }
  // True when the tree holds the complete files of the current target and
  // mode; only then may it be saved over them.
  bool HoldsTargetFiles() const TUVO_REQUIRES(lock_) {
    return loaded_ && loadedDirect_ == localDirect_ && loadedService_ == serviceName_;
  }
  bool SaveLocal() TUVO_REQUIRES(lock_);

  BaseMutexHolder lock_;
  BaseLog log_{0, 0, kMakeOwning};
  std::string serviceName_ TUVO_GUARDED_BY(lock_);
  std::string node_ TUVO_GUARDED_BY(lock_);
  int32_t instance_ TUVO_GUARDED_BY(lock_) = -1;
  bool localSetting_ TUVO_GUARDED_BY(lock_) = false;
  bool localDirect_ TUVO_GUARDED_BY(lock_) = false;
  ConfigFolders folders_ TUVO_GUARDED_BY(lock_);
  UtilValues tree_ TUVO_GUARDED_BY(lock_){0, kValuesTree, kMakeShared};
  std::filesystem::path loadedFile_ TUVO_GUARDED_BY(lock_);
  // The last local start: whether it loaded every file it needed, and for
  // which service and mode.
  bool loaded_ TUVO_GUARDED_BY(lock_) = false;
  bool loadedDirect_ TUVO_GUARDED_BY(lock_) = false;
  std::string loadedService_ TUVO_GUARDED_BY(lock_);
  // The remote half and what was set for it before it was made.
  int32_t argument_ TUVO_GUARDED_BY(lock_) = 0;
  TuvoPropertyRemote remote_ TUVO_GUARDED_BY(lock_);
  UtilLockedObject* client_ TUVO_GUARDED_BY(lock_) = nullptr;
  int32_t clientArgument_ TUVO_GUARDED_BY(lock_) = 0;
  int32_t timeout_ TUVO_GUARDED_BY(lock_) = -1;  // -1: the setting's
};

}  // namespace tuvo
