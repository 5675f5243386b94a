// control.rec requests as a client may send them: a command and its
// parameters as text. Whatever comes, the answer is "OK." or "ERROR." before
// the command, and a request keeps its settings inside their ranges.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/values/message/tuvo_factory_setup_win.h"
#include "framework/testing/values_fixture.h"
#include "services/rec/service/rec_control_interface.h"

namespace {

// Lines: the command, then "name=value" parameters.
std::vector<std::string> Lines(const uint8_t* data, size_t size) {
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < size && lines.size() <= 8; ++i) {
    if (data[i] == '\n') {
      lines.emplace_back();
    } else {
      lines.back().push_back(static_cast<char>(data[i]));
    }
  }
  return lines;
}

void Put(tuvo::UtilValues& values, const std::string& path, const std::string& text) {
  values.PutValue(tuvo::PathText(path), tuvo::UtilTypedValue(text.c_str(), 0, tuvo::kMakeOwning));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    tuvo::test::EnsureValuesSetup();
    static tuvo::TuvoFactorySetupWin messages;  // the message factory
    return true;
  }();
  (void)ready;
  const std::vector<std::string> lines = Lines(data, size);
  tuvo::rec::RecRequestTable table;
  table.Add(1);
  tuvo::rec::RecChannelConfig config;
  tuvo::TuvoMessage message(0, 0, tuvo::kMakeShared);
  tuvo::UtilValues values = message.GetValues();
  values.PutValue(tuvo::PathText("/header/session"), tuvo::UtilTypedValue(1, 0, tuvo::kMakeOwning));
  Put(values, "/interface", tuvo::rec::kControlRecInterface);
  Put(values, "/command", lines[0]);
  for (size_t i = 1; i < lines.size(); ++i) {
    const size_t equals = lines[i].find('=');
    if (equals == std::string::npos || equals == 0) continue;
    // Names stay plain words: the values tree takes "/" as a path.
    const std::string name = lines[i].substr(0, equals);
    if (name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string::npos) continue;
    Put(values, "/param/" + name, lines[i].substr(equals + 1));
  }
  const int32_t result = tuvo::rec::RecvControl(message, table, config);
  const tuvo::UtilTypedValue answer = message.GetValues().GetValue(tuvo::PathText("/command"));
  const std::string text = answer.GetString().Str();
  const bool ok = text.rfind("OK.", 0) == 0;
  if (!ok && text.rfind("ERROR.", 0) != 0) __builtin_trap();
  if ((result == 1) != ok) __builtin_trap();
  const auto request = table.Find(1);
  int32_t rate = 0;
  int32_t period = 0;
  request->GetFrameRate(rate);
  request->GetPeriod(period);
  if (rate == 0 || rate < tuvo::rec::kMinFrameRate || rate > tuvo::rec::kMaxFrameRate) __builtin_trap();
  if (period < tuvo::rec::kMinPeriod || period > tuvo::rec::kMaxPeriod) __builtin_trap();
  return 0;
}
