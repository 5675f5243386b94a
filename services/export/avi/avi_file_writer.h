#pragma once
// Writes one AVI file: a Motion-JPEG video stream whose samples are the
// recorded JPEG pictures as they are, and up to three µ-law audio streams
// (8000 bytes/s) whose samples are the recorded blocks as they are, in one
// RIFF "AVI " list with an "idx1" index. Nothing is decoded.
//
// The headers are written when the first sample comes (the streams are
// fixed then). The video stream runs at 1000 / scale pictures per second
// (scale: milliseconds per picture); its length, picture size and buffer
// size are the owner's; the audio streams' length is counted from the
// video's (frames × scale × 8192 / 1000, in 32-bit arithmetic as players
// have always read it). At Close a length or buffer size is raised where
// more was written than announced, and the RIFF sizes are patched. Every
// chunk is refused that would take the finished file (index included) past
// the size limit, so the file stays a valid AVI 1.0 file below 2 GiB.
//
// The audio streams are kept together by their block counts: a block
// written to one stream first brings each other stream that holds fewer
// blocks up by one whole block of quiet µ-law noise, so the counts never
// differ by more than one and a channel with nothing recorded for a while
// fills with noise instead of falling behind.
//
// Not thread-safe: its owner serialises the calls.
#include <cstdint>
#include <string>
#include <vector>

namespace tuvo::exportavi {

class AviFileWriter {
 public:
  static constexpr uint64_t kDefaultSizeLimit = 2130706432;  // 2 GiB less 16 MiB
  static constexpr int kMaxAudioStreams = 3;
  static constexpr uint32_t kAudioBytesPerSecond = 8000;
  enum class Result { kOk, kSizeOver, kFailed };

  explicit AviFileWriter(uint64_t sizeLimit = kDefaultSizeLimit) : sizeLimit_(sizeLimit) {}
  ~AviFileWriter();  // closes a file still open (finished, not deleted)
  AviFileWriter(const AviFileWriter&) = delete;
  AviFileWriter& operator=(const AviFileWriter&) = delete;

  static constexpr uint32_t kVideoRate = 1000;
  // Takes the open, empty file `fd` (closed by the writer from now on, also
  // on failure). The codec must be "jpg". `length` pictures are announced,
  // one every `scale` ms; `pictureSize` goes into the format,
  // `bufferSize` is the video's suggested buffer size.
  bool Open(int fd, const std::string& codec, int32_t width, int32_t height, uint32_t length, uint32_t scale,
            uint32_t pictureSize, uint32_t bufferSize);
  // Audio stream `index` (0..2) with one channel; only before the first sample.
  bool CreateAudioStream(int index);
  Result AddFrame(const uint8_t* data, size_t size);
  // One recorded block to stream `index`, after the other streams behind it
  // got their block of noise (counts taken before this write).
  Result AddAudio(int index, const uint8_t* data, size_t size);
  // `count` blocks of quiet noise to stream `index`.
  Result AddSilence(int index, int count);
  // Writes the index, patches the headers and closes the file. False when
  // a write failed (the file is closed all the same). Closing without a
  // file does nothing and answers true.
  bool Close();
  bool IsOpen() const { return fd_ >= 0; }

  int64_t VideoFrames() const { return static_cast<int64_t>(video_.samples); }
  uint64_t AudioBytes(int index) const { return audio_[index].bytes; }
  int64_t AudioBlocks(int index) const { return static_cast<int64_t>(audio_[index].samples); }
  uint64_t FileSize() const { return fileSize_; }

 private:
  struct Stream {
    bool present = false;
    int number = 0;                // place in the file's stream list
    uint64_t samples = 0;          // chunks written
    uint64_t bytes = 0;            // payload bytes written
    uint32_t largest = 0;          // largest chunk payload
    uint64_t headerOffset = 0;     // of the "strh" payload
    uint64_t formatOffset = 0;     // of the "strf" payload
  };
  struct IndexEntry {
    uint32_t id;
    uint32_t flags;
    uint32_t offset;  // from the "movi" word
    uint32_t size;
  };

  bool WriteHeaders();
  uint32_t AudioLength() const;
  Result WriteChunk(uint32_t id, uint32_t flags, const uint8_t* data, size_t size, Stream& stream);
  Result WriteSilence(Stream& stream);
  // The file's size when the index is written after one more chunk of `size`.
  uint64_t FinishedSizeWith(size_t size) const;
  bool Put(const void* data, size_t size);
  // The buffered bytes, then `data` and its pad byte, to the file at once.
  bool WriteThrough(const uint8_t* data, size_t size);
  bool Flush();
  bool PatchAt(uint64_t offset, uint32_t value);

  const uint64_t sizeLimit_;
  int fd_ = -1;
  bool headersWritten_ = false;
  bool failed_ = false;
  int32_t width_ = 0;
  int32_t height_ = 0;
  uint32_t length_ = 0;
  uint32_t scale_ = 100;
  uint32_t pictureSize_ = 0;
  uint32_t bufferSize_ = 0;
  Stream video_;
  Stream audio_[kMaxAudioStreams];
  uint64_t moviWordOffset_ = 0;  // of "movi"
  uint64_t fileSize_ = 0;        // bytes handed to Put so far
  std::vector<IndexEntry> index_;
  std::vector<uint8_t> buffer_;  // not yet written to fd_
};

}  // namespace tuvo::exportavi
