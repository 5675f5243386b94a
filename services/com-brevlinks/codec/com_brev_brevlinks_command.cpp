/*
 * Builds request datagrams, and turns replies into a yes or no, a status number or a single field.
 * A request starts in Build, which lays down sequence, code and password; SetParam and
 * SetParamByte then fill the positions the type's table entry allows. For replies, the overloads
 * taking a memory block reduce it to a span with BytesOf, and the judging ones hand that to their
 * span versions, so both follow the same rules. The password is copied in when a request is built,
 * so SetPassword has to come before.
 */
#include "services/com-brevlinks/codec/com_brev_brevlinks_command.h"

#include <algorithm>
#include <cstring>

namespace tuvo {
namespace {

using brevlinks::ByteAt;
using brevlinks::FindCommand;
using brevlinks::IsParameter;
using brevlinks::Side;
using brevlinks::WordAt;

constexpr const char* kSubject = "ComBrevBrevlinksCommand";

// An absent word and a word holding 0 look the same here. Where the difference matters, callers
// use WordAt or check the size.
uint16_t Word(std::span<const uint8_t> d, size_t word) { return WordAt(d, word).value_or(0); }

// Maps the result words 2, 3 and 4 of a reply to the numbers of Status. The same result differs by
// type: r == 2 gives 5 for type 5, 4 for type 13 and 8 for type 19. A type without rules gives -1,
// which GetStatus replaces.
int32_t StatusOfResult(int32_t type, uint16_t r, uint16_t w3, uint16_t w4) {
  switch (type) {
    case 2: return r == 101 || r == 102 ? 2 : 0;
    case 3:
    case 4:
      // These two types are judged by word 3 alone; r is ignored. A word 3 that did not arrive
      // reads as 0 and ends at 2.
      if (w3 == 1 || w3 == 9) return 0;
      if (w3 == 2 || w3 == 100) return 1;
      if (w3 == 3) return 6;
      if (w3 == 6 || w3 == 7) return 7;
      if (w3 == 8) return 8;
      return 2;
    case 5: case 10: case 11: case 12: case 22: case 23: case 31: case 32:
      if (r == 0) return 0;
      if (r == 1) return 6;
      if (r == 2) return 5;
      return r == 100 ? 1 : 2;
    case 13: case 14: case 15: case 16: case 17: case 18:
      if (r == 0) return 0;
      if (r == 1) return 6;
      if (r == 2) return 4;
      return r == 100 ? 1 : 2;
    case 19:
    case 20:
      if (r == 0) return 0;
      if (r == 1) return 6;
      if (r == 2) return 8;
      if (r == 3) return 4;
      return r == 100 ? 1 : 2;
    case 24: {
      // The high byte of r picks the status and the low byte is ignored: 0x0300 gives index 3, so
      // 7. This limit guards the index and must move with the number of entries in kByHigh.
      if (r >= 0x600) return 2;
      static constexpr int32_t kByHigh[] = {0, 6, 1, 7, 5, 4};
      return kByHigh[r >> 8];
    }
    case 25:
      if (w4 == 0) return 0;
      if (w4 == 1) return 6;
      if (w4 == 2 || w4 == 4) return 4;
      return w4 == 3 ? 5 : 2;
    case 26:
      // Two words count here: r == 0 means accepted, and word 3 then refines it, so r 0 with word
      // 3 at 100 is still busy.
      if (r == 0) return w3 <= 4 ? 0 : (w3 == 100 ? 1 : 2);
      return r == 1 ? 6 : 2;
    case 27: case 28: case 29:
      if (r == 0) return 0;
      if (r == 1) return 6;
      if (r == 2) return 4;
      return r == 3 || r == 100 ? 1 : 2;
    case 30:
      if (r == 0) return 0;
      if (r == 1) return 6;
      if (r == 2 || r == 3) return 4;
      return r == 100 ? 1 : 2;
    default: return -1;
  }
}

}  // namespace

// The span borrows the block's memory and must not outlive it. The size is signed, so zero and
// negative sizes become an empty span before the cast could make them huge.
std::span<const uint8_t> BytesOf(BaseMemoryBlock& block) {
  const uint8_t* data = block.GetData();
  const int32_t size = block.GetDataSize();
  if (data == nullptr || size <= 0) return {};
  return {data, static_cast<size_t>(size)};
}

ComBrevBrevlinksCommand::ComBrevBrevlinksCommand() {
  log_.SetName(BaseString(kSubject));
  // password_ has no initializer of its own; this makes an unset password go out as eight spaces.
  brevlinks::FillPassword("", password_);
}

void ComBrevBrevlinksCommand::SetPassword(const char* text) { brevlinks::FillPassword(text, password_); }

// errorCode only marks the log line, so that a failed allocation can be traced to the method that
// asked for it (5, 6 or 7).
BaseMemoryBlock ComBrevBrevlinksCommand::Build(uint16_t sequence, int32_t type, int32_t errorCode) {
  BaseMemoryBlock block(kBlockCapacity, kMakeShared);
  if (!block.HasImplementation() || block.GetBuffer() == nullptr) {
    log_.Error(errorCode, BaseString(kSubject), BaseString("memory error"));
    return BaseMemoryBlock();
  }
  uint8_t* buffer = block.GetBuffer();
  const brevlinks::CommandInfo* c = FindCommand(type);
  const int32_t length = c != nullptr ? c->length : 0;
  // Clearing the whole buffer is what makes parameters nobody sets go out as zero.
  std::memset(buffer, 0, static_cast<size_t>(kBlockCapacity));
  std::span<uint8_t> whole(buffer, static_cast<size_t>(kBlockCapacity));
  brevlinks::PutWord(whole, 0, sequence);
  if (length > 0) {
    brevlinks::PutWord(whole, 1, c->code);
    if (c->password) std::memcpy(buffer + brevlinks::kPasswordOffset, password_, brevlinks::kPasswordBytes);
  }
  // The bytes already stand in the buffer; this fixes how many of them count as the datagram. With
  // length 0 even the sequence word lies outside it.
  block.SetData(nullptr, length);
  return block;
}

BaseMemoryBlock ComBrevBrevlinksCommand::MakeCommand129(uint16_t sequence, uint16_t value) {
  BaseMemoryBlock block = Build(sequence, 3, 5);
  // The result can be dropped: position 6 is in type 3's request mask and ends at byte 13 of 14,
  // so only a block without data makes this fail.
  SetParam(block, 3, 6, value);
  return block;
}

BaseMemoryBlock ComBrevBrevlinksCommand::MakeCommand254(uint16_t sequence, uint16_t value) {
  BaseMemoryBlock block = Build(sequence, 5, 6);
  SetParam(block, 5, 6, value);
  return block;
}

BaseMemoryBlock ComBrevBrevlinksCommand::MakeCommand(uint16_t sequence, int32_t type) { return Build(sequence, type, 7); }

bool ComBrevBrevlinksCommand::SetParam(BaseMemoryBlock& message, int32_t type, int32_t parameter, uint16_t value) {
  if (!IsParameter(type, parameter, Side::kRequest) || message.GetData() == nullptr) return false;
  // The span covers the datagram's length, not the 512-byte buffer, so a type of length 0 takes no
  // parameter.
  std::span<uint8_t> data(message.GetData(), static_cast<size_t>(std::max(message.GetDataSize(), 0)));
  return brevlinks::PutWord(data, static_cast<size_t>(parameter), value);
}

// Here parameter is a byte offset, and the same mask is read as bytes. The entry's bytes flag is
// not consulted, so the caller picks the setter that suits the type.
bool ComBrevBrevlinksCommand::SetParamByte(BaseMemoryBlock& message, int32_t type, int32_t parameter, uint8_t value) {
  if (!IsParameter(type, parameter, Side::kRequest) || message.GetData() == nullptr) return false;
  if (parameter >= message.GetDataSize()) return false;
  message.GetData()[parameter] = value;
  return true;
}

bool ComBrevBrevlinksCommand::CheckReply(std::span<const uint8_t> d, int32_t type) const {
  if (Word(d, 1) != brevlinks::kAckCode || d.size() < 4) return false;
  switch (type) {
    case 3: return Word(d, 3) == 1;
    case 4: return Word(d, 3) == 1 || Word(d, 3) == 9;
    case 5: case 10: case 11: case 12: case 22: case 23:
    case 26: case 27: case 28: case 29: case 30: case 31: case 32:
      // Comparing the optional itself makes an absent word 2 fail; Word would turn it into 0 and
      // let it pass.
      return WordAt(d, 2) == uint16_t{0};
    case 13: case 14: case 15: case 16: case 17: case 18:
      return WordAt(d, 2) == uint16_t{0} && WordAt(d, 3) == uint16_t{0};
    // Types 2, 19, 20, 24 and 25 end here too, so for them only GetStatus can report success.
    default: return false;
  }
}

int32_t ComBrevBrevlinksCommand::GetStatus(std::span<const uint8_t> d, int32_t type) {
  const uint16_t code = Word(d, 1);
  // Both answer codes go on to the status rules, since the result words tell why a request was
  // refused.
  if (d.size() < 4 || (code != brevlinks::kAckCode && code != brevlinks::kNakCode)) return kStatusNotAck;
  const int32_t status = StatusOfResult(type, Word(d, 2), Word(d, 3), Word(d, 4));
  if (status < 0) {
    log_.Error(0, BaseString(kSubject), BaseString("not support command"), type);
    return kStatusUnsupported;
  }
  return status;
}

// Looks at the code word and, if asked, the sequence. It does not judge the result words, so true
// means the expected kind of datagram and not success.
bool ComBrevBrevlinksCommand::CheckReplyCode(std::span<const uint8_t> d, int32_t type, bool checkSequence,
                                             uint16_t sequence) {
  const std::optional<uint16_t> expected = brevlinks::ReplyCodeOf(type);
  if (!expected) {
    log_.Error(0, BaseString(kSubject), BaseString("undefined command"), type);
    return false;
  }
  const std::optional<uint16_t> code = WordAt(d, 1);
  if (!code || *code != *expected) return false;
  return !checkSequence || WordAt(d, 0) == sequence;
}

uint16_t ComBrevBrevlinksCommand::GetParam(std::span<const uint8_t> d, int32_t type, int32_t parameter) const {
  if (!IsParameter(type, parameter, Side::kRequest)) return 0;
  return Word(d, static_cast<size_t>(parameter));
}

bool ComBrevBrevlinksCommand::CheckReply(BaseMemoryBlock& message, int32_t type) {
  return CheckReply(BytesOf(message), type);
}

int32_t ComBrevBrevlinksCommand::GetStatus(BaseMemoryBlock& message, int32_t type) {
  return GetStatus(BytesOf(message), type);
}

bool ComBrevBrevlinksCommand::CheckReplyCode(BaseMemoryBlock& message, int32_t type, bool checkSequence,
                                             uint16_t sequence) {
  return CheckReplyCode(BytesOf(message), type, checkSequence, sequence);
}

uint16_t ComBrevBrevlinksCommand::GetReplyParam(BaseMemoryBlock& message, int32_t type, int32_t parameter) {
  if (!IsParameter(type, parameter, Side::kReply)) return 0;
  return Word(BytesOf(message), static_cast<size_t>(parameter));
}

uint8_t ComBrevBrevlinksCommand::GetReplyParamByte(BaseMemoryBlock& message, int32_t type, int32_t parameter) {
  if (!IsParameter(type, parameter, Side::kReply)) return 0;
  return ByteAt(BytesOf(message), static_cast<size_t>(parameter)).value_or(0);
}

// Gives the same value as the span version, but logs which precondition failed. A 0 without a log
// line is a real zero or a word past the end.
uint16_t ComBrevBrevlinksCommand::GetParam(BaseMemoryBlock& message, int32_t type, int32_t parameter) {
  const BaseString where("ComBrevBrevlinksCommand::GetParam");
  if (!message.HasImplementation()) {
    log_.Error(0, where, BaseString("blank error"));
    return 0;
  }
  if (message.GetData() == nullptr || message.GetDataSize() <= 0) {
    log_.Error(0, where, BaseString("ptr error"));
    return 0;
  }
  if (!IsParameter(type, parameter, Side::kRequest)) {
    log_.Error(0, where, BaseString("position error"), parameter);
    return 0;
  }
  return GetParam(BytesOf(message), type, parameter);
}

}  // namespace tuvo
