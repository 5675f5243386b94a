// SET with "/param/command": the play commands. The request's parameters
// are read first, in the order the checks have always run (what passed
// before a failing check stays set); then a table of state and command
// names the one handler that acts.
#include <optional>
#include <string>

#include "framework/session/server/request_values.h"
#include "platform/clock/clock.h"
#include "services/play/play_request_params.h"
#include "services/play/play_service_object.h"
#include "services/rec-format/ssa_time.h"

namespace tuvo::play {

namespace {

std::optional<PlayServiceObject::PlayCommand> CommandOf(const std::string& text) {
  using C = PlayServiceObject::PlayCommand;
  if (text == "play") return C::kPlay;
  if (text == "seek") return C::kSeek;
  if (text == "skip") return C::kSkip;
  if (text == "step") return C::kStep;
  if (text == "pause") return C::kPause;
  return std::nullopt;
}

}  // namespace

bool PlayServiceObject::ReadPlayRequest(UtilValues& values, PlayRequest& request) {
  const PlayCommand c = request.command;
  const bool play = c == PlayCommand::kPlay, seek = c == PlayCommand::kSeek, skip = c == PlayCommand::kSkip,
             step = c == PlayCommand::kStep;
  if (play || skip) {
    if (const std::optional<std::string> direction = TextValue(values, "/param/direction")) {
      if (!SetDirection(*direction)) return false;
    }
    if (HasValue(values, "/param/speed")) {
      const std::optional<int32_t> speed = ParamLong(values, "/param/speed");
      if (!speed || *speed < -8 || *speed > 8) return false;
      speed_ = *speed;
    }
  }
  if (play && HasValue(values, "/param/blankSkip")) {
    const std::optional<bool> blankSkip = ParamBool(values, "/param/blankSkip");
    if (!blankSkip) return false;
    blankSkip_ = *blankSkip;
  }
  if (skip || step || seek) {
    if (TextValue(values, "/param/sendG711ByStep").value_or("") == "true") sendG711ByStep_ = true;
  }
  if ((play || seek) && HasValue(values, "/param/time")) {
    request.time = ParamTime(values, "/param/time");
    if (!request.time) return false;
  }
  if (skip && HasValue(values, "/param/period")) {
    const std::optional<int32_t> period = ParamLong(values, "/param/period");
    if (!period) return false;
    request.periodMs = static_cast<int64_t>(*period) * 1000;
  }
  return true;
}

bool PlayServiceObject::SetCommand(UtilValues& values) {
  const std::optional<std::string> text = TextValue(values, "/param/command");
  if (!text) return false;
  const std::optional<PlayCommand> command = CommandOf(*text);
  if (!command) return false;
  // The position at the moment of the request, before a new speed or
  // direction changes how it is counted.
  PlayRequest request{*command, Clock::TickMs(), 0, std::nullopt, std::nullopt};
  request.position = PlayTime(request.now);
  if (!ReadPlayRequest(values, request)) return false;

  // Rows: idle, playing, still (paused or showing a single picture);
  // columns: play, seek, skip, step, pause. Empty: refused.
  using Handler = bool (PlayServiceObject::*)(UtilValues&, const PlayRequest&);
  static constexpr Handler kTable[3][5] = {
      {&PlayServiceObject::IdlePlay, &PlayServiceObject::IdleSeek, nullptr, nullptr, nullptr},
      {&PlayServiceObject::PlayingPlayOrSeek, &PlayServiceObject::PlayingPlayOrSeek, &PlayServiceObject::PlayingSkip,
       &PlayServiceObject::PlayingPause, &PlayServiceObject::PlayingPause},
      {&PlayServiceObject::StillPlay, &PlayServiceObject::StillSeek, &PlayServiceObject::StillSkip,
       &PlayServiceObject::StillStep, &PlayServiceObject::StillPause},
  };
  int row = 0;
  switch (state_) {
    case kIdle: row = 0; break;
    case kPlay: row = 1; break;
    case kPause:
    case kSnapshot: row = 2; break;
    default: return false;
  }
  const Handler handler = kTable[row][static_cast<int>(request.command)];
  return handler != nullptr && (this->*handler)(values, request);
}

bool PlayServiceObject::IdlePlay(UtilValues& /*values*/, const PlayRequest& r) {
  if (!r.time) return false;
  startPosition_ = *r.time;
  playClock_ = r.now;
  Anchor(startPosition_, LoaderSpeed());
  loader_->Seek(startPosition_, true, 0);
  SetState(kPlay, r.now);
  return true;
}

bool PlayServiceObject::IdleSeek(UtilValues& /*values*/, const PlayRequest& r) {
  if (!r.time) return false;
  startPosition_ = snapshotPosition_ = *r.time;
  MovedTo(startPosition_);
  playClock_ = r.now;
  Anchor(startPosition_, LoaderSpeed());
  loader_->Seek(startPosition_, forward_, kStepSpanMs);
  SetState(kSnapshot, r.now);
  return true;
}

bool PlayServiceObject::PlayingPlayOrSeek(UtilValues& /*values*/, const PlayRequest& r) {
  if (r.command == PlayCommand::kSeek && !r.time) return false;
  if (r.time) {
    startPosition_ = *r.time;
    MovedTo(startPosition_);
    loader_->Seek(startPosition_, true, 0);
  } else {
    startPosition_ = r.position;
  }
  playClock_ = r.now;
  Anchor(startPosition_, LoaderSpeed());
  return true;
}

bool PlayServiceObject::PlayingPause(UtilValues& /*values*/, const PlayRequest& r) {
  pausePosition_ = r.position;
  Anchor(r.position, 0);
  SetState(kPause, r.now);
  return true;
}

bool PlayServiceObject::PlayingSkip(UtilValues& /*values*/, const PlayRequest& r) {
  if (!r.periodMs) return false;
  startPosition_ = r.position + (forward_ ? *r.periodMs : -*r.periodMs);
  MovedTo(startPosition_);
  playClock_ = r.now;
  Anchor(startPosition_, LoaderSpeed());
  loader_->Seek(startPosition_, true, 0);
  return true;
}

bool PlayServiceObject::StillPlay(UtilValues& /*values*/, const PlayRequest& r) {
  if (r.time) {
    startPosition_ = *r.time;
    Anchor(startPosition_, LoaderSpeed());
    loader_->Seek(startPosition_, true, 0);
  } else {
    startPosition_ = state_ == kPause ? pausePosition_ : snapshotPosition_;
    Anchor(startPosition_, LoaderSpeed());
  }
  playClock_ = r.now;
  SetState(kPlay, r.now);
  return true;
}

bool PlayServiceObject::StillSeek(UtilValues& /*values*/, const PlayRequest& r) {
  if (!r.time) return false;
  startPosition_ = snapshotPosition_ = *r.time;
  MovedTo(startPosition_);
  Anchor(*r.time, 0);
  loader_->Seek(*r.time, forward_, kStepSpanMs);
  playClock_ = r.now;
  SetState(kSnapshot, r.now);
  return true;
}

bool PlayServiceObject::StillPause(UtilValues& /*values*/, const PlayRequest& /*r*/) { return true; }

bool PlayServiceObject::StillSkip(UtilValues& /*values*/, const PlayRequest& r) {
  if (!r.periodMs) return false;
  if (state_ == kPause) {
    pausePosition_ += forward_ ? *r.periodMs : -*r.periodMs;
    startPosition_ = snapshotPosition_ = pausePosition_;
  } else {
    // A skip while a move is pending adds the period as given.
    snapshotPosition_ += *r.periodMs;
    startPosition_ = snapshotPosition_;
  }
  MovedTo(startPosition_);
  playClock_ = r.now;
  Anchor(startPosition_, 0);
  loader_->Seek(startPosition_, forward_, kStepSpanMs);
  SetState(kSnapshot, r.now);
  return true;
}

bool PlayServiceObject::StillStep(UtilValues& values, const PlayRequest& r) {
  if (state_ == kSnapshot) return true;  // the move under way is the step
  if (const std::optional<std::string> direction = TextValue(values, "/param/direction")) {
    if (!SetDirection(*direction)) return false;
  }
  // A step goes on from the last picture shown: after a turn of direction,
  // and after a pause in play, which hands pictures out up to 100 ms
  // before the position reaches them (the one on the screen may lie ahead)
  // and, to a client asking for fewer pictures than were recorded, leaves
  // out those between the one on the screen and the position (it may lie
  // behind; stepping from the position would skip pictures never shown).
  // A picture a whole search span behind belongs to the time before a gap
  // or a move that found nothing: the step goes on from the position then.
  const int64_t shownAhead = forward_ ? lastSentPosition_ - pausePosition_ : pausePosition_ - lastSentPosition_;
  if (TakeDirectionChanged() || (shownAhead != 0 && shownAhead > -kStepSpanMs)) {
    pausePosition_ = lastSentPosition_;
  }
  pausePosition_ += forward_ ? 1 : -1;
  startPosition_ = snapshotPosition_ = pausePosition_;
  log_.Debug(0, BaseString("snapshot time"), BaseString(rec::TimeText(pausePosition_)));
  playClock_ = r.now;
  Anchor(pausePosition_, 0);
  loader_->Seek(pausePosition_, forward_, kStepSpanMs);
  SetState(kSnapshot, r.now);
  return true;
}

}  // namespace tuvo::play
