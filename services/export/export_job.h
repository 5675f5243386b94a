#pragma once
// What the export object's files share and nothing outside them sees: the
// export under way (ExportJob), the client sessions it drives
// (ExportSessions), the constants of the file and the exchange, and the
// small value helpers.
#include <array>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "framework/base/time/base_time.h"
#include "framework/session/client/tuvo_client_session_control.h"
#include "framework/session/client/tuvo_client_session_stream.h"
#include "framework/session/server/reply_values.h"
#include "services/export/avi/avi_file_writer.h"
#include "services/export/export_file_place.h"
#include "services/export/export_service_object.h"
#include "services/export/recording_order.h"
#include "services/rec-format/ssa_time.h"

namespace tuvo::exportavi {

constexpr const char* kName = "ExportAviServiceObject";
constexpr const char* kNoFrame = "/string/service/export/noFrame";
constexpr const char* kSizeOver = "/string/service/export/sizeOver";
constexpr const char* kExportError = "/string/service/export/exoprtError";
constexpr int32_t kEventNoPoint = 4;
constexpr int32_t kReportLoopMs = 2000;
// Items queued while the deliveries step on by themselves before the worker
// is woken to count or write them.
constexpr size_t kWakeForItems = 8;
constexpr int32_t kDefaultWidth = 640;
constexpr int32_t kDefaultHeight = 480;
// Bytes a picture or a sound block costs beyond its payload: chunk header,
// padding and index entry.
constexpr int64_t kChunkOverhead = 8 + 1 + 16;
constexpr int64_t kHeaderBytes = 4096;
constexpr int64_t kAudioBlock = 512;
constexpr int32_t kFirstRate = 1;
constexpr int32_t kFirstPeriod = 60;
// The file's format: a picture size clients have always found there, and
// room for an uncompressed picture in the suggested buffer.
constexpr uint32_t kPictureSize = 256000;
constexpr uint32_t kScaleOfOnePicture = 100;

// The 17-digit text of a recording time (local standard time) in the PC's
// local time, daylight saving included: the file name's form.
inline std::string LocalTimeText(int64_t lstMs) {
  BaseTime time(0, 0, kMakeOwning);
  if (time.SetString(BaseString(rec::TimeText(lstMs)), kTimeLocalStandard) != 0) return rec::TimeText(lstMs);
  return time.GetString(kTimeLocal).Str();
}

enum Tag : int32_t { kTagRecv = 6, kTagWorker = 5, kTagDeliver = 7 };

inline void Put(UtilValues& values, const char* path, const std::string& text) {
  values.PutValue(PathText(path), UtilTypedValue(text.c_str(), 0, kMakeOwning));
}

inline void PutLong(UtilValues& values, const char* path, int32_t value) {
  values.PutValue(PathText(path), UtilTypedValue(value, 0, kMakeOwning));
}

inline UtilValues Reply(TuvoMessage& message, const std::string& command, bool ok) {
  return ReplyValues(message, ExportServiceObject::kInterface, command, ok);
}

template <typename List>
UtilValues Parameters(const List& list) {
  UtilValues values(0, kValuesTree, kMakeShared);
  for (const auto& [name, value] : list) {
    values.PutValue(PathText(("/" + std::string(name)).c_str()), UtilTypedValue(value.c_str(), 0, kMakeOwning));
  }
  return values;
}


struct ExportJob {
  std::string madeFolder;  // the outermost folder made for this export ("" none)
  std::string playService = "tuvo.play";
  int32_t playInstance = 0;
  std::string startText, endText;
  int64_t start = 0, end = 0;
  std::string folder, prefix;
  bool audio[ExportServiceObject::kAudioChannels] = {};
  bool anyAudio = false;
  // Counting.
  int32_t width = kDefaultWidth, height = kDefaultHeight;
  int64_t frames = 0;
  int64_t firstFrame = -1, lastFrame = -1;
  int64_t estimate = kHeaderBytes;
  // The last ten spacings of the counted pictures (1000 ms until known) and
  // the smallest average they had: how fast the writing pass steps.
  std::array<int64_t, 10> framePeriods{1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000};
  size_t periodIndex = 0;
  int64_t framePeriodMin = 1000;
  int32_t failures = 0;
  bool sizeOver = false;
  ExportFile file;
  std::string error;        // the failure's event text, told after the cleanup
  std::string errorReason;  // what caused it, in a record of its own
};

struct ExportServiceObject::CountingPass {
  int64_t span = 1;          // ms from the start to the end, for the progress
  int64_t previous = -1;     // the last counted picture
  int64_t seen = -1;         // the latest picture, counted or not
  int64_t lastPlayTime = -1;
  int32_t fruitless = 0;     // play-time answers in a row that did not move
  bool stepping = false;     // false: still seeking to the start
  bool needStep = false;     // the worker sends the next step itself
  bool firstReported = false;
  int32_t seeks = 0;
};

struct ExportServiceObject::WritingPass {
  explicit WritingPass(int64_t sizeLimit) : writer(static_cast<uint64_t>(sizeLimit)) {}
  AviFileWriter writer;
  int64_t pictures = 1;  // to write: a first picture past the end is written alone
  int64_t span = 0;      // ms from the first picture to the last
  uint32_t scale = kScaleOfOnePicture;
  std::string name;      // of the file
  std::vector<std::pair<const char*, std::string>> step;  // every writing step, as sent
  std::string withSound;  // "sendG711ByStep"
  int64_t written = 0;
  int64_t lastPlayTime = -1;
  int32_t fruitless = 0;
  bool seeking = true;
  int32_t seeks = 0;
  bool needStep = false;
  bool beyond = false;  // an item past the last picture came
  bool sizeOver = false;
  bool failed = false;
  // Items not yet written, in the order of their recording times.
  RecordingOrder<Item, 1 + ExportServiceObject::kAudioChannels> held;
  bool Over() const { return (written >= pictures && beyond) || sizeOver || failed; }
};

struct ExportSessions {
  // Deliveries of one client session, handed to the export object.
  class Receiver final : public UtilLockedObject {
   public:
    Receiver(ExportServiceObject& owner, int32_t client) : owner_(owner), client_(client) {}
    int32_t Message(TuvoMessage& message, int32_t /*value*/) override {
      owner_.Deliver(message, client_);
      return kMessageNoReply;
    }

   private:
    ExportServiceObject& owner_;
    const int32_t client_;
  };

  // First, so that they outlive the sessions that deliver to them.
  std::vector<std::unique_ptr<Receiver>> receivers;
  TuvoClientSessionControl control{0, 0, kMakeShared};
  TuvoClientSessionStream video{0, 0, kMakeShared};
  TuvoClientSessionStream audio[ExportServiceObject::kAudioChannels] = {
      {0, 0, kMakeShared}, {0, 0, kMakeShared}, {0, 0, kMakeShared}};
  int32_t sequencer = -1;
};

}  // namespace tuvo::exportavi
