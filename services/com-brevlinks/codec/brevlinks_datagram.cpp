/*
 * Holds one constant table of the cameras' command types, and the bounded primitives that read and
 * write their little-endian datagrams. A caller names a type; FindCommand gives its table entry,
 * and IsParameter tests a position against that entry's request or reply mask, so field positions
 * are changed in the table and not in code. WordAt, ByteAt and PutWord know nothing of types and
 * check only the buffer's own size. The payload functions build on WordAt and compare the length a
 * camera claims with the bytes that arrived. Nothing here keeps state, so calls may come in any
 * order.
 */
#include "services/com-brevlinks/codec/brevlinks_datagram.h"

#include <array>
#include <cstring>
#include <initializer_list>

namespace tuvo::brevlinks {
namespace {

// Sets one bit per listed position: Bits({2, 3, 4}) is 0x1C. The one being shifted must be 64 bits
// wide, since positions go up to 35.
constexpr uint64_t Bits(std::initializer_list<int> positions) {
  uint64_t mask = 0;
  for (int p : positions) mask |= uint64_t{1} << p;
  return mask;
}
// Both ends are included: Range(2, 6) is 0x7C.
constexpr uint64_t Range(int first, int last) {
  uint64_t mask = 0;
  for (int p = first; p <= last; ++p) mask |= uint64_t{1} << p;
  return mask;
}

// type, code, length, password, byte fields, request positions, reply positions
constexpr std::array<CommandInfo, 31> kCommands{{
    {2, 1, 4, false, false, 0, Bits({2, 3, 4})},
    {3, 129, 14, true, false, Bits({6}), Range(2, 6)},
    {4, 132, 14, true, false, Bits({6}), Range(2, 6)},
    {5, 254, 14, true, false, Bits({6}), Bits({2, 3})},
    {6, 240, 16, true, false, Bits({6, 7}), Range(2, 4)},
    // Sent by the camera: their fields are read on the request side.
    {7, 251, 0, false, false, Bits({2}), 0},
    {8, 252, 0, false, false, Bits({6, 7, 8, 9, 10, 12, 13}), 0},
    {9, 253, 0, false, false, 0, 0},
    {10, 112, 16, true, false, Bits({7}), Range(2, 4)},
    {11, 33, 14, true, false, Bits({6}), Range(2, 4)},
    {12, 37, 18, true, false, Bits({6, 7, 8}), Bits({2})},
    {13, 512, 12, true, false, 0, Range(2, 5)},
    {14, 513, 16, true, false, Bits({6, 7}), Range(2, 5)},
    {15, 528, 12, true, false, 0, Range(2, 5)},
    {16, 529, 16, true, false, Bits({6, 7}), Range(2, 5)},
    {17, 544, 12, true, false, 0, Range(2, 6)},
    {18, 545, 16, true, false, Bits({6, 7}), Range(2, 6)},
    {19, 2304, 14, true, false, Bits({6}), Bits({2})},
    {20, 2309, 14, true, false, Bits({6}), Bits({2})},
    {21, 2448, 0, false, false, Range(2, 6), 0},
    {22, 46, 14, true, false, 0, Range(2, 4)},
    {23, 47, 18, true, false, Bits({6, 7, 8}), Bits({2})},
    {24, 238, 44, true, true, Bits({12, 13, 14, 15, 16, 20, 21, 22, 23, 24, 25}) | Range(28, 35),
     Bits({4, 5, 6, 7, 8, 12, 13, 14, 15, 16, 17, 18}) | Range(28, 35)},
    {25, 239, 32, true, false, Range(6, 13), Bits({2, 4})},
    {26, 18, 16, true, false, 0, Bits({2, 3})},
    {27, 1040, 16, true, false, Bits({6}), Bits({2})},
    {28, 1056, 16, true, false, Bits({6}), Bits({2})},
    {29, 1072, 16, true, false, Bits({6}), Bits({2})},
    {30, 2451, 16, true, false, Bits({6, 7}), Bits({2})},
    {31, 41, 36, true, false, Range(6, 17), Bits({2})},
    {32, 530, 16, true, false, 0, Bits({2})},
}};

}  // namespace

// The pointer refers into the constant table, so it stays valid for the whole run and is not the
// caller's to free. Type 1 has a reply code below but no entry here, so it gives null.
const CommandInfo* FindCommand(int32_t type) {
  for (const CommandInfo& c : kCommands) {
    if (c.type == type) return &c;
  }
  return nullptr;
}

// Apart from type 1, each number repeats the type's code in kCommands, so a change must be made in
// both places. Being in the table is not enough to have one: type 4 gives nullopt.
std::optional<uint16_t> ReplyCodeOf(int32_t type) {
  switch (type) {
    case 1: return kAckCode;
    case 3: return 129;
    case 5: return 254;
    case 6: return 240;
    case 7: return 251;
    case 8: return 252;
    case 9: return 253;
    case 21: return 2448;
    default: return std::nullopt;
  }
}

bool IsParameter(int32_t type, int32_t parameter, Side side) {
  const CommandInfo* c = FindCommand(type);
  // The range is checked first because shifting a 64-bit mask by 64 or more, or by a negative
  // count, is undefined. An unknown type has no positions at all, not even 0 and 1.
  if (c == nullptr || parameter < 0 || parameter >= 64) return false;
  // The sequence and code words of every type.
  if (parameter == 0 || parameter == 1) return true;
  const uint64_t mask = side == Side::kRequest ? c->requestMask : c->replyMask;
  return (mask >> parameter) & 1U;
}

std::optional<uint16_t> WordAt(std::span<const uint8_t> datagram, size_t word) {
  // The first test keeps 2 * word + 1 from wrapping for a huge word; the second wants both bytes
  // present. Of 5 bytes, word 1 can be read, but word 2 would need byte 5 and is absent.
  if (word > datagram.size() / 2 || 2 * word + 1 >= datagram.size()) return std::nullopt;
  return static_cast<uint16_t>(datagram[2 * word] | (datagram[2 * word + 1] << 8));
}

std::optional<uint8_t> ByteAt(std::span<const uint8_t> datagram, size_t offset) {
  if (offset >= datagram.size()) return std::nullopt;
  return datagram[offset];
}

bool PutWord(std::span<uint8_t> datagram, size_t word, uint16_t value) {
  if (word > datagram.size() / 2 || 2 * word + 1 >= datagram.size()) return false;
  datagram[2 * word] = static_cast<uint8_t>(value & 0xFF);
  datagram[2 * word + 1] = static_cast<uint8_t>(value >> 8);
  return true;
}

void FillPassword(const char* text, uint8_t (&field)[kPasswordBytes]) {
  // Spaces go in first, so a short text leaves its padding behind and a null text gives eight
  // spaces. The field has no terminating zero.
  std::memset(field, ' ', kPasswordBytes);
  if (text == nullptr) return;
  for (size_t i = 0; i < kPasswordBytes && text[i] != '\0'; ++i) field[i] = static_cast<uint8_t>(text[i]);
}

namespace {
std::optional<Payload> PayloadAt(std::span<const uint8_t> datagram, size_t lengthWord, size_t offset) {
  const std::optional<uint16_t> length = WordAt(datagram, lengthWord);
  // Ruling out a datagram shorter than offset here keeps the subtraction below from wrapping.
  if (!length || datagram.size() < offset) return std::nullopt;
  // A length field beyond the bytes received: the datagram is garbage.
  if (*length > datagram.size() - offset) return std::nullopt;
  return Payload{offset, *length};
}
}  // namespace

std::optional<Payload> HeaderPayload(std::span<const uint8_t> datagram) {
  return PayloadAt(datagram, 2, kHeaderDataOffset);
}

std::optional<Payload> BlockPayload(std::span<const uint8_t> datagram) {
  return PayloadAt(datagram, 10, kBlockDataOffset);
}

}  // namespace tuvo::brevlinks
