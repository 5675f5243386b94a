// The export's second pass: the AVI file made, a seek to the first counted
// picture, then steps through pictures and sound blocks, each written into
// the file in the order of its recording time.
#include <algorithm>

#include "services/export/export_job.h"
#include "services/export/export_service_object.h"

namespace tuvo::exportavi {

ExportServiceObject::Outcome ExportServiceObject::Write(ExportJob& job, ExportSessions& sessions) {
  log_.Trace(kTagWorker, BaseString("STATE_EXPORTING0"), BaseString(""));
  WritingPass pass(settings_.sizeLimit);
  if (!OpenFile(job, pass)) return Outcome::kFailed;
  // Every item up to the last picture sends the next step as it arrives;
  // the one after the last picture is the step that brings the sound
  // blocks of the same moments, which travel on their own connections.
  StartAutoStep(sessions, pass.step, job.lastFrame, false, job.firstFrame - 1);
  while (!pass.Over()) {
    if (Cancelled()) {
      StopAutoStep();
      pass.writer.Close();
      return Outcome::kCancelled;
    }
    if (job.failures > settings_.retryLimit || pass.fruitless > settings_.retryLimit) {
      job.error = "sequencer not answering";
      pass.failed = true;
      break;
    }
    if (!SendWritingMove(job, sessions, pass)) continue;
    bool timedOut = false;
    std::deque<Item> items = Wait(settings_.stepWaitMs, &timedOut);
    if (TakeWritten(job, pass, items)) {
      pass.seeking = false;
      pass.fruitless = 0;
      job.failures = 0;
      Progress(static_cast<int32_t>(50 + pass.written * 50 / pass.pictures));
      // Items that waited out the step wait: nothing has come since them.
      if (!timedOut || pass.Over()) continue;
    }
    if (Cancelled()) continue;
    if (pass.seeking && pass.seeks < 3) continue;
    pass.seeking = false;
    pass.needStep = true;
    if (PassedLastPicture(job, sessions, pass)) break;
  }
  StopAutoStep();
  return FinishWriting(job, pass);
}

bool ExportServiceObject::OpenFile(ExportJob& job, WritingPass& pass) {
  pass.pictures = std::max<int64_t>(1, job.frames);
  // Milliseconds per picture over the recorded span.
  pass.span = job.lastFrame - job.firstFrame;
  if (job.frames > 1 && pass.span / (job.frames - 1) > 0) {
    pass.scale = static_cast<uint32_t>(pass.span / (job.frames - 1));
  }
  pass.name = job.prefix + "_" + LocalTimeText(job.firstFrame) + "_" + LocalTimeText(job.lastFrame) + ".avi";
  log_.Debug(kTagWorker, BaseString("newFile"), BaseString("m_frameCount"), static_cast<int32_t>(job.frames));
  log_.Debug(kTagWorker, BaseString("newFile"), BaseString("m_framePeriodMin"),
             static_cast<int32_t>(job.framePeriodMin));
  // The steps' speed, as the sequencer has always been asked for it.
  const int64_t d = job.framePeriodMin / 14;
  const std::string stepSpeed = d >= 8 ? "8" : d >= 4 ? "4" : d >= 2 ? "2" : "1";
  pass.withSound = job.anyAudio ? "true" : "false";
  pass.step = {{"command", "step"}, {"direction", "forward"}, {"speed", stepSpeed}, {"sendG711ByStep", pass.withSound}};
  std::vector<int32_t> streams = {1};
  for (int i = 0; i < kAudioChannels; ++i) {
    if (job.audio[i]) streams.push_back(2 + i);
  }
  pass.held.Reset(streams, -1);
  pass.held.Passed(1, job.firstFrame - 1);
  job.failures = 0;

  std::string why;
  const int fd = CreateExportFile(job.folder, pass.name, job.file, why);
  const uint32_t buffer = static_cast<uint32_t>(job.width * job.height * 4 + 1000);
  bool opened = fd >= 0 && pass.writer.Open(fd, "jpg", job.width, job.height, static_cast<uint32_t>(job.frames),
                                            pass.scale, kPictureSize, buffer);
  if (fd >= 0 && !opened && why.empty()) why = "the writer refused the file";
  for (int i = 0; opened && i < kAudioChannels; ++i) {
    if (job.audio[i]) opened = pass.writer.CreateAudioStream(i);
    if (!opened) why = "audio stream not made";
  }
  if (opened) return true;
  job.error = "new file error";
  job.errorReason = why;
  pass.writer.Close();
  return false;
}

bool ExportServiceObject::SendWritingMove(ExportJob& job, ExportSessions& sessions, WritingPass& pass) {
  if (pass.seeking) {
    const bool sent = Request(
        job, sessions,
        {{"command", "seek"}, {"time", rec::TimeText(job.firstFrame)}, {"sendG711ByStep", pass.withSound}});
    ++pass.seeks;
    if (sent) return true;
  } else {
    if (!pass.needStep) return true;
    pass.needStep = !RepeatStep(job, sessions, pass.step);
    if (!pass.needStep) return true;
  }
  Pause(settings_.stepWaitMs);
  return false;
}

bool ExportServiceObject::TakeWritten(ExportJob& job, WritingPass& pass, std::deque<Item>& items) {
  bool moved = false;
  for (Item& item : items) {
    // Past the end (or left over from the counting pass): everything held goes.
    if (item.time > job.lastFrame) {
      moved = pass.beyond = true;
      continue;
    }
    moved = pass.held.Hold(std::move(item)) || moved;
  }
  ReleaseHeld(pass, pass.beyond);
  return moved;
}

void ExportServiceObject::ReleaseHeld(WritingPass& pass, bool all) {
  if (pass.sizeOver || pass.failed) return;
  pass.held.Release(all, [&](const Item& item) {
    WriteItem(pass, item);
    return !pass.sizeOver && !pass.failed;
  });
}

void ExportServiceObject::WriteItem(WritingPass& pass, const Item& item) {
  AviFileWriter::Result result = AviFileWriter::Result::kOk;
  if (item.client == 1) {
    result = pass.writer.AddFrame(item.Data(), item.Size());
    if (result == AviFileWriter::Result::kOk && ++pass.written == pass.pictures) LastPictureWritten();
  } else {
    result = pass.writer.AddAudio(item.client - 2, item.Data(), item.Size());
  }
  if (result == AviFileWriter::Result::kSizeOver) pass.sizeOver = true;
  if (result == AviFileWriter::Result::kFailed) pass.failed = true;
}

bool ExportServiceObject::PassedLastPicture(ExportJob& job, ExportSessions& sessions, WritingPass& pass) {
  const std::optional<int64_t> now = PlayTime(job, sessions);
  if (!now) return false;
  if (*now > job.lastFrame) return true;
  pass.fruitless = *now == pass.lastPlayTime ? pass.fruitless + 1 : 0;
  pass.lastPlayTime = *now;
  // A tick without an item reports where the export stands all the same.
  const int64_t recorded = std::max<int64_t>(1, pass.span);
  Progress(static_cast<int32_t>(std::max<int64_t>(0, recorded - (job.lastFrame - *now)) * 50 / recorded + 50),
           true);
  return false;
}

ExportServiceObject::Outcome ExportServiceObject::FinishWriting(ExportJob& job, WritingPass& pass) {
  if (!pass.failed) ReleaseHeld(pass, true);
  job.sizeOver = job.sizeOver || pass.sizeOver;
  const bool closed = pass.writer.Close();
  if (!closed || pass.failed) {
    if (job.error.empty()) job.error = "addFrame error";
    return Outcome::kFailed;
  }
  log_.Info(kTagWorker, BaseString("written"), BaseString(job.file.path), static_cast<int32_t>(pass.written));
  return Outcome::kDone;
}

}  // namespace tuvo::exportavi
