/*
 * Builds the AVI file front to back and returns to the header fields at the end. Samples reach
 * WriteChunk, which writes the headers on first use, checks the size limit, notes an index entry
 * in memory and passes the bytes to Put or, for large ones, to WriteThrough. Close appends the
 * index, flushes and patches sizes and lengths that were unknown before. fileSize_ is the position
 * all offsets are taken from, and failed_, once set, stops further writing until the next Open.
 */
#include "services/export/avi/avi_file_writer.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "services/export/avi/ulaw_silence.h"

namespace tuvo::exportavi {
namespace {

// Puts the first character in the lowest byte, so that U32 writes the text in reading order: for
// RIFF the R, 0x52, comes first.
constexpr uint32_t Word(const char (&text)[5]) {
  return static_cast<uint32_t>(text[0]) | static_cast<uint32_t>(text[1]) << 8 | static_cast<uint32_t>(text[2]) << 16 |
         static_cast<uint32_t>(text[3]) << 24;
}

constexpr uint32_t kKeyFrame = 0x10;        // AVIIF_KEYFRAME
constexpr uint32_t kHasIndex = 0x10;        // AVIF_HASINDEX
constexpr uint32_t kInterleaved = 0x100;    // AVIF_ISINTERLEAVED
constexpr size_t kFlushAt = 1 << 20;
// A chunk of at least this many bytes (a picture) goes to the file from its
// owner's bytes, with what is buffered before it, instead of through the
// buffer: a copy of each picture less.
constexpr size_t kWriteThroughAt = 32768;
constexpr size_t kMainHeaderSize = 56;
constexpr size_t kStreamHeaderSize = 56;
constexpr size_t kBitmapInfoSize = 40;
constexpr size_t kWaveFormatSize = 18;
constexpr size_t kIndexEntrySize = 16;
constexpr uint16_t kFormatMuLaw = 7;
constexpr uint32_t kAudioBuffer = 1024;
// The offsets of the fields patched at Close.
constexpr uint64_t kRiffSizeAt = 4;
// Eight 4-byte words come before the main header's payload, from RIFF to the avih size. A change
// to what WriteHeaders puts there must change this too.
constexpr uint64_t kMainHeaderAt = 32;
constexpr uint64_t kLengthInStreamHeader = 32;
constexpr uint64_t kBufferInStreamHeader = 36;

// Little-endian fields into a byte vector.
class Fields {
 public:
  Fields& U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  Fields& U16(uint16_t v) {
    bytes_.push_back(static_cast<uint8_t>(v));
    bytes_.push_back(static_cast<uint8_t>(v >> 8));
    return *this;
  }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

uint32_t ChunkId(int streamNumber, const char (&kind)[3]) {
  const char id[5] = {static_cast<char>('0' + streamNumber / 10), static_cast<char>('0' + streamNumber % 10), kind[0],
                      kind[1], 0};
  return Word(id);
}

}  // namespace

AviFileWriter::~AviFileWriter() { Close(); }

bool AviFileWriter::Open(int fd, const std::string& codec, int32_t width, int32_t height, uint32_t length,
                         uint32_t scale, uint32_t pictureSize, uint32_t bufferSize) {
  if (fd_ >= 0) {
    if (fd >= 0) ::close(fd);
    return false;
  }
  if (fd < 0) return false;
  // Index offsets and RIFF sizes are 32-bit fields, so a limit beyond that range is refused along
  // with the bad picture values.
  if (codec != "jpg" || scale == 0 || width <= 0 || height <= 0 || sizeLimit_ > UINT32_MAX) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  width_ = width;
  height_ = height;
  length_ = length;
  scale_ = scale;
  pictureSize_ = pictureSize;
  bufferSize_ = bufferSize;
  headersWritten_ = failed_ = false;
  video_ = Stream{};
  video_.present = true;
  for (Stream& audio : audio_) audio = Stream{};
  index_.clear();
  buffer_.clear();
  fileSize_ = moviWordOffset_ = 0;
  return true;
}

bool AviFileWriter::CreateAudioStream(int index) {
  if (fd_ < 0 || headersWritten_ || index < 0 || index >= kMaxAudioStreams) return false;
  audio_[index].present = true;
  return true;
}

// For example, 100 pictures of 100 ms give 81,920,000 / 1000 = 81920. The product wraps once the
// video reaches 524,288 ms.
uint32_t AviFileWriter::AudioLength() const {
  // 8192 and the wrap are the count players and earlier files know.
  return static_cast<uint32_t>(length_ * scale_ * 8192u) / 1000u;
}

bool AviFileWriter::WriteHeaders() {
  // The video is stream 0 and the audio numbers follow without gaps: with indexes 0 and 2 present
  // they become streams 1 and 2, so a number can't be derived from the index alone.
  int streams = 1;
  for (Stream& audio : audio_) {
    if (audio.present) audio.number = streams++;
  }
  // A list size counts the type word and each chunk with its 8-byte head, but not the list's own
  // head: 4 + 64 + 48 = 116 for the video, 94 for an audio stream, and 192 for a header list with
  // video alone.
  const uint32_t videoList = 4 + (8 + kStreamHeaderSize) + (8 + kBitmapInfoSize);
  const uint32_t audioList = 4 + (8 + kStreamHeaderSize) + (8 + kWaveFormatSize);
  uint32_t headerList = 4 + (8 + kMainHeaderSize) + (8 + videoList);
  for (const Stream& audio : audio_) headerList += audio.present ? 8 + audioList : 0;

  Fields top;
  top.U32(Word("RIFF")).U32(0).U32(Word("AVI ")).U32(Word("LIST")).U32(headerList).U32(Word("hdrl"));
  top.U32(Word("avih")).U32(kMainHeaderSize);
  // Microseconds per picture: a scale of 100 gives 100000. The product needs 64 bits from a scale
  // of 4295 on. The 0 that follows is the data rate, patched at Close.
  top.U32(static_cast<uint32_t>(uint64_t{scale_} * 1000000 / kVideoRate)).U32(0).U32(0).U32(kHasIndex | kInterleaved);
  top.U32(0).U32(0).U32(static_cast<uint32_t>(streams)).U32(0);
  top.U32(static_cast<uint32_t>(width_)).U32(static_cast<uint32_t>(height_)).U32(0).U32(0).U32(0).U32(0);
  Put(top.Bytes().data(), top.Bytes().size());

  Fields video;
  video.U32(Word("LIST")).U32(videoList).U32(Word("strl")).U32(Word("strh")).U32(kStreamHeaderSize);
  // This block has not been Put yet, so the next field's place in the file is fileSize_ plus the
  // bytes gathered so far.
  video_.headerOffset = fileSize_ + video.Bytes().size();
  video.U32(Word("vids")).U32(Word("mjpg")).U32(0).U32(0).U32(0).U32(scale_).U32(kVideoRate).U32(0).U32(length_);
  video.U32(bufferSize_);
  video.U32(10000).U32(0).U16(0).U16(0).U16(static_cast<uint16_t>(width_)).U16(static_cast<uint16_t>(height_));
  video.U32(Word("strf")).U32(kBitmapInfoSize);
  video_.formatOffset = fileSize_ + video.Bytes().size();
  video.U32(kBitmapInfoSize).U32(static_cast<uint32_t>(width_)).U32(static_cast<uint32_t>(height_)).U16(1).U16(24);
  video.U32(Word("MJPG")).U32(pictureSize_);
  video.U32(0).U32(0).U32(0).U32(0);
  Put(video.Bytes().data(), video.Bytes().size());

  for (Stream& stream : audio_) {
    if (!stream.present) continue;
    Fields audio;
    audio.U32(Word("LIST")).U32(audioList).U32(Word("strl")).U32(Word("strh")).U32(kStreamHeaderSize);
    stream.headerOffset = fileSize_ + audio.Bytes().size();
    // One sample is one byte here (scale 1, rate 8000), so this stream's length is a count of
    // bytes.
    audio.U32(Word("auds")).U32(0).U32(0).U32(0).U32(0).U32(1).U32(kAudioBytesPerSecond).U32(0).U32(AudioLength());
    audio.U32(kAudioBuffer).U32(0).U32(1).U16(0).U16(0).U16(0).U16(0);
    // WAVEFORMATEX: one channel, 8000 samples of one byte per second.
    audio.U32(Word("strf")).U32(kWaveFormatSize);
    audio.U16(kFormatMuLaw).U16(1).U32(kAudioBytesPerSecond).U32(kAudioBytesPerSecond).U16(1).U16(8).U16(0);
    Put(audio.Bytes().data(), audio.Bytes().size());
  }

  Fields movi;
  movi.U32(Word("LIST")).U32(0).U32(Word("movi"));
  // Skips the LIST word and the size field. Index offsets count from here, so the first chunk gets
  // offset 4.
  moviWordOffset_ = fileSize_ + 8;
  Put(movi.Bytes().data(), movi.Bytes().size());
  headersWritten_ = true;
  return !failed_;
}

// Adds the chunk head, payload, pad byte, index head and one 16-byte entry per chunk, this one
// included. A 5-byte chunk after 10 others adds 8 + 5 + 1 + 8 + 176 = 198.
uint64_t AviFileWriter::FinishedSizeWith(size_t size) const {
  return fileSize_ + 8 + size + (size & 1) + 8 + kIndexEntrySize * (index_.size() + 1);
}

AviFileWriter::Result AviFileWriter::WriteChunk(uint32_t id, uint32_t flags, const uint8_t* data, size_t size,
                                                Stream& stream) {
  if (fd_ < 0 || failed_) return Result::kFailed;
  if (!headersWritten_ && !WriteHeaders()) return Result::kFailed;
  // Checked before anything of the chunk is recorded, so a refused chunk leaves index and counts
  // as they were and Close still has room for the index.
  if (size > UINT32_MAX || FinishedSizeWith(size) > sizeLimit_) return Result::kSizeOver;
  // Must come before the Puts below: fileSize_ still points at the chunk's head, which is where
  // the entry has to lead. The size leaves out the pad byte.
  index_.push_back({id, flags, static_cast<uint32_t>(fileSize_ - moviWordOffset_), static_cast<uint32_t>(size)});
  Fields head;
  head.U32(id).U32(static_cast<uint32_t>(size));
  Put(head.Bytes().data(), head.Bytes().size());
  if (size >= kWriteThroughAt) {
    WriteThrough(data, size);
  } else {
    Put(data, size);
    if ((size & 1) != 0) {
      const uint8_t pad = 0;
      Put(&pad, 1);
    }
  }
  ++stream.samples;
  stream.bytes += size;
  stream.largest = std::max(stream.largest, static_cast<uint32_t>(size));
  return failed_ ? Result::kFailed : Result::kOk;
}

AviFileWriter::Result AviFileWriter::AddFrame(const uint8_t* data, size_t size) {
  return WriteChunk(ChunkId(0, "dc"), kKeyFrame, data, size, video_);
}

AviFileWriter::Result AviFileWriter::WriteSilence(Stream& stream) {
  const auto& silence = UlawSilenceBlock();
  return WriteChunk(ChunkId(stream.number, "wb"), 0, silence.data(), silence.size(), stream);
}

AviFileWriter::Result AviFileWriter::AddAudio(int index, const uint8_t* data, size_t size) {
  if (index < 0 || index >= kMaxAudioStreams || !audio_[index].present) return Result::kFailed;
  const uint64_t count = audio_[index].samples;
  for (Stream& other : audio_) {
    // Each other stream gets at most one block per call: with counts 5, 4 and 5, a block for the
    // first brings the second to 5 and then the first to 6.
    if (&other == &audio_[index] || !other.present || other.samples >= count) continue;
    const Result result = WriteSilence(other);
    if (result != Result::kOk) return result;
  }
  return WriteChunk(ChunkId(audio_[index].number, "wb"), 0, data, size, audio_[index]);
}

AviFileWriter::Result AviFileWriter::AddSilence(int index, int count) {
  if (index < 0 || index >= kMaxAudioStreams || !audio_[index].present) return Result::kFailed;
  for (int i = 0; i < count; ++i) {
    const Result result = WriteSilence(audio_[index]);
    if (result != Result::kOk) return result;
  }
  return Result::kOk;
}

bool AviFileWriter::Close() {
  if (fd_ < 0) return true;
  // A file without samples still gets its headers, so the patches below have fields to land on.
  if (!headersWritten_) WriteHeaders();
  const uint64_t indexAt = fileSize_;
  Fields index;
  index.U32(Word("idx1")).U32(static_cast<uint32_t>(index_.size() * kIndexEntrySize));
  for (const IndexEntry& entry : index_) index.U32(entry.id).U32(entry.flags).U32(entry.offset).U32(entry.size);
  Put(index.Bytes().data(), index.Bytes().size());
  // The headers may still sit in the buffer; patched before this, they would be overwritten when
  // the buffer goes out.
  bool ok = Flush();

  uint32_t largest = video_.largest;
  uint64_t payload = video_.bytes;
  for (const Stream& audio : audio_) {
    largest = std::max(largest, audio.largest);
    payload += audio.bytes;
  }
  // At least 1, so that a file without pictures does not divide by zero. Ten pictures of 100 ms
  // last 1000 ms, and 500,000 payload bytes then give a rate of 500,000 bytes per second.
  const uint64_t durationMs = std::max<uint64_t>(1, video_.samples * scale_ * 1000 / kVideoRate);
  ok = ok && PatchAt(kRiffSizeAt, static_cast<uint32_t>(fileSize_ - 8));
  ok = ok && PatchAt(moviWordOffset_ - 4, static_cast<uint32_t>(indexAt - moviWordOffset_));
  ok = ok && PatchAt(kMainHeaderAt + 4, static_cast<uint32_t>(std::min<uint64_t>(UINT32_MAX, payload * 1000 / durationMs)));
  // A stream's length and buffer size only grow past what was announced.
  const uint32_t videoLength = std::max(length_, static_cast<uint32_t>(video_.samples));
  ok = ok && PatchAt(kMainHeaderAt + 16, videoLength);
  ok = ok && PatchAt(kMainHeaderAt + 28, std::max(largest + 8, bufferSize_));
  ok = ok && PatchAt(video_.headerOffset + kLengthInStreamHeader, videoLength);
  ok = ok && PatchAt(video_.headerOffset + kBufferInStreamHeader, std::max(bufferSize_, video_.largest));
  for (const Stream& audio : audio_) {
    if (!audio.present) continue;
    const uint32_t audioLength = std::max(AudioLength(), static_cast<uint32_t>(audio.bytes));
    ok = ok && PatchAt(audio.headerOffset + kLengthInStreamHeader, audioLength);
    ok = ok && PatchAt(audio.headerOffset + kBufferInStreamHeader, std::max<uint32_t>(audio.largest, kAudioBuffer));
  }
  ok = ok && !failed_;
  if (::close(fd_) != 0) ok = false;
  fd_ = -1;
  index_.clear();
  index_.shrink_to_fit();
  return ok;
}

bool AviFileWriter::Put(const void* data, size_t size) {
  if (failed_) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  buffer_.insert(buffer_.end(), bytes, bytes + size);
  // Advances when bytes are buffered, not when they are written, because offsets are taken from it
  // while data is still waiting.
  fileSize_ += size;
  return buffer_.size() < kFlushAt || Flush();
}

bool AviFileWriter::WriteThrough(const uint8_t* data, size_t size) {
  if (failed_) return false;
  static const uint8_t kPad = 0;
  iovec parts[3] = {{buffer_.data(), buffer_.size()}, {const_cast<uint8_t*>(data), size},
                    {const_cast<uint8_t*>(&kPad), size & 1}};
  fileSize_ += size + (size & 1);
  iovec* next = parts;
  int left = 3;
  while (!failed_ && left > 0) {
    if (next->iov_len == 0) {
      ++next;
      --left;
      continue;
    }
    const ssize_t wrote = ::writev(fd_, next, left);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      failed_ = true;
      break;
    }
    // Past the parts written whole, into the one written in part.
    for (size_t done = static_cast<size_t>(wrote); done > 0;) {
      // With 100 buffered bytes and a 40,000-byte picture, a write of 10,100 uses up the first
      // part and leaves 30,000 bytes of the second.
      const size_t step = std::min(done, next->iov_len);
      next->iov_base = static_cast<uint8_t*>(next->iov_base) + step;
      next->iov_len -= step;
      done -= step;
      if (next->iov_len == 0 && left > 0) {
        ++next;
        --left;
      }
    }
  }
  buffer_.clear();
  return !failed_;
}

// One write may take only part of the buffer, hence the loop, and an interrupted one is tried
// again. After any other error the bytes still buffered are dropped.
bool AviFileWriter::Flush() {
  size_t done = 0;
  while (!failed_ && done < buffer_.size()) {
    const ssize_t wrote = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) failed_ = true;
    else done += static_cast<size_t>(wrote);
  }
  buffer_.clear();
  return !failed_;
}

// Writes at an absolute offset without moving the file position; a short write counts as a
// failure.
bool AviFileWriter::PatchAt(uint64_t offset, uint32_t value) {
  uint8_t bytes[4];
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  return ::pwrite(fd_, bytes, sizeof bytes, static_cast<off_t>(offset)) == static_cast<ssize_t>(sizeof bytes);
}

}  // namespace tuvo::exportavi
