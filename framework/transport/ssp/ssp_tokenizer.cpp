/*
 * Cuts SSP header bytes into words and separators. The constructor sorts all byte values into
 * classes; Push and TakeRun append plain bytes to text_, and Slow handles those that can end a
 * token. Emit moves text_ to token_ and may leave a separator in pending_, which the caller must
 * collect with TakePending before the next Push, since the next Emit overwrites it. last_ holds
 * the previous token's kind and decides about empty values and repeated blanks.
 */
#include "framework/transport/ssp/ssp_tokenizer.h"

#include <algorithm>

namespace tuvo {
namespace {

std::string_view TextOf(SspTokenKind kind) {
  switch (kind) {
    case SspTokenKind::kBlank:
      return " ";
    case SspTokenKind::kSlash:
      return "/";
    case SspTokenKind::kEquals:
      return "=";
    default:
      return "";
  }
}

}  // namespace

// The dialect is kept by reference and must outlive the tokenizer. The order of the tests matters:
// tab, CR, LF and 0x03 have to be caught before the test for bytes below 0x20, and 0xFF before the
// one for high bytes.
SspTokenizer::SspTokenizer(const SspDialect& dialect) : dialect_(dialect) {
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<uint8_t>(b);
    ByteClass& c = classes_[b];
    if (byte == 0xFF && dialect.dropFF) {
      c = ByteClass::kDropped;
    } else if (byte == '"') {
      c = ByteClass::kQuote;
    } else if (byte == '/') {
      c = ByteClass::kSlash;
    } else if (byte == '=') {
      c = ByteClass::kEquals;
    } else if (byte == '\r') {
      c = ByteClass::kCR;
    } else if (byte == '\n') {
      c = ByteClass::kLF;
    } else if (byte == ' ' || byte == '\t') {
      c = ByteClass::kBlank;
    } else if (byte == 0x03) {
      c = ByteClass::kCtrlC;
    } else if (byte < 0x20 || (byte >= 0x80 && !dialect.highBytesInWords)) {
      c = ByteClass::kControl;
    } else {
      c = ByteClass::kWord;
    }
  }
}

// The given text counts towards the bound: after "SSP" and with a bound of 10, the seventh further
// byte without a token gives kTooLong.
void SspTokenizer::Begin(std::string_view text) {
  Clear();
  text_.assign(text);
  bytesSinceToken_ = static_cast<int32_t>(text.size());
}

void SspTokenizer::Clear() {
  text_.clear();
  token_.clear();
  lastText_.clear();
  kind_ = last_ = pending_ = SspTokenKind::kWord;
  quoted_ = false;
  bytesSinceToken_ = 0;
}

// For "a=" the word comes out with kEquals pending; last_ becomes kEquals only here, and without
// that a following blank would not yield the empty value.
void SspTokenizer::TakePending() {
  if (pending_ == SspTokenKind::kWord) return;
  last_ = pending_;
  lastText_.assign(TextOf(pending_));
  pending_ = SspTokenKind::kWord;
}

SspTokenizer::Result SspTokenizer::Emit(SspTokenKind kind, SspTokenKind pending) {
  token_.swap(text_);
  text_.clear();
  kind_ = last_ = kind;
  lastText_ = token_;
  pending_ = pending;
  bytesSinceToken_ = 0;
  return Result::kToken;
}

SspTokenizer::Result SspTokenizer::EmitSeparator(SspTokenKind kind, std::string_view text) {
  text_.assign(text);
  return Emit(kind);
}

SspTokenizer::Result SspTokenizer::Push(uint8_t byte) {
  ++bytesSinceToken_;
  // Most header bytes are word bytes, or text inside quotes.
  const ByteClass c = classes_[byte];
  if ((c == ByteClass::kWord && !quoted_) || (quoted_ && c != ByteClass::kQuote && c != ByteClass::kDropped)) {
    text_.push_back(static_cast<char>(byte));
    const bool tooLong = dialect_.maxTokenBytes > 0 && bytesSinceToken_ >= dialect_.maxTokenBytes;
    return tooLong ? Result::kTooLong : Result::kNone;
  }
  return Slow(byte);
}

