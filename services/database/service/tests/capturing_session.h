#pragma once
// The session's end of tuvo.database.sorn's answers: keeps the command of
// each answer sent to it.
#include <mutex>
#include <string>
#include <vector>

#include "framework/base/object/util_object.h"
#include "framework/values/message/tuvo_message.h"

namespace tuvo::database {

class CapturingSession final : public UtilLockedObject {
 public:
  bool Send(TuvoMessage& message) override {
    UtilValues values = message.GetValues();
    bool ok = true;
    const char* command = values.GetStringPtr(PathText("/command"), ok);
    std::lock_guard guard(mutex_);
    answers_.push_back(ok && command != nullptr ? command : "");
    return true;
  }
  size_t Count() {
    std::lock_guard guard(mutex_);
    return answers_.size();
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> answers_;  // guarded by mutex_
};

}  // namespace tuvo::database
