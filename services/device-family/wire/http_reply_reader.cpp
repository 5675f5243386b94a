/*
 * Gathers reads in buffer_ and parses again after each one until a whole reply is there. Parse
 * takes the head once, then the body by chunks or by Content-Length, and Finish closes the reply:
 * a complete one is cut from the buffer, a failed one empties it. done_ tells the next Append to
 * clear the old results first. The header lookups return views into the kept head, so they must be
 * used before that next Append.
 */
#include "services/device-family/wire/http_reply_reader.h"

#include <cctype>
#include <charconv>

#include "services/device-family/wire/device_text.h"

namespace tuvo {
namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  // With equal sizes the only possible match is at 0, which then covers the whole text.
  return a.size() == b.size() && FindNoCase(a, b) == 0;
}

// The header lines after the status line, one at a time.
template <class Visit>
void ForEachHeader(std::string_view head, Visit visit) {
  // Starting at the first line end skips the status line. Each round moves past the line end it
  // stands on, and an empty line ends the walk.
  std::size_t at = head.find("\r\n");
  while (at != std::string_view::npos) {
    at += 2;
    const std::size_t end = head.find("\r\n", at);
    if (end == std::string_view::npos || end == at) return;
    const std::string_view line = head.substr(at, end - at);
    const std::size_t colon = line.find(':');
    // A line without a colon is passed over; a visitor returning true stops the walk.
    if (colon != std::string_view::npos && visit(line.substr(0, colon), Trim(line.substr(colon + 1)), line)) return;
    at = end;
  }
}

}  // namespace

void HttpReplyReader::Reset() {
  buffer_.clear();
  done_ = false;
  headLength_ = 0;
  status_ = 0;
  statusText_.clear();
  chunked_ = false;
  hasLength_ = false;
  contentLength_ = 0;
  head_.clear();
  body_.clear();
}

HttpReplyReader::Result HttpReplyReader::Append(std::string_view bytes) {
  if (done_) {
    // Reset empties buffer_ too, so the bytes past the last reply are moved out and put back. A
    // second reply already waiting there is parsed only by this next call.
    std::string rest = std::move(buffer_);
    Reset();
    buffer_ = std::move(rest);
  }
  // Checked before appending, and leftover bytes count: at capacity 2000, 1990 held and 20 new
  // drop both.
  if (buffer_.size() + bytes.size() > capacity_) {
    Reset();
    done_ = true;
    return Result::kTooLarge;
  }
  buffer_.append(bytes);
  return Parse();
}

HttpReplyReader::Result HttpReplyReader::Finish(Result result, std::size_t consumed) {
  done_ = true;
  if (result == Result::kComplete) {
    // Must come before the erase, because headLength_ counts from the start of the buffer.
    head_ = buffer_.substr(0, headLength_);
    // Bytes past the reply stay as the start of the next one.
    buffer_.erase(0, consumed);
  } else {
    buffer_.clear();
  }
  return result;
}

HttpReplyReader::Result HttpReplyReader::ParseHead() {
  const std::size_t end = buffer_.find("\r\n\r\n");
  if (end == std::string::npos) {
    // A reply must start with its status line; anything else is not HTTP.
    const std::string_view start = std::string_view(buffer_).substr(0, 5);
    // Compares only the bytes at hand: "HT" waits for more, "HX" is refused at once.
    if (std::string_view("HTTP/").substr(0, start.size()) != start) return Result::kMalformed;
    return Result::kNeedMore;
  }
  // A value other than 0 also tells Parse that the head is done.
  headLength_ = end + 4;
  const std::string_view head(buffer_.data(), headLength_);
  const std::string_view statusLine = head.substr(0, head.find("\r\n"));
  // "HTTP/1.x SP 3DIGIT SP reason"
  if (statusLine.size() < 12 || statusLine.substr(0, 7) != "HTTP/1." || statusLine[8] != ' ') {
    return Result::kMalformed;
  }
  int code = 0;
  const auto [ptr, ec] = std::from_chars(statusLine.data() + 9, statusLine.data() + 12, code);
  // All three characters must be used, which refuses "20x"; the lower bound refuses "099" and
  // "-12".
  if (ec != std::errc() || ptr != statusLine.data() + 12 || code < 100) return Result::kMalformed;
  if (statusLine.size() > 12 && statusLine[12] != ' ') return Result::kMalformed;
  status_ = code;
  statusText_ = std::string(Trim(statusLine.substr(9)));

  bool bad = false;
  ForEachHeader(head, [&](std::string_view name, std::string_view value, std::string_view) {
    if (EqualNoCase(name, "Content-Length")) {
      std::size_t length = 0;
      const auto [p, e] = std::from_chars(value.data(), value.data() + value.size(), length);
      // The number must fill the whole value, so "12a", a sign or an overflow makes the reply
      // malformed.
      if (e != std::errc() || p != value.data() + value.size() || value.empty()) {
        bad = true;
        return true;
      }
      // A repeated header is accepted only with the same length.
      if (hasLength_ && length != contentLength_) bad = true;
      hasLength_ = true;
      contentLength_ = length;
    } else if (EqualNoCase(name, "Transfer-Encoding") && FindNoCase(value, "chunked") != std::string_view::npos) {
      chunked_ = true;
    }
    return false;
  });
  if (bad) return Result::kMalformed;
  return Result::kComplete;
}

