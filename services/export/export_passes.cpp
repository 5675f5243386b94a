// The export's two passes over the sequencer: counting the pictures from
// the start time to the end time, then writing them and their sound into
// the AVI file.
#include <algorithm>

#include "services/export/avi/avi_file_writer.h"
#include "services/export/avi/jpeg_picture_size.h"
#include "services/export/export_job.h"
#include "services/export/export_service_object.h"

namespace tuvo::exportavi {

bool ExportServiceObject::Request(ExportJob& job, ExportSessions& sessions,
                                  std::initializer_list<std::pair<const char*, std::string>> values) {
  if (sessions.control.SetControl(Parameters(values), settings_.requestTimeoutMs)) return true;
  ++job.failures;
  const bool seek = values.begin()->second == "seek";
  log_.Error(kTagWorker, BaseString(values.begin()->second), BaseString(seek ? "seekCmd Error" : "stepCmd Error"),
             job.failures);
  return false;
}

std::optional<int64_t> ExportServiceObject::PlayTime(ExportJob& job, ExportSessions& sessions) {
  const UtilTypedValue value = sessions.control.GetControl(BaseString("time"), false, settings_.requestTimeoutMs);
  int64_t time = 0;
  const std::string text = value.HasImplementation() ? value.GetString().Str() : std::string();
  if (rec::ParseTimeText(text, time)) return time;
  ++job.failures;
  log_.Error(kTagWorker, BaseString("time"), BaseString("GetControl Error"), job.failures);
  return std::nullopt;
}

ExportServiceObject::Outcome ExportServiceObject::SeekAndCount(ExportJob& job, ExportSessions& sessions) {
  log_.Trace(kTagWorker, BaseString("STATE_START0"), BaseString(""));
  // A seek served before the streams are attached brings its picture to
  // nobody, and the export then waits a whole stepWait to seek again: the
  // streams' starts are answered first (a start that is not, in time, is
  // left to that repeated seek).
  sessions.video.WaitStarted(settings_.requestTimeoutMs);
  for (int i = 0; i < kAudioChannels; ++i) {
    if (job.audio[i]) sessions.audio[i].WaitStarted(settings_.requestTimeoutMs);
  }
  const int64_t span = std::max<int64_t>(1, job.end - job.start);
  int64_t previous = -1;
  int64_t lastPlayTime = -1;
  int32_t fruitless = 0;
  int64_t seen = -1;      // the latest picture, counted or not
  bool stepping = false;  // false: still seeking to the start
  bool firstReported = false;
  int32_t seeks = 0;
  // The seek's picture gives the picture size only; counting and the file
  // begin with the picture after it.
  const auto measure = [&](const Item& item) {
    if (const auto size = JpegPictureSize(item.Data(), item.Size())) {
      job.width = size->width;
      job.height = size->height;
      log_.Debug(kTagWorker, BaseString("hight"), BaseString(""), job.height);
      log_.Debug(kTagWorker, BaseString("width"), BaseString(""), job.width);
    }
    seen = item.time;
  };
  // One picture counted: false when counting is over.
  const auto count = [&](const Item& item) {
    if (item.time < job.start || item.time <= seen) return true;  // late or repeated
    seen = item.time;
    if (item.time > job.end) {
      // Past the end before any picture within it: that one picture is
      // the export.
      if (job.firstFrame < 0) job.firstFrame = job.lastFrame = item.time;
      return false;
    }
    int64_t cost = static_cast<int64_t>(item.Size()) + kChunkOverhead;
    if (previous >= 0) {
      // The sound of every channel between this picture and the last.
      int channels = 0;
      for (bool on : job.audio) channels += on ? 1 : 0;
      const int64_t bytes = (item.time - previous) * 8 * channels;
      cost += bytes + (bytes / kAudioBlock + channels) * kChunkOverhead;
    }
    if (job.estimate + cost > settings_.sizeLimit) {
      job.sizeOver = true;
      return false;
    }
    job.estimate += cost;
    if (previous >= 0 && item.time > previous) {
      job.framePeriods[job.periodIndex] = item.time - previous;
      log_.Debug(kTagWorker, BaseString("m_framePeriod"), BaseString(std::to_string(job.periodIndex)),
                 static_cast<int32_t>(item.time - previous));
      job.periodIndex = (job.periodIndex + 1) % job.framePeriods.size();
      int64_t sum = 0;
      for (const int64_t period : job.framePeriods) sum += period;
      job.framePeriodMin = std::min(job.framePeriodMin, sum / static_cast<int64_t>(job.framePeriods.size()));
    }
    if (job.firstFrame < 0) job.firstFrame = item.time;
    job.lastFrame = item.time;
    previous = item.time;
    ++job.frames;
    Progress(static_cast<int32_t>((item.time - job.start) * 50 / span));
    return true;
  };
  const auto done = [&](Outcome outcome) {
    StopAutoStep();
    return outcome;
  };
  // The counting steps: only the first names the direction and speed, the
  // later ones (sent by the deliveries, or repeated here when nothing came)
  // carry the command alone.
  bool needStep = false;
  const auto beginCounting = [&]() {
    stepping = true;
    StartAutoStep(sessions, {{"command", "step"}}, job.end, true, seen);
    needStep = !Request(job, sessions, {{"command", "step"}, {"direction", "forward"}, {"speed", "2"}});
  };
  while (true) {
    if (Cancelled()) return done(Outcome::kCancelled);
    if (job.failures > settings_.retryLimit || fruitless > settings_.retryLimit) return done(Outcome::kFailed);
    if (!stepping) {
      const bool sent = Request(job, sessions, {{"command", "seek"}, {"time", job.startText}});
      ++seeks;
      if (sent && !firstReported) {
        firstReported = true;
        bool report = false;
        {
          MutexLock guard(lock_);
          report = progress_;
        }
        if (report) SendReport(kFirstRate, kFirstPeriod);
      }
      if (!sent) {
        Wait(settings_.stepWaitMs);
        continue;
      }
    } else if (needStep) {
      needStep = !RepeatStep(job, sessions, {{"command", "step"}});
      if (needStep) {
        Wait(settings_.stepWaitMs);
        continue;
      }
    }
    bool timedOut = false;
    std::deque<Item> items = Wait(settings_.stepWaitMs, &timedOut);
    bool counted = false;
    for (const Item& item : items) {
      if (item.client != 1) continue;
      if (!stepping) {
        measure(item);
        counted = true;
        beginCounting();
        timedOut = false;  // the first step has just gone out
        continue;
      }
      if (!count(item)) return done(Outcome::kDone);
      counted = true;
    }
    if (counted) {
      fruitless = 0;
      job.failures = 0;
      // Items that waited out the step wait: nothing has come since them.
      if (!timedOut || !stepping) continue;
    }
    if (Cancelled()) return done(Outcome::kCancelled);
    // Nothing came: the seek may have gone out before the stream was
    // attached (seek again, a few times), or the sequencer passed a stretch
    // without pictures; the play time tells whether the end is passed.
    if (!stepping) {
      if (seeks < 3) continue;
      beginCounting();
      continue;
    }
    needStep = true;
    const std::optional<int64_t> now = PlayTime(job, sessions);
    if (!now) continue;
    if (*now > job.end) return done(Outcome::kDone);
    fruitless = *now == lastPlayTime ? fruitless + 1 : 0;
    lastPlayTime = *now;
    // A tick without a picture reports where the export stands all the same.
    Progress(static_cast<int32_t>(std::max<int64_t>(0, *now - job.start) * 50 / span), true);
  }
}

ExportServiceObject::Outcome ExportServiceObject::Write(ExportJob& job, ExportSessions& sessions) {
  log_.Trace(kTagWorker, BaseString("STATE_EXPORTING0"), BaseString(""));
  // A first picture past the end is written alone: one picture at least.
  const int64_t pictures = std::max<int64_t>(1, job.frames);
  // Milliseconds per picture over the recorded span.
  const int64_t span = job.lastFrame - job.firstFrame;
  uint32_t scale = kScaleOfOnePicture;
  if (job.frames > 1 && span / (job.frames - 1) > 0) scale = static_cast<uint32_t>(span / (job.frames - 1));
  const std::string name =
      job.prefix + "_" + LocalTimeText(job.firstFrame) + "_" + LocalTimeText(job.lastFrame) + ".avi";
  log_.Debug(kTagWorker, BaseString("newFile"), BaseString("m_frameCount"), static_cast<int32_t>(job.frames));
  log_.Debug(kTagWorker, BaseString("newFile"), BaseString("m_framePeriodMin"),
             static_cast<int32_t>(job.framePeriodMin));
  // The steps' speed, as the sequencer has always been asked for it.
  const int64_t d = job.framePeriodMin / 14;
  const std::string stepSpeed = d >= 8 ? "8" : d >= 4 ? "4" : d >= 2 ? "2" : "1";
  std::string why;
  AviFileWriter writer(static_cast<uint64_t>(settings_.sizeLimit));
  const int fd = CreateExportFile(job.folder, name, job.file, why);
  const uint32_t buffer = static_cast<uint32_t>(job.width * job.height * 4 + 1000);
  bool opened = fd >= 0 && writer.Open(fd, "jpg", job.width, job.height, static_cast<uint32_t>(job.frames), scale,
                                       kPictureSize, buffer);
  if (fd >= 0 && !opened && why.empty()) why = "the writer refused the file";
  for (int i = 0; opened && i < kAudioChannels; ++i) {
    if (job.audio[i]) opened = writer.CreateAudioStream(i);
    if (!opened) why = "audio stream not made";
  }
  if (!opened) {
    job.error = "new file error";
    job.errorReason = why;
    writer.Close();
    return Outcome::kFailed;
  }
  const std::string withSound = job.anyAudio ? "true" : "false";
  int64_t written = 0;
  int64_t lastVideo = job.firstFrame - 1;
  int64_t lastAudio[kAudioChannels] = {-1, -1, -1};
  int64_t lastPlayTime = -1;
  int32_t fruitless = 0;
  bool seeking = true;
  int32_t seeks = 0;
  job.failures = 0;
  bool sizeOver = false;
  bool failed = false;
  bool needStep = false;
  // Every item up to the last picture sends the next step as it arrives;
  // the one after the last picture is the step that brings the sound
  // blocks of the same moments, which travel on their own connections.
  const std::vector<std::pair<const char*, std::string>> step = {
      {"command", "step"}, {"direction", "forward"}, {"speed", stepSpeed}, {"sendG711ByStep", withSound}};
  StartAutoStep(sessions, step, job.lastFrame, false, job.firstFrame - 1);
  bool beyond = false;
  // Items are written in the order of their recording times. The items of
  // one moment come on their own connections, and the first of them
  // already sends the next step, so an item may come after one of the next
  // moment: each is held until items of two later moments have come (or
  // the pass is over), and those of one moment go picture first, then the
  // sound channels in order.
  std::vector<Item> held;
  const auto write = [&](const Item& item) {
    AviFileWriter::Result result = AviFileWriter::Result::kOk;
    if (item.client == 1) {
      result = writer.AddFrame(item.Data(), item.Size());
      if (result == AviFileWriter::Result::kOk && ++written == pictures) LastPictureWritten();
    } else {
      result = writer.AddAudio(item.client - 2, item.Data(), item.Size());
    }
    if (result == AviFileWriter::Result::kSizeOver) sizeOver = true;
    if (result == AviFileWriter::Result::kFailed) failed = true;
  };
  const auto release = [&](bool all) {
    while (!held.empty() && !sizeOver && !failed) {
      if (!all) {
        int later = 0;
        for (size_t i = 1; i < held.size(); ++i) later += held[i].time != held[i - 1].time ? 1 : 0;
        if (later < kHeldMoments) break;
      }
      write(held.front());
      held.erase(held.begin());
    }
  };
  while (!(written >= pictures && beyond) && !sizeOver && !failed) {
    if (Cancelled()) {
      StopAutoStep();
      writer.Close();
      return Outcome::kCancelled;
    }
    if (job.failures > settings_.retryLimit || fruitless > settings_.retryLimit) {
      job.error = "sequencer not answering";
      failed = true;
      break;
    }
    if (seeking) {
      const bool sent = Request(
          job, sessions, {{"command", "seek"}, {"time", rec::TimeText(job.firstFrame)}, {"sendG711ByStep", withSound}});
      ++seeks;
      if (!sent) {
        Wait(settings_.stepWaitMs);
        continue;
      }
    } else if (needStep) {
      needStep = !RepeatStep(job, sessions,
                             {{"command", "step"}, {"direction", "forward"}, {"speed", stepSpeed},
                              {"sendG711ByStep", withSound}});
      if (needStep) {
        Wait(settings_.stepWaitMs);
        continue;
      }
    }
    bool timedOut = false;
    std::deque<Item> items = Wait(settings_.stepWaitMs, &timedOut);
    bool moved = false;
    for (Item& item : items) {
      if (item.time > job.lastFrame) {
        moved = beyond = true;
        continue;
      }
      int64_t& latest = item.client == 1 ? lastVideo : lastAudio[item.client - 2];
      if (item.time <= latest) continue;  // a repeated seek's item
      latest = item.time;
      moved = true;
      const auto at = std::upper_bound(held.begin(), held.end(), item, [](const Item& a, const Item& b) {
        return a.time != b.time ? a.time < b.time : a.client < b.client;
      });
      held.insert(at, std::move(item));
    }
    release(beyond);
    if (moved) {
      seeking = false;
      fruitless = 0;
      job.failures = 0;
      Progress(static_cast<int32_t>(50 + written * 50 / pictures));
      // Items that waited out the step wait: nothing has come since them.
      if (!timedOut || (written >= pictures && beyond) || sizeOver || failed) continue;
    }
    if (Cancelled()) continue;
    if (seeking && seeks < 3) continue;
    seeking = false;
    needStep = true;
    const std::optional<int64_t> now = PlayTime(job, sessions);
    if (!now) continue;
    if (*now > job.lastFrame) break;
    fruitless = *now == lastPlayTime ? fruitless + 1 : 0;
    lastPlayTime = *now;
    // A tick without an item reports where the export stands all the same.
    const int64_t recorded = std::max<int64_t>(1, span);
    Progress(static_cast<int32_t>(std::max<int64_t>(0, recorded - (job.lastFrame - *now)) * 50 / recorded + 50),
             true);
  }
  StopAutoStep();
  if (!failed) release(true);
  job.sizeOver = job.sizeOver || sizeOver;
  const bool closed = writer.Close();
  if (!closed || failed) {
    if (job.error.empty()) job.error = "addFrame error";
    return Outcome::kFailed;
  }
  log_.Info(kTagWorker, BaseString("written"), BaseString(job.file.path), static_cast<int32_t>(written));
  return Outcome::kDone;
}

}  // namespace tuvo::exportavi
