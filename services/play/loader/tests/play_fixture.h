#pragma once
// Recordings for the playback tests: written by the recording store's own
// writer (the collection buffer and file writer driven tick by tick), or
// put together byte by byte from the format library's header and record
// writers where a test needs a file the writer never makes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "framework/values/message/tuvo_factory_setup_win.h"
#include "framework/values/message/util_factory_setup_win.h"
#include "services/rec-format/ssa_file.h"
#include "services/rec/store/tests/rec_test_support.h"

namespace tuvo::play::test {

using rec::test::Lst;
using rec::test::ReadBytes;
using rec::test::SetRecNow;

// The core, values and message factories, for the rest of the test program.
inline void EnsurePlaySetup() {
  tuvo::test::EnsureCoreSetup();
  static UtilFactorySetupWin values;
  static TuvoFactorySetupWin session;
}

struct RecordedFrame {
  std::string node;
  int64_t time = 0;
  std::string bytes;  // header line, data line, payload
  std::string record = {};  // when set, the index text written for it instead of the right one
};

// A stored frame as a stream session keeps it; `crlf` picks the framing
// transport's raw form, otherwise the re-encoded form with line feeds.
inline std::string StoredFrame(const std::string& node, int64_t time, const std::string& payload, bool crlf = false,
                               const std::string& camera = "cam") {
  const char* end = crlf ? "\r\n" : "\n";
  const bool audio = node.find("audio") != std::string::npos;
  return std::string("SSP/1.0 DATA ") + (audio ? "stream.audio.g711.out" : "stream.video.jpeg") +
         " time=" + rec::TimeText(time) + " camera=\"" + camera + "\"" + end + " length=" +
         std::to_string(payload.size()) + end + payload;
}

// A payload that names its node and time, so any mix-up shows.
inline std::string Payload(const std::string& node, int64_t time) {
  return "picture of " + node + " at " + rec::TimeText(time) + std::string(64, '#');
}

// Writes the frames with the store's writer below `recDir`; the store's
// present ends up past the last span. Frames must lie after the present.
inline void WriteWithStore(const std::string& recDir, const std::vector<RecordedFrame>& frames) {
  ASSERT_FALSE(frames.empty());
  int64_t first = frames.front().time, last = first;
  for (const auto& f : frames) {
    first = std::min(first, f.time);
    last = std::max(last, f.time);
  }
  SetRecNow(first - 1);
  rec::test::DrivenStore store(recDir);
  std::map<std::string, std::shared_ptr<rec::test::TestFeeder>> feeders;
  for (const auto& f : frames) {
    auto& feeder = feeders[f.node];
    if (!feeder) feeder = store.AddFeeder(f.node);
    feeder->Add(f.time, f.bytes);
  }
  store.writer.Start();
  store.Run(last - first + 14000);
}

// The bytes of a file holding `frames` in the given order, with the
// header text passed through `editHeader` (tests use this for files the
// writer would never make).
inline std::string SsaBytes(const std::vector<RecordedFrame>& frames,
                            const std::function<std::string(std::string)>& editHeader = {}) {
  std::string index, data;
  int64_t first = INT64_MAX, last = INT64_MIN;
  for (const auto& f : frames) {
    if (f.record.empty()) {
      rec::AppendSsaRecord(index, f.node, rec::TimeText(f.time), static_cast<int64_t>(f.bytes.size()),
                           static_cast<int64_t>(data.size()));
    } else {
      index += f.record;
    }
    data += f.bytes;
    first = std::min(first, f.time);
    last = std::max(last, f.time);
  }
  std::string header = rec::FormatSsaHeader(static_cast<int64_t>(frames.size()),
                                            rec::kSsaHeaderSize + static_cast<int64_t>(index.size()),
                                            rec::TimeText(first), rec::TimeText(last));
  if (editHeader) header = editHeader(header);
  header.resize(rec::kSsaHeaderSize, '\0');
  return header + index + data;
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace tuvo::play::test
