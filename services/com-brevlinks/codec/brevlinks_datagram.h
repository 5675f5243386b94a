#pragma once
// The cameras' datagram layout without any framework type: which command
// type has which code, length, password field and parameter positions, and
// bounded little-endian reads and writes. Every read checks the datagram's
// own length; a position past it reads as absent.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace tuvo::brevlinks {

inline constexpr uint16_t kAckCode = 0x7FFF;
inline constexpr uint16_t kNakCode = 0xFFFF;
inline constexpr size_t kPasswordOffset = 4;
inline constexpr size_t kPasswordBytes = 8;
// Where the bytes of a picture header and of a picture data block begin.
inline constexpr size_t kHeaderDataOffset = 8;
inline constexpr size_t kBlockDataOffset = 28;

enum class Side { kRequest, kReply };

struct CommandInfo {
  int32_t type;
  uint16_t code;
  int32_t length;         // 0: sent by the camera only
  bool password;
  bool bytes;             // parameters are byte offsets (serial data)
  uint64_t requestMask;   // bit n: word (or byte) n is a request parameter
  uint64_t replyMask;     // bit n: word (or byte) n is a reply parameter
};

// The entry of a command type; null outside the table.
const CommandInfo* FindCommand(int32_t type);

// The reply code a type expects in word 1; nullopt when it has none.
std::optional<uint16_t> ReplyCodeOf(int32_t type);

// Whether a parameter of a type is defined on a side (words 0 and 1 always).
bool IsParameter(int32_t type, int32_t parameter, Side side);

// Word n (bytes 2n, 2n+1) of a datagram; nullopt past its end.
std::optional<uint16_t> WordAt(std::span<const uint8_t> datagram, size_t word);
std::optional<uint8_t> ByteAt(std::span<const uint8_t> datagram, size_t offset);
// False past the end of the buffer.
bool PutWord(std::span<uint8_t> datagram, size_t word, uint16_t value);

// The 8-byte password field: the first up to 8 characters, space-padded.
void FillPassword(const char* text, uint8_t (&field)[kPasswordBytes]);

// The payload window of a camera datagram: a picture header (bytes from 8,
// length word 2) or a data block (bytes from 28, length word 10). nullopt
// when the datagram is too short or its length field claims more bytes
// than it holds.
struct Payload {
  size_t offset;
  size_t length;
};
std::optional<Payload> HeaderPayload(std::span<const uint8_t> datagram);
std::optional<Payload> BlockPayload(std::span<const uint8_t> datagram);

}  // namespace tuvo::brevlinks
