/*
 * Sends a test picture to the added stream sessions from a worker thread and answers the commands
 * of their clients. Start lets the thread call ThreadCall at a fixed interval, and each call hands
 * MakePicture to the session list, which several threads may use at once. Recv turns a request
 * into its own reply, while Message just logs.
 */
#include "tools/demo/demo_stream_object.h"

#include <cstring>
#include <string>

#include "framework/base/memory/base_memory_block.h"
#include "framework/base/time/base_time.h"
#include "framework/values/message/tuvo_message.h"
#include "tools/demo/test_picture.h"

namespace tuvo::demo {
namespace {

constexpr int32_t kPictureType = 7;

std::string Command(UtilValues& values) {
  // A missing command reads as an empty string, which Recv then answers as an error.
  bool ok = true;
  const char* text = values.GetStringPtr(PathText("/command"), ok);
  return ok && text != nullptr ? text : "";
}

TuvoMessage MakePicture() {
  TuvoMessage message(0, 0, kMakeShared);
  message.SetType(kPictureType);
  UtilValues values = message.GetValues();
  values.PutValue(PathText("/command"), UtilTypedValue("DATA", 0, kMakeOwning));
  values.PutValue(PathText("/interface"), UtilTypedValue(DemoStreamObject::kInterface, 0, kMakeOwning));
  values.PutValue(PathText("/param/node"), UtilTypedValue(DemoStreamObject::kNode, 0, kMakeOwning));
  BaseTime now(0, 0, kMakeOwning);
  values.PutValue(PathText("/param/time"), UtilTypedValue(now.GetString(kTimeLocalStandard), 0, kMakeOwning));
  const std::span<const uint8_t> picture = TestPicture();
  const int32_t size = static_cast<int32_t>(picture.size());
  BaseMemoryBlock block(size, kMakeShared);
  // Without a large enough buffer the message still goes out with its values, but carries no
  // picture.
  if (block.GetBuffer() != nullptr && block.GetBufferSize() >= size) {
    std::memcpy(block.GetBuffer(), picture.data(), picture.size());
    block.SetData(nullptr, size);
    message.SetData(block);
  }
  return message;
}

}  // namespace

DemoStreamObject::DemoStreamObject(int32_t /*argument*/) : TuvoServiceObject(ImplementationRole{}) {
  log_.SetName(BaseString("DemoStreamObject"));
}

// The thread is ended first because picturesSent_, which it writes, is declared after thread_ and
// would be destroyed before it.
DemoStreamObject::~DemoStreamObject() { thread_.End(); }

bool DemoStreamObject::AddSession(int32_t number, UtilLockedObject& session, const BaseString& interfaceName) {
  return interfaceName.Str() == kInterface && sessions_.Add(number, session);
}

int32_t DemoStreamObject::Recv(TuvoMessage& message, int32_t /*argument*/) {
  UtilValues values = message.GetValues();
  const std::string command = Command(values);
  const bool known = command == "START" || command == "STOP";
  // The request is rewritten in place: "START" becomes "OK.START", and an unknown "PLAY" becomes
  // "ERROR.PLAY".
  values.PutValue(PathText("/command"), UtilTypedValue((known ? "OK." : "ERROR.") + command, 0, kMakeOwning));
  return known ? kMessageReply : kMessageReplyError;
}

int32_t DemoStreamObject::Message(TuvoMessage& message, int32_t /*argument*/) {
  UtilValues values = message.GetValues();
  log_.Debug(0, BaseString("session"), BaseString(Command(values)));
  return 1;
}

bool DemoStreamObject::ThreadCall(int32_t /*argument*/) {
  // Adds one for a round in which Push returned more than zero, however large that number is.
  if (sessions_.Push(MakePicture) > 0) ++picturesSent_;
  return true;
}

bool DemoStreamObject::Start() { return thread_->Start(0, true, kPictureIntervalMs, -1); }

bool DemoStreamObject::Stop() {
  thread_.End();
  return true;
}

}  // namespace tuvo::demo