size_t SspTokenizer::TakeRun(const uint8_t* bytes, size_t size) {
  // Push answers kTooLong at the byte that brings the count to the bound:
  // the run stops one short of it and leaves that byte to Push.
  if (dialect_.maxTokenBytes > 0) {
    // With a bound of 4 and a count of 0 the room is 3: "abc" is taken here, and a following "d"
    // goes to Push, which answers kTooLong.
    const int64_t room = int64_t{dialect_.maxTokenBytes} - 1 - bytesSinceToken_;
    if (room <= 0) return 0;
    size = std::min(size, static_cast<size_t>(room));
  }
  size_t n = 0;
  if (quoted_) {
    while (n < size && classes_[bytes[n]] != ByteClass::kQuote && classes_[bytes[n]] != ByteClass::kDropped) ++n;
  } else {
    while (n < size && classes_[bytes[n]] == ByteClass::kWord) ++n;
  }
  if (n == 0) return 0;
  text_.append(reinterpret_cast<const char*>(bytes), n);
  bytesSinceToken_ += static_cast<int32_t>(n);
  return n;
}

SspTokenizer::Result SspTokenizer::Slow(uint8_t byte) {
  Result result = Result::kNone;
  const bool controlLike = classes_[byte] == ByteClass::kControl;
  if (byte == 0xFF && dialect_.dropFF) {
    // Removed from the stream, inside quotes too.
  } else if (byte == '"') {
    quoted_ = !quoted_;  // the quotes belong to no token
  } else if (quoted_) {
    text_.push_back(static_cast<char>(byte));
  } else if (byte == '/' || byte == '=') {
    const SspTokenKind kind = byte == '/' ? SspTokenKind::kSlash : SspTokenKind::kEquals;
    result = text_.empty() ? EmitSeparator(kind, TextOf(kind)) : Emit(SspTokenKind::kWord, kind);
  } else if (byte == '\r') {
    if (!text_.empty()) {
      result = Emit(SspTokenKind::kWord);
    } else if (last_ == SspTokenKind::kEquals && dialect_.emptyValueOnCR) {
      result = Emit(SspTokenKind::kWord);  // the empty value of "name=" at the line's end
    }
    // Set after Emit, which clears text_. Keeping the CR as text lets the line feed find it even
    // when a chunk ends between the two.
    text_ = "\r";  // the start of the next token
  } else if (byte == '\n') {
    if (text_ == "\r") {
      result = EmitSeparator(SspTokenKind::kLineEnd, "\r\n");
    } else if (!text_.empty()) {
      result = Emit(SspTokenKind::kWord, SspTokenKind::kBlank);  // a lone line feed acts as a blank
    }
  } else if (byte == ' ' || byte == '\t') {
    // In "a= b" the blank after "=" ends an empty word, so the name still gets a value; in "a  b"
    // the second blank finds last_ at kBlank and yields nothing.
    const bool emptyValue = last_ == SspTokenKind::kEquals && (byte == ' ' || dialect_.emptyValueOnTab);
    if (!text_.empty() || emptyValue) {
      result = Emit(SspTokenKind::kWord, SspTokenKind::kBlank);
    } else if (last_ != SspTokenKind::kBlank) {
      result = EmitSeparator(SspTokenKind::kBlank, " ");
    }
  } else if (byte == 0x03) {
    result = EmitSeparator(SspTokenKind::kCtrlC, kCtrlC);  // what was read of a word is dropped
  } else if (controlLike) {
    if (!text_.empty()) result = Emit(SspTokenKind::kWord);  // the byte itself is dropped
  } else {
    text_.push_back(static_cast<char>(byte));
  }
  // The count includes bytes that add no text, such as quotes, dropped bytes and repeated blanks,
  // so a long run of those reaches the bound too.
  if (result == Result::kNone && dialect_.maxTokenBytes > 0 && bytesSinceToken_ >= dialect_.maxTokenBytes) {
    return Result::kTooLong;
  }
  return result;
}

}  // namespace tuvo
