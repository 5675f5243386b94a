/*
 * Turns one client request into calls on the camera's arbiter and a reply. Membership is checked
 * first, so an unknown session is refused whatever its command. START stores a claim and STOP
 * removes the session; neither decides who gets control, they only set `check` for the caller. GET
 * reads the arbiter's present decision. The reply's command goes in last, when the result is
 * final.
 */
#include "services/camera/exclusion_requests.h"

#include <algorithm>

#include "framework/session/server/request_values.h"
#include "services/camera/camera_values.h"

namespace tuvo::camera {
namespace {

ExclusionAnswer Refused(const char* why) {
  ExclusionAnswer answer;
  answer.ok = false;
  answer.error = why;
  return answer;
}

}  // namespace

ExclusionAnswer AnswerExclusionRequest(const UtilValues& request, int32_t session, ExclusionArbiter& arbiter,
                                       const CameraControlEntry& entry, UtilValues& reply) {
  const std::string command = CommandOf(request);
  ExclusionAnswer answer;
  if (!arbiter.Has(session)) {
    answer = Refused("no session");
  } else if (command == "START") {
    const auto level = LongValue(request, "/param/level");
    const auto id = LongValue(request, "/param/id");
    const auto observe = BoolValue(request, "/param/observe");
    const auto name = TextValue(request, "/param/name");
    // One absent or unreadable parameter refuses the whole request before the arbiter is touched.
    if (!level || !id || !observe || !name) {
      answer = Refused("start param error");
    } else {
      // The level and the operator are only claimed by the client: the
      // level is kept inside the configured range, and the claim is on
      // record.
      const int32_t clamped = std::clamp(*level, entry.levelMin, entry.levelMax);
      // std::clamp needs levelMin <= levelMax, which ReadCameraControlEntry ensures. With a range
      // of 0 to 10, a request for 50 is claimed as 10 and logged as "level 50 taken as 10".
      arbiter.Claim(session, ExclusionClaim{clamped, *id, *observe, *name});
      answer.claim = "claim: session " + std::to_string(session) + " operator " + std::to_string(*id) + " \"" +
                     *name + "\" level " + std::to_string(*level) +
                     (clamped != *level ? " taken as " + std::to_string(clamped) : "");
      answer.check = true;
    }
  } else if (command == "STOP") {
    arbiter.Remove(session);
    answer.check = true;
    answer.stopped = true;
  } else if (command == "GET") {
    const auto name = TextValue(request, "/param/name");
    if (!name) {
      answer = Refused("get param error");
    } else if (*name == "state") {
      PutText(reply, "/param/name", "state");
      PutText(reply, "/param/value", arbiter.IsAllowed(session) ? "allow" : "busy");
    }
  } else if (command != "SET" && command != "EXECUTE") {
    // SET and EXECUTE get past this test and are answered "OK." without any effect. Commands
    // compare by case, so "start" ends up here.
    answer = Refused("undefined command Error");
  }
  PutText(reply, "/command", (answer.ok ? "OK." : "ERROR.") + command);
  return answer;
}

}  // namespace tuvo::camera