HttpReplyReader::Result HttpReplyReader::ParseChunked(std::size_t& consumed) {
  std::size_t at = headLength_;
  // Each attempt starts again at the first chunk, so chunks copied by an earlier, incomplete
  // attempt must go or they would appear twice.
  body_.clear();
  while (true) {
    const std::size_t lineEnd = buffer_.find("\r\n", at);
    if (lineEnd == std::string::npos) return Result::kNeedMore;
    std::string_view sizeText(buffer_.data() + at, lineEnd - at);
    // Anything after ";" is a chunk extension and is ignored.
    sizeText = sizeText.substr(0, sizeText.find(';'));
    std::size_t size = 0;
    const auto [p, e] = std::from_chars(sizeText.data(), sizeText.data() + sizeText.size(), size, 16);
    if (e != std::errc() || p != sizeText.data() + sizeText.size() || sizeText.empty()) return Result::kMalformed;
    // Refuses an oversized chunk before its bytes arrive and before its size enters the sums
    // below.
    if (size > capacity_) return Result::kTooLarge;
    at = lineEnd + 2;
    if (size == 0) {
      // Trailer lines up to an empty line.
      while (true) {
        const std::size_t end = buffer_.find("\r\n", at);
        if (end == std::string::npos) return Result::kNeedMore;
        const bool empty = end == at;
        at = end + 2;
        if (empty) {
          consumed = at;
          return Result::kComplete;
        }
      }
    }
    // The chunk's own line end is waited for too: "5\r\nhello\r\n" has its data at 3 and needs 3 +
    // 5 + 2 = 10 bytes.
    if (buffer_.size() < at + size + 2) return Result::kNeedMore;
    if (buffer_.compare(at + size, 2, "\r\n") != 0) return Result::kMalformed;
    body_.append(buffer_, at, size);
    at += size + 2;
  }
}

HttpReplyReader::Result HttpReplyReader::Parse() {
  if (headLength_ == 0) {
    const Result head = ParseHead();
    if (head == Result::kNeedMore) return head;
    if (head != Result::kComplete) return Finish(head, 0);
  }
  std::size_t consumed = 0;
  // Chunked transfer wins over a Content-Length given beside it.
  if (chunked_) {
    const Result r = ParseChunked(consumed);
    if (r == Result::kNeedMore) return r;
    return Finish(r, consumed);
  }
  if (contentLength_ > capacity_) return Finish(Result::kTooLarge, 0);
  // The head is always in the buffer here, so the subtraction cannot wrap. Without a
  // Content-Length the length is 0 and the reply completes with an empty body.
  if (buffer_.size() - headLength_ < contentLength_) return Result::kNeedMore;
  body_.assign(buffer_, headLength_, contentLength_);
  return Finish(Result::kComplete, headLength_ + contentLength_);
}

std::optional<std::string_view> HttpReplyReader::Header(std::string_view name) const {
  std::optional<std::string_view> found;
  ForEachHeader(Head(), [&](std::string_view n, std::string_view value, std::string_view) {
    if (!EqualNoCase(n, name)) return false;
    found = value;
    return true;
  });
  return found;
}

std::optional<std::string_view> HttpReplyReader::HeaderLineEndingIn(std::string_view suffix) const {
  std::optional<std::string_view> found;
  ForEachHeader(Head(), [&](std::string_view n, std::string_view, std::string_view line) {
    n = Trim(n);
    if (n.size() < suffix.size() || !EqualNoCase(n.substr(n.size() - suffix.size()), suffix)) return false;
    found = line;
    return true;
  });
  return found;
}

}  // namespace tuvo
