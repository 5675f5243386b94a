#pragma once
// The byte layout of a recording file: a 4096-byte ASCII header padded with
// zero bytes, one ASCII index record per frame, then the frames back to back.
// The writer, the checker and every reader use these functions, so the
// layout is written down once.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tuvo::rec {

inline constexpr int64_t kSsaHeaderSize = 4096;
inline constexpr std::string_view kSsaVersion = "version1.0";
inline constexpr std::string_view kSsaFieldNames =
    "#version,dataNum,dataStartAddress,firstDataTime,lastDataTime#";
// The header part and the payload part of a frame are each at most this long.
inline constexpr int64_t kSsaMaxFramePart = 4194304;
// No reader takes in a bigger file: five seconds of recording stay far below it.
inline constexpr int64_t kSsaMaxFileBytes = int64_t{1} << 30;

// "%s,%d,%d,%s,%s,%s": version, dataNum, dataStartAddress, first and last
// time text, field names. Without the zero padding.
std::string FormatSsaHeader(int64_t dataNum, int64_t dataStart, std::string_view firstTime,
                            std::string_view lastTime);
// Appends "%s,%s,%d,%d " (node, time text, size, offset).
void AppendSsaRecord(std::string& index, std::string_view node, std::string_view time, int64_t size,
                     int64_t offset);

struct SsaHeader {
  std::string version;
  int64_t dataNum = 0;
  int64_t dataStart = 0;
  std::string firstTime;
  std::string lastTime;
  std::string fieldNames;
  size_t textLength = 0;  // bytes before the zero padding
};

struct SsaRecord {
  std::string node;
  std::string time;
  int64_t size = 0;
  int64_t offset = 0;
  int64_t at = 0;   // file offset of the record's first byte
  int64_t end = 0;  // file offset just after its closing blank
};

// The first broken rule and the file offset where it shows.
struct SsaProblem {
  std::string what;
  int64_t offset = 0;
};

// Reads the header from the file's first bytes (fewer than 4096 are fine
// while the text is complete). dataNum 0 reads as a file still being written.
std::optional<SsaProblem> ParseSsaHeader(std::string_view file, SsaHeader& header);

// Reads header.dataNum records from offset 4096; every size is bounded by
// the bytes at hand before anything is kept.
std::optional<SsaProblem> ParseSsaIndex(std::string_view file, const SsaHeader& header,
                                        std::vector<SsaRecord>& records);

// The frame bytes of a record, or an empty view when they lie outside `file`.
std::string_view SsaFrame(std::string_view file, const SsaHeader& header, const SsaRecord& record);

// The frame's header text: everything up to and including its second line feed
// (the header line and the data line); empty when it has no such lines.
std::string_view SsaFrameHeaderText(std::string_view frame);

// Every rule a complete file keeps. `spanStart`, when known from the file
// name, also bounds the times to [S, S + 5 s).
std::optional<SsaProblem> CheckSsaFile(std::string_view file, std::optional<int64_t> spanStart);

}  // namespace tuvo::rec
