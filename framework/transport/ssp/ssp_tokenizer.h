#pragma once
// The SSP token rules, one byte at a time. A byte yields no token, one, or
// one followed by a pending separator; what a chunk's end cuts off stays in
// the tokenizer and is continued by the next byte, so the tokens do not
// depend on how the stream was split.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/transport/ssp/ssp_dialect.h"

namespace tuvo {

// What a token is to the grammar. A separator is only ever a separator
// byte on the wire: a quoted "/" or CR LF is a word, so a quoted value can
// never end a line or a message.
enum class SspTokenKind : uint8_t { kWord, kBlank, kSlash, kEquals, kLineEnd, kCtrlC };

class SspTokenizer {
 public:
  static constexpr std::string_view kCtrlC = "Ctrl_C";

  enum class Result : uint8_t {
    kNone,      // the byte was taken; no token yet
    kToken,     // Token() holds a token; Pending() may hold a second one
    kTooLong,   // maxTokenBytes read without a token
  };

  explicit SspTokenizer(const SspDialect& dialect);

  Result Push(uint8_t byte);
  // Takes the longest start of `bytes` that Push would take byte by byte
  // without a token or the token bound (a word's bytes, or what stands
  // inside quotes), in one step; returns how many it took, 0 when the first
  // byte needs Push.
  size_t TakeRun(const uint8_t* bytes, size_t size);
  // The token of the last kToken result: its text and kind.
  const std::string& Token() const { return token_; }
  SspTokenKind Kind() const { return kind_; }
  // A separator that follows the token (kBlank, kSlash or kEquals), or
  // kWord for none. Hand it to the grammar after the token, then call
  // TakePending.
  SspTokenKind Pending() const { return pending_; }
  void TakePending();
  const std::string& LastToken() const { return lastText_; }

  // Starts a token with text already read (the "SSP" a search found).
  void Begin(std::string_view text);
  void Clear();

 private:
  // How a byte outside quotes is read, per dialect.
  enum class ByteClass : uint8_t {
    kWord, kQuote, kSlash, kEquals, kCR, kLF, kBlank, kCtrlC, kControl, kDropped,
  };

  Result Slow(uint8_t byte);
  Result Emit(SspTokenKind kind, SspTokenKind pending = SspTokenKind::kWord);
  Result EmitSeparator(SspTokenKind kind, std::string_view text);

  const SspDialect& dialect_;
  ByteClass classes_[256];
  std::string text_;       // the token being read
  std::string token_;      // the token returned
  SspTokenKind kind_ = SspTokenKind::kWord;
  SspTokenKind last_ = SspTokenKind::kWord;  // of the last token handed out, pending ones included
  std::string lastText_;
  SspTokenKind pending_ = SspTokenKind::kWord;
  bool quoted_ = false;
  int32_t bytesSinceToken_ = 0;
};

}  // namespace tuvo
