/*
 * Answers one control message by running its command against the recording request of the session
 * that sent it. RecvControl reads the command, acknowledges START and STOP without looking for a
 * request, and hands GET to GetCommand and SET or EXECUTE to ChangeCommand, which find the request
 * in the table by session number. An answer leaves in one of two ways: AnswerInRequest writes
 * through the values handle and makes no SetValues call, so it relies on that handle sharing the
 * message's tree, while AnswerAnew builds a small tree and sets it on the message.
 */
#include "services/rec/service/rec_control_interface.h"

#include <optional>
#include <string>

#include "framework/session/server/request_values.h"

namespace tuvo::rec {
namespace {

constexpr int32_t kAnswerOk = 1;
constexpr int32_t kAnswerError = -1;

void PutText(UtilValues& values, const char* path, const std::string& text) {
  values.PutValue(PathText(path), UtilTypedValue(text.c_str(), 0, kMakeOwning));
}

// The answer in the request: every parameter of the request goes back.
int32_t AnswerInRequest(UtilValues& values, const std::string& command, bool ok) {
  PutText(values, "/command", (ok ? "OK." : "ERROR.") + command);
  return ok ? kAnswerOk : kAnswerError;
}

// A new answer: only the interface and the command (and the session the
// request came on, which a transport that writes it from the values needs).
int32_t AnswerAnew(TuvoMessage& message, const UtilValues& request, const std::string& command, bool ok) {
  // Built from an empty tree so that none of the request's parameters go back. The session value
  // is passed on as it was found, so a number sent as text is returned as text.
  UtilValues answer(0, kValuesTree, kMakeShared);
  PutText(answer, "/interface", TextValue(request, "/interface").value_or(kControlRecInterface));
  const UtilTypedValue session = request.GetValue(PathText("/header/session"));
  if (session.IsValid()) answer.PutValue(PathText("/header/session"), session);
  PutText(answer, "/command", (ok ? "OK." : "ERROR.") + command);
  message.SetValues(answer);
  return ok ? kAnswerOk : kAnswerError;
}

std::optional<int32_t> SessionOf(const UtilValues& values) {
  if (const auto number = LongValue(values, "/header/session")) return number;
  // A session number sent as text.
  const auto text = TextValue(values, "/header/session");
  // Ten digits are enough for INT32_MAX (2147483647) and keep the sum far inside int64_t.
  // "2147483648" still gets through the loop and is refused by the check after it; an eleventh
  // character is refused here, even a leading zero.
  if (!text || text->empty() || text->size() > 10) return std::nullopt;
  int64_t number = 0;
  for (const char c : *text) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  if (number > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(number);
}

RecRequestTable::Request RequestOf(const UtilValues& values, RecRequestTable& requests) {
  // Without a readable session the table is not asked and the result is null, the same as for an
  // unknown request to the callers, which test it before use.
  const auto session = SessionOf(values);
  return session ? requests.Find(*session) : nullptr;
}

const char* OnOff(bool on) { return on ? "on" : "off"; }
const char* TrueFalse(bool on) { return on ? "true" : "false"; }

// A parameter's integer: absent, a number within range, or refused.
enum class Check { kAbsent, kGood, kBad };

// Writes `out` only when it answers kGood, so after kAbsent or kBad the caller's variable still
// holds its earlier value.
Check RangedLong(const UtilValues& values, const char* path, int32_t low, int32_t high, bool zeroRefused,
                 int32_t& out) {
  const UtilTypedValue value = values.GetValue(PathText(path));
  if (!value.IsValid()) return Check::kAbsent;
  int64_t number = 0;
  if (value.GetType() == kTypeLong) {
    number = value.GetLong();
  } else {
    // Raw SSP brings every parameter as text: digits only, an optional sign.
    const std::string text = value.GetType() == kTypeString ? value.GetString().Str() : "";
    const size_t first = !text.empty() && text[0] == '-' ? 1 : 0;
    // Refuses empty text and a lone "-", and with them a value that is neither long nor string,
    // since that became empty text above. Eleven characters leave room for a sign and ten digits,
    // so the sum cannot overflow int64_t.
    if (text.size() <= first || text.size() > 11) return Check::kBad;
    for (size_t at = first; at < text.size(); ++at) {
      if (text[at] < '0' || text[at] > '9') return Check::kBad;
      number = number * 10 + (text[at] - '0');
    }
    if (first == 1) number = -number;
  }
  // The frame rate range runs from -60 to 30 and so contains 0, which only `zeroRefused` keeps
  // out: "-60" is accepted, "0" is not. The period starts at 10 and needs no such flag.
  if (number < low || number > high || (zeroRefused && number == 0)) return Check::kBad;
  out = static_cast<int32_t>(number);
  return Check::kGood;
}

// A parameter of two words: absent, the first, the second, or refused.
Check Choice(const UtilValues& values, const char* path, const char* yes, const char* no, bool& out) {
  if (!HasValue(values, path)) return Check::kAbsent;
  // A boolean sent typed counts as its word.
  if (const auto flag = BoolValue(values, path); flag && !TextValue(values, path)) {
    // A typed boolean fits only the "true"/"false" pair; for "on"/"off" or "recStart"/"recStop" it
    // is refused.
    if (std::string(yes) != "true") return Check::kBad;
    out = *flag;
    return Check::kGood;
  }
  const auto text = TextValue(values, path);
  // An optional without text equals neither word, so a value of another type falls through both
  // comparisons to kBad.
  if (text == yes) {
    out = true;
    return Check::kGood;
  }
  if (text == no) {
    out = false;
    return Check::kGood;
  }
  return Check::kBad;
}

// A checked parameter applied: false when it was refused or the request
// could not take it.
template <class Set>
bool Apply(Check check, Set set) {
  if (check == Check::kBad) return false;
  // An absent parameter counts as success and `set` is not called. The check argument is evaluated
  // before this call, so a `set` that captures the parsed variable by reference sees the new
  // value.
  return check == Check::kAbsent || set() == 1;
}

int32_t GetCommand(TuvoMessage& message, UtilValues& values, RecRequestTable& requests,
                   const RecChannelConfig& config) {
  const RecRequestTable::Request request = RequestOf(values, requests);
  const std::optional<std::string> name = TextValue(values, "/param/name");
  if (!request || !name) return AnswerAnew(message, values, "GET", false);
  bool flag = false;
  int32_t number = 0;
  UtilTypedValue value;
  if (*name == "mode") {
    if (request->GetMode(flag) != 1) return AnswerAnew(message, values, "GET", false);
    value = UtilTypedValue(OnOff(flag), 0, kMakeOwning);
  } else if (*name == "stopForce") {
    value = UtilTypedValue("false", 0, kMakeOwning);
  } else if (*name == "frameRate") {
    if (request->GetFrameRate(number) != 1) return AnswerAnew(message, values, "GET", false);
    value = UtilTypedValue(number, 0, kMakeOwning);
  } else if (*name == "period") {
    if (request->GetPeriod(number) != 1) return AnswerAnew(message, values, "GET", false);
    value = UtilTypedValue(number, 0, kMakeOwning);
  } else if (*name == "preRecord") {
    if (request->GetPreRecord(flag) != 1) return AnswerAnew(message, values, "GET", false);
    value = UtilTypedValue(TrueFalse(flag), 0, kMakeOwning);
  } else if (*name == "channelMode") {
    // The two channel values are asked of the table together with the configuration, not of this
    // session's request, though GET still needs a request to get this far.
    value = UtilTypedValue(OnOff(requests.GetChannelMode(config)), 0, kMakeOwning);
  } else if (*name == "channelFrameRate") {
    value = UtilTypedValue(requests.GetChannelFrameRate(config), 0, kMakeOwning);
  } else if (*name == "constRecFrameRate") {
    // Comes straight from the configuration; the parameter name on the wire is spelled differently
    // from the field.
    value = UtilTypedValue(config.contRecFramerate, 0, kMakeOwning);
  } else {
    return AnswerAnew(message, values, "GET", false);
  }
  // A successful GET answers in the request's own values, with the result beside the name; the
  // failures above answer in a new tree.
  PutText(values, "/param/name", *name);
  values.PutValue(PathText("/param/value"), value);
  return AnswerInRequest(values, "GET", true);
}

// SET ("mode" on/off) and EXECUTE ("command" recStart/recStop): each
// parameter in its order; a refused one ends the handling, what was applied
// before it stays.
int32_t ChangeCommand(TuvoMessage& message, UtilValues& values, RecRequestTable& requests, const std::string& command) {
  // The answers are the other way round from GET: a refusal goes back in the request with its
  // parameters, a success in a new tree.
  const RecRequestTable::Request request = RequestOf(values, requests);
  if (!request) return AnswerInRequest(values, command, false);
  const bool execute = command == "EXECUTE";
  const auto refused = [&] { return AnswerInRequest(values, command, false); };
  bool flag = false;
  int32_t number = 0;
  // Applied before the start, so a start in the same message already runs with the new pre-record
  // setting. The rate and the period follow after it.
  if (!Apply(Choice(values, "/param/preRecord", "true", "false", flag), [&] { return request->SetPreRecord(flag); })) {
    return refused();
  }
  const Check start = execute ? Choice(values, "/param/command", "recStart", "recStop", flag)
                              : Choice(values, "/param/mode", "on", "off", flag);
  if (!Apply(start, [&] { return flag ? request->Start() : request->Stop(); })) return refused();
  // Nothing is rolled back on refusal: a SET with mode "on" and frameRate "0" starts the request,
  // then fails here and answers "ERROR.SET" with the recording still started.
  if (!Apply(RangedLong(values, "/param/frameRate", kMinFrameRate, kMaxFrameRate, true, number),
             [&] { return request->SetFrameRate(number); })) {
    return refused();
  }
  if (!Apply(RangedLong(values, "/param/period", kMinPeriod, kMaxPeriod, false, number),
             [&] { return request->SetPeriod(number); })) {
    return refused();
  }
  return AnswerAnew(message, values, command, true);
}

}  // namespace

int32_t RecvControl(TuvoMessage& message, RecRequestTable& requests, const RecChannelConfig& config) {
  UtilValues values = message.GetValues();
  // Kept as a string of its own because the answers put "OK." or "ERROR." and this text over
  // "/command".
  const std::string command = CommandOf(values);
  if (command == "START" || command == "STOP") return AnswerInRequest(values, command, true);
  if (command == "GET") return GetCommand(message, values, requests, config);
  if (command == "SET" || command == "EXECUTE") return ChangeCommand(message, values, requests, command);
  return AnswerAnew(message, values, command, false);
}

}  // namespace tuvo::rec
