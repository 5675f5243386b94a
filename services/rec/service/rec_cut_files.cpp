/*
 * Finds recordings that end before their own header and index say they should, and deletes them.
 * RemoveCutRecordings walks the day, hour and file names downwards from the newest, collects a few
 * candidates and lets IsCutRecording judge each one. A file that cannot be read, or is broken in
 * some other way, is not taken for a cut one and stays.
 */
#include "services/rec/service/rec_cut_files.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "services/rec-format/ssa_file.h"

namespace tuvo::rec {
namespace {

namespace fs = std::filesystem;

bool AllDigits(const std::string& text, size_t length) {
  return text.size() == length && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Names of real (not linked) entries of `folder` that `fits`, newest first.
std::vector<std::string> Newest(const fs::path& folder, bool folders, size_t digits) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // Looks at the entry itself, so a link to a folder or file has the type of a link and is
    // skipped below.
    const fs::file_status status = it->symlink_status(ec);
    if (ec) break;
    std::string name = it->path().filename().string();
    if (folders) {
      if (status.type() != fs::file_type::directory || !AllDigits(name, digits)) continue;
    } else {
      if (status.type() != fs::file_type::regular || name.size() != digits + 4 ||
          name.compare(digits, 4, ".ssa") != 0 || !AllDigits(name.substr(0, digits), digits)) {
        continue;
      }
    }
    names.push_back(std::move(name));
  }
  // Sorting through reverse iterators puts the largest name first. The names are digits of one
  // fixed length, so text order is also number order.
  std::sort(names.rbegin(), names.rend());
  return names;
}

std::optional<std::string> ReadPrefix(std::ifstream& in, int64_t bytes) {
  std::string data(static_cast<size_t>(bytes), '\0');
  in.seekg(0);
  if (!in.read(data.data(), bytes)) return std::nullopt;
  return data;
}

}  // namespace

bool IsCutRecording(const std::string& path) {
  std::error_code ec;
  const auto size = static_cast<int64_t>(fs::file_size(path, ec));
  if (ec) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // Asks for no more than the file holds, so a file shorter than a header still reaches the
  // parser, which reports it as such.
  const auto head = ReadPrefix(in, std::min<int64_t>(size, kSsaHeaderSize));
  if (!head) return false;
  SsaHeader header;
  // The cut is recognised by the exact wording of the parser's problem; if that wording changes,
  // files cut within the header are no longer removed.
  if (const auto problem = ParseSsaHeader(*head, header)) return problem->what == "file shorter than its header";
  if (header.dataNum == 0) return true;  // the header of a file whose index never came
  if (header.dataStart < kSsaHeaderSize) return false;
  if (size < header.dataStart) return true;
  const auto index = ReadPrefix(in, header.dataStart);
  if (!index) return false;
  std::vector<SsaRecord> records;
  if (ParseSsaIndex(*index, header, records)) return false;  // broken, but not by a cut
  int64_t end = header.dataStart;
  // Takes the furthest end, whatever the order of the records. With dataStart 1000 and a record at
  // offset 500 of size 200 the file must reach 1700 bytes, so 1650 bytes count as cut.
  for (const SsaRecord& record : records) end = std::max(end, header.dataStart + record.offset + record.size);
  return size < end;
}

int32_t RemoveCutRecordings(const std::string& recDir, BaseLog& log) {
  std::vector<fs::path> candidates;
  for (const std::string& day : Newest(recDir, true, 8)) {
    for (const std::string& hour : Newest(fs::path(recDir) / day, true, 2)) {
      for (const std::string& file : Newest(fs::path(recDir) / day / hour, false, 17)) {
        candidates.push_back(fs::path(recDir) / day / hour / file);
        // Each break leaves one loop only, so the same test follows in the two outer loops.
        if (static_cast<int32_t>(candidates.size()) == kNewestFilesChecked) break;
      }
      if (static_cast<int32_t>(candidates.size()) == kNewestFilesChecked) break;
    }
    if (static_cast<int32_t>(candidates.size()) == kNewestFilesChecked) break;
  }
  int32_t removed = 0;
  for (const fs::path& path : candidates) {
    if (!IsCutRecording(path.string())) continue;
    std::error_code ec;
    if (fs::remove(path, ec)) {
      log.Warn(0, BaseString(path.string()), BaseString("cut recording removed"));
      ++removed;
    }
  }
  return removed;
}

}  // namespace tuvo::rec
