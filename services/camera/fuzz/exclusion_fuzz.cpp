// control.exclusion requests as clients may send them, from three sessions
// and one unknown in turn: a command and its parameters as text per
// request. Whatever comes, each answer is "OK." or "ERROR." before its
// command, and only the owner, if any, is told "allow".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/values/message/tuvo_factory_setup_win.h"
#include "framework/testing/values_fixture.h"
#include "services/camera/exclusion_requests.h"

namespace {

// Requests separated by blank lines; in each, the command, then
// "name=value" parameters.
std::vector<std::vector<std::string>> Requests(const uint8_t* data, size_t size) {
  std::vector<std::vector<std::string>> requests(1, std::vector<std::string>(1));
  for (size_t i = 0; i < size && requests.size() <= 16; ++i) {
    if (data[i] != '\n') {
      requests.back().back().push_back(static_cast<char>(data[i]));
    } else if (requests.back().back().empty()) {
      requests.emplace_back(1);
    } else {
      requests.back().emplace_back();
    }
  }
  return requests;
}

void Put(tuvo::UtilValues& values, const std::string& path, const std::string& text) {
  values.PutValue(tuvo::PathText(path), tuvo::UtilTypedValue(text.c_str(), 0, tuvo::kMakeOwning));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    tuvo::test::EnsureValuesSetup();
    static tuvo::TuvoFactorySetupWin messages;
    return true;
  }();
  (void)ready;
  tuvo::camera::CameraControlEntry entry;
  entry.levelMin = 0;
  entry.levelMax = 10;
  tuvo::camera::ExclusionArbiter arbiter(false, true);
  for (int32_t session = 1; session <= 3; ++session) arbiter.Add(session);
  int64_t now = 0;
  int32_t turn = 0;
  for (const std::vector<std::string>& lines : Requests(data, size)) {
    const int32_t session = 1 + turn++ % 4;  // 4 was never added
    tuvo::UtilValues request(0, tuvo::kValuesFlat, tuvo::kMakeShared);
    Put(request, "/command", lines[0]);
    for (size_t i = 1; i < lines.size(); ++i) {
      const size_t equals = lines[i].find('=');
      if (equals == std::string::npos || equals == 0) continue;
      const std::string name = lines[i].substr(0, equals);
      if (name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string::npos) continue;
      Put(request, "/param/" + name, lines[i].substr(equals + 1));
    }
    tuvo::UtilValues reply(0, tuvo::kValuesFlat, tuvo::kMakeShared);
    const tuvo::camera::ExclusionAnswer answer =
        tuvo::camera::AnswerExclusionRequest(request, session, arbiter, entry, reply);
    bool ok = true;
    const char* command = reply.GetStringPtr(tuvo::PathText("/command"), ok);
    const std::string text = ok && command != nullptr ? command : "";
    // The values hold a text up to its first NUL byte, the command too.
    const std::string asked = lines[0].c_str();
    if (text != (answer.ok ? "OK." : "ERROR.") + asked) std::abort();
    const tuvo::camera::ExclusionOutcome outcome = arbiter.Check(now += 6000);
    if (outcome.allowTo != -1 && outcome.allowTo != arbiter.Owner()) std::abort();
    if (arbiter.Owner() != -1 && !arbiter.IsAllowed(arbiter.Owner())) std::abort();
    for (int32_t other = 1; other <= 4; ++other) {
      if (other != arbiter.Owner() && arbiter.IsAllowed(other)) std::abort();
    }
  }
  return 0;
}
