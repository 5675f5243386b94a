// The export object's steps that the deliveries send: each item a stream
// session delivers is queued for the worker and, while a pass runs, sends
// the next step on the delivering thread before the worker counts or writes
// it.
#include <chrono>

#include "framework/session/server/request_values.h"
#include "services/export/export_job.h"
#include "services/export/export_service_object.h"

namespace tuvo::exportavi {

void ExportServiceObject::Deliver(TuvoMessage& message, int32_t client) {
  UtilValues values = message.GetValues();
  if (CommandOf(values) != "DATA" || client < 1 || client > 1 + kAudioChannels) return;
  Item item;
  item.client = client;
  item.payload.Share(message.GetData());
  if (item.Size() == 0) return;  // NO DATA, or a session's error notice
  const std::optional<std::string> time = TextValue(values, "/param/time");
  if (!time || !rec::ParseTimeText(*time, item.time)) {
    log_.Error(kTagDeliver, BaseString("DATA"), BaseString("no time"), client);
    return;
  }
  std::optional<uint64_t> step;
  bool wake = false;
  {
    MutexLock guard(lock_);
    if (phase_ != Phase::kExporting) return;
    const bool wantsStep = autoStep_ && !cancel_ && !quit_ && item.time > autoStep_->lastMoment &&
                           item.time <= autoStep_->until && (client == 1 || !autoStep_->videoOnly);
    if (wantsStep) autoStep_->lastMoment = item.time;
    // At the inbox's bound the step waits for the worker to take the items.
    const bool stepNow = inbox_.Put(std::move(item), wantsStep);
    if (stepNow) step = autoStep_->generation;
    // While the deliveries step on by themselves the worker is woken for
    // a batch of items, not for each: every wake costs the steps' threads
    // a share of the machine.
    wake = !stepNow || inbox_.Count() >= kWakeForItems;
    inboxReady_ = inboxReady_ || wake;
  }
  // The next step goes out before the worker is woken: its wake is not in
  // the way of the request.
  if (step) StepFromDelivery(*step);
  if (wake) wake_.notify_all();
}

void ExportServiceObject::StartAutoStep(ExportSessions& sessions, const StepValues& values, int64_t until,
                                        bool videoOnly, int64_t after) {
  MutexLock guard(lock_);
  autoStep_.emplace();
  autoStep_->sessions = &sessions;
  autoStep_->parameters = Parameters(values);
  autoStep_->until = until;
  autoStep_->videoOnly = videoOnly;
  autoStep_->lastMoment = after;
  autoStep_->generation = ++autoStepGeneration_;
  inbox_.ForgetStep();
}

void ExportServiceObject::StopAutoStep() {
  MutexLock steps(stepLock_);
  MutexLock guard(lock_);
  autoStep_.reset();
  inbox_.ForgetStep();
}

void ExportServiceObject::StepFromDelivery(uint64_t generation) {
  MutexLock steps(stepLock_);
  ExportSessions* sessions = nullptr;
  UtilValues parameters;
  {
    MutexLock guard(lock_);
    if (!autoStep_ || autoStep_->generation != generation || cancel_ || quit_) return;
    sessions = autoStep_->sessions;
    parameters.Share(autoStep_->parameters);
  }
  // Sent without waiting for its answer: the item it brings is the answer
  // this thread reads next (waiting for "OK.SET" too cost a wake of this
  // thread by the control connection's per step). A step that fails, or is
  // refused, brings nothing and is repeated by the worker when its wait
  // runs out.
  sessions->control.SetControl(parameters, 0);
}

bool ExportServiceObject::RepeatStep(ExportJob& job, ExportSessions& sessions, const StepValues& values) {
  MutexLock steps(stepLock_);
  {
    MutexLock guard(lock_);
    if (!inbox_.Empty()) return true;
  }
  return Request(job, sessions, values);
}

bool ExportServiceObject::Cancelled() {
  MutexLock guard(lock_);
  return cancel_ || quit_;
}

std::deque<ExportServiceObject::Item> ExportServiceObject::Wait(int32_t waitMs, bool* timedOut) {
  std::deque<Item> items;
  std::optional<uint64_t> owed;
  {
    UniqueMutexLock guard(lock_);
    const bool woken = wake_.wait_for(guard.Native(), std::chrono::milliseconds(waitMs),
                                      [this]() TUVO_REQUIRES(lock_) { return cancel_ || quit_ || inboxReady_; });
    if (timedOut != nullptr) *timedOut = !woken;
    inboxReady_ = false;
    bool owedStep = false;
    items = inbox_.Take(owedStep);
    if (owedStep && autoStep_) owed = autoStep_->generation;
  }
  // The step a delivery kept back at the inbox's bound goes out before
  // these items are counted or written, as the delivery would have sent it.
  if (owed) StepFromDelivery(*owed);
  return items;
}

void ExportServiceObject::Pause(int32_t waitMs) {
  UniqueMutexLock guard(lock_);
  wake_.wait_for(guard.Native(), std::chrono::milliseconds(waitMs),
                 [this]() TUVO_REQUIRES(lock_) { return cancel_ || quit_; });
}

}  // namespace tuvo::exportavi
