// The export's first pass: seek to the start time, then step picture by
// picture to count the pictures up to the end time, estimate the file's
// size and learn the pictures' spacing.
#include <algorithm>

#include "services/export/avi/jpeg_picture_size.h"
#include "services/export/export_job.h"
#include "services/export/export_service_object.h"

namespace tuvo::exportavi {
namespace {

// What a counted picture adds to the file: itself, and the sound of every
// exported channel since the picture before it (`previous`, -1: none).
int64_t PictureCost(const ExportJob& job, int64_t previous, int64_t time, size_t size) {
  int64_t cost = static_cast<int64_t>(size) + kChunkOverhead;
  if (previous < 0) return cost;
  int channels = 0;
  for (bool on : job.audio) channels += on ? 1 : 0;
  const int64_t bytes = (time - previous) * 8 * channels;
  return cost + bytes + (bytes / kAudioBlock + channels) * kChunkOverhead;
}

}  // namespace

ExportServiceObject::Outcome ExportServiceObject::SeekAndCount(ExportJob& job, ExportSessions& sessions) {
  log_.Trace(kTagWorker, BaseString("STATE_START0"), BaseString(""));
  WaitForStreams(job, sessions);
  CountingPass pass;
  pass.span = std::max<int64_t>(1, job.end - job.start);
  const auto done = [&](Outcome outcome) {
    StopAutoStep();
    return outcome;
  };
  while (true) {
    if (Cancelled()) return done(Outcome::kCancelled);
    if (job.failures > settings_.retryLimit || pass.fruitless > settings_.retryLimit) return done(Outcome::kFailed);
    if (!SendCountingMove(job, sessions, pass)) continue;
    bool timedOut = false;
    const std::deque<Item> items = Wait(settings_.stepWaitMs, &timedOut);
    const Batch batch = TakeCounted(job, sessions, pass, items, timedOut);
    if (batch == Batch::kEnd) return done(Outcome::kDone);
    if (batch == Batch::kMoved) continue;
    if (const std::optional<Outcome> end = NothingCounted(job, sessions, pass)) return done(*end);
  }
}

void ExportServiceObject::WaitForStreams(const ExportJob& job, ExportSessions& sessions) {
  // A seek served before the streams are attached brings its picture to
  // nobody, and the export then waits a whole stepWait to seek again: the
  // streams' starts are answered first (a start that is not, in time, is
  // left to that repeated seek).
  sessions.video.WaitStarted(settings_.requestTimeoutMs);
  for (int i = 0; i < kAudioChannels; ++i) {
    if (job.audio[i]) sessions.audio[i].WaitStarted(settings_.requestTimeoutMs);
  }
}

bool ExportServiceObject::SendCountingMove(ExportJob& job, ExportSessions& sessions, CountingPass& pass) {
  if (pass.stepping) {
    // The later counting steps carry the command alone (only the first
    // names the direction and speed).
    if (!pass.needStep) return true;
    pass.needStep = !RepeatStep(job, sessions, {{"command", "step"}});
    if (!pass.needStep) return true;
    Pause(settings_.stepWaitMs);
    return false;
  }
  const bool sent = Request(job, sessions, {{"command", "seek"}, {"time", job.startText}});
  ++pass.seeks;
  if (!sent) {
    Pause(settings_.stepWaitMs);
    return false;
  }
  if (!pass.firstReported) {
    pass.firstReported = true;
    bool report = false;
    {
      MutexLock guard(lock_);
      report = progress_;
    }
    if (report) SendReport(kFirstRate, kFirstPeriod);
  }
  return true;
}

void ExportServiceObject::BeginCounting(ExportJob& job, ExportSessions& sessions, CountingPass& pass) {
  // The later steps are sent by the deliveries, or repeated by the worker
  // when nothing came.
  pass.stepping = true;
  StartAutoStep(sessions, {{"command", "step"}}, job.end, true, pass.seen);
  pass.needStep = !Request(job, sessions, {{"command", "step"}, {"direction", "forward"}, {"speed", "2"}});
}

ExportServiceObject::Batch ExportServiceObject::TakeCounted(ExportJob& job, ExportSessions& sessions,
                                                            CountingPass& pass, const std::deque<Item>& items,
                                                            bool timedOut) {
  bool counted = false;
  for (const Item& item : items) {
    if (item.client != 1) continue;
    if (!pass.stepping) {
      MeasurePicture(job, pass, item);
      counted = true;
      BeginCounting(job, sessions, pass);
      timedOut = false;  // the first step has just gone out
      continue;
    }
    if (!CountPicture(job, pass, item)) return Batch::kEnd;
    counted = true;
  }
  if (!counted) return Batch::kNothingNew;
  pass.fruitless = 0;
  job.failures = 0;
  // Items that waited out the step wait: nothing has come since them.
  return timedOut && pass.stepping ? Batch::kNothingNew : Batch::kMoved;
}

void ExportServiceObject::MeasurePicture(ExportJob& job, CountingPass& pass, const Item& item) {
  // Counting and the file begin with the picture after this one.
  if (const auto size = JpegPictureSize(item.Data(), item.Size())) {
    job.width = size->width;
    job.height = size->height;
    log_.Debug(kTagWorker, BaseString("hight"), BaseString(""), job.height);
    log_.Debug(kTagWorker, BaseString("width"), BaseString(""), job.width);
  }
  pass.seen = item.time;
}

bool ExportServiceObject::CountPicture(ExportJob& job, CountingPass& pass, const Item& item) {
  if (item.time < job.start || item.time <= pass.seen) return true;  // late or repeated
  pass.seen = item.time;
  if (item.time > job.end) {
    // Past the end before any picture within it: that one picture is the
    // export.
    if (job.firstFrame < 0) job.firstFrame = job.lastFrame = item.time;
    return false;
  }
  const int64_t cost = PictureCost(job, pass.previous, item.time, item.Size());
  if (job.estimate + cost > settings_.sizeLimit) {
    job.sizeOver = true;
    return false;
  }
  job.estimate += cost;
  if (pass.previous >= 0 && item.time > pass.previous) {
    // The last ten spacings and the smallest average they had: how fast
    // the writing pass steps.
    const int64_t spacing = item.time - pass.previous;
    job.framePeriods[job.periodIndex] = spacing;
    log_.Debug(kTagWorker, BaseString("m_framePeriod"), BaseString(std::to_string(job.periodIndex)),
               static_cast<int32_t>(spacing));
    job.periodIndex = (job.periodIndex + 1) % job.framePeriods.size();
    int64_t sum = 0;
    for (const int64_t period : job.framePeriods) sum += period;
    job.framePeriodMin = std::min(job.framePeriodMin, sum / static_cast<int64_t>(job.framePeriods.size()));
  }
  if (job.firstFrame < 0) job.firstFrame = item.time;
  job.lastFrame = item.time;
  pass.previous = item.time;
  ++job.frames;
  Progress(static_cast<int32_t>((item.time - job.start) * 50 / pass.span));
  return true;
}

std::optional<ExportServiceObject::Outcome> ExportServiceObject::NothingCounted(ExportJob& job,
                                                                                ExportSessions& sessions,
                                                                                CountingPass& pass) {
  if (Cancelled()) return Outcome::kCancelled;
  // The seek may have gone out before the stream was attached (seek again,
  // a few times), or the sequencer passed a stretch without pictures; the
  // play time tells whether the end is passed.
  if (!pass.stepping) {
    if (pass.seeks >= 3) BeginCounting(job, sessions, pass);
    return std::nullopt;
  }
  pass.needStep = true;
  const std::optional<int64_t> now = PlayTime(job, sessions);
  if (!now) return std::nullopt;
  if (*now > job.end) return Outcome::kDone;
  pass.fruitless = *now == pass.lastPlayTime ? pass.fruitless + 1 : 0;
  pass.lastPlayTime = *now;
  // A tick without a picture reports where the export stands all the same.
  Progress(static_cast<int32_t>(std::max<int64_t>(0, *now - job.start) * 50 / pass.span), true);
  return std::nullopt;
}

}  // namespace tuvo::exportavi
