/*
 * Reads one HTTP response from a byte stream in two steps: the head first, then the body in the
 * form that head announced. Both draw on one buffer of received bytes, so whatever arrives along
 * with the head stays there for the body. The head must be read before the body, since it sets the
 * status, length and chunk flag that choose how the body is read. Sizes are checked while reading,
 * so an oversized answer fails early instead of filling memory.
 */
#include "platform/windows/win32_http_response.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <string_view>

#include "common/failures.h"

namespace rvz {
namespace {

constexpr const char* kHeadTooLarge = "headers too large";
constexpr const char* kBodyTooLarge = "The answer is larger than 1 MiB";
constexpr const char* kNotHttp = "not an HTTP answer";

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// What is left of `limit` after `used`.
std::size_t leftOf(std::size_t limit, std::size_t used) { return used >= limit ? 0 : limit - used; }

bool allDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "HTTP/1.1 200 OK": the status code, or nothing for anything else.
std::optional<int> statusOf(std::string_view line) {
  line = trimmed(line);
  // The shortest line accepted is the 12 characters of "HTTP/1.1 200", with no reason text.
  // "HTTP/1.1 2000" fails because a space must follow the third digit, and "HTTP/2 200" because it
  // has no dot at index 6.
  if (line.size() < 12 || line.substr(0, 5) != "HTTP/" ||
      !std::isdigit(static_cast<unsigned char>(line[5])) || line[6] != '.' ||
      !std::isdigit(static_cast<unsigned char>(line[7])) || line[8] != ' ' || !allDigits(line.substr(9, 3)) ||
      (line.size() > 12 && line[12] != ' ')) {
    return std::nullopt;
  }
  return std::atoi(std::string(line.substr(9, 3)).c_str());
}

}  // namespace

bool HttpResponseReader::receiveMore() {
  std::array<char, std::size_t{16} * 1024> chunk;
  const std::size_t got = stream_.receive(chunk.data(), chunk.size());
  pending_.append(chunk.data(), got);
  return got != 0;
}

// The limit counts the line feed: with `most` at 10, nine characters and a feed pass, while ten
// bytes without a feed already fail.
std::optional<std::string> HttpResponseReader::readLine(std::size_t most, const char* tooLong) {
  std::size_t searched = 0;
  for (;;) {
    const std::size_t end = pending_.find('\n', searched);
    if (end != std::string::npos) {
      if (end + 1 > most) throw FetchFailure(tooLong);
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    // The line end is still to come, so the line is longer than this.
    if (pending_.size() >= most) throw FetchFailure(tooLong);
    // The next search starts at the new bytes, so a long line is not scanned again from its start
    // after each receive.
    searched = pending_.size();
    // The unfinished line stays in pending_, where readHead picks it up as the last piece of a
    // cut-off head.
    if (!receiveMore()) return std::nullopt;
  }
}

void HttpResponseReader::readHead() {
  do {
    std::string head;
    bool ended = false;
    for (;;) {
      // headBytes_ is not reset between heads, so interim heads, stray empty lines and the final
      // head share one 1 MiB allowance, and a server cannot send interim heads without end.
      const std::optional<std::string> line = readLine(leftOf(kMaxHeadBytes, headBytes_), kHeadTooLarge);
      if (!line) {
        // Nothing at all, or a head cut off by a clean close: as curl
        // reads it, the head ends there and the body is empty.
        if (head.empty() && pending_.empty()) throw FetchFailure("Empty reply from server");
        head += pending_;
        pending_.clear();
        ended = true;
        break;
      }
      headBytes_ += line->size() + 1;
      if (line->empty() || *line == "\r") {
        if (head.empty()) continue;  // stray empty lines before a head
        break;
      }
      head += *line;
      head += '\n';
    }
    parseHead(head);
    // This must follow parseHead, which may have just set a length or the chunk flag from the
    // lines that did arrive.
    if (ended) {
      length_ = 0;
      chunked_ = false;
    }
  } while (status_ >= 100 && status_ < 200);
}

void HttpResponseReader::parseHead(const std::string& head) {
  const std::size_t firstEnd = head.find('\n');
  const std::optional<int> status = statusOf(std::string_view(head).substr(0, firstEnd));
  if (!status) throw FetchFailure(kNotHttp);
  status_ = *status;
  // An interim head may have set these fields, and its values must not carry over into the final
  // answer.
  location_.clear();
  length_.reset();
  chunked_ = false;
  std::size_t start = firstEnd == std::string::npos ? head.size() : firstEnd + 1;
  while (start < head.size()) {
    std::size_t end = head.find('\n', start);
    if (end == std::string::npos) end = head.size();
    const std::string_view line = std::string_view(head).substr(start, end - start);
    start = end + 1;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = trimmed(line.substr(0, colon));
    const std::string_view value = trimmed(line.substr(colon + 1));
    if (sameName(name, "Content-Length")) {
      // A length given twice differently would let a server end the body
      // wherever it likes.
      if (!allDigits(value) || value.size() > 18) throw FetchFailure(kNotHttp);
      // At most 18 digits stay below 2^63, so the conversion cannot overflow.
      const unsigned long long length = std::strtoull(std::string(value).c_str(), nullptr, 10);
      if (length_ && *length_ != length) throw FetchFailure(kNotHttp);
      length_ = length;
    } else if (sameName(name, "Transfer-Encoding")) {
      // Only the last coding listed decides: "gzip, chunked" is read as chunks, "chunked, gzip" is
      // not.
      const std::size_t comma = value.rfind(',');
      chunked_ =
          sameName(trimmed(comma == std::string_view::npos ? value : value.substr(comma + 1)), "chunked");
    } else if (sameName(name, "Location")) {
      location_ = std::string(value);
    }
  }
}

std::string HttpResponseReader::readBody() {
  // These two statuses carry no body, even when the head gives a length.
  if (status_ == 204 || status_ == 304) return {};
  // Chunks are tested first, so a Content-Length sent beside them is ignored.
  if (chunked_) return readChunkedBody();
  if (length_) {
    // Refused before any of it is read.
    if (*length_ > kMaxBodyBytes) throw FetchFailure(kBodyTooLarge);
    const auto length = static_cast<std::size_t>(*length_);
    while (pending_.size() < length) {
      if (!receiveMore()) {
        throw FetchFailure("transfer closed with " + std::to_string(length - pending_.size()) +
                           " bytes remaining to read");
      }
    }
    // Bytes received beyond the announced length are dropped.
    pending_.resize(length);
    return std::move(pending_);
  }
  // No length: the body runs to the end of the connection. One byte beyond
  // the limit is enough to know an answer is too large.
  while (pending_.size() <= kMaxBodyBytes && receiveMore()) {
  }
  if (pending_.size() > kMaxBodyBytes) throw FetchFailure(kBodyTooLarge);
  return std::move(pending_);
}

std::string HttpResponseReader::readChunkedBody() {
  constexpr const char* kCut = "transfer closed with outstanding read data remaining";
  std::string body;
  for (;;) {
    const std::optional<std::string> sizeLine = readLine(kMaxHeadBytes, kHeadTooLarge);
    if (!sizeLine) throw FetchFailure(kCut);
    // Anything after a semicolon is a chunk extension and is ignored: "1a;x=1" leaves "1a", a
    // chunk of 26 bytes. Trimming also takes off the carriage return.
    std::string_view digits = trimmed(std::string_view(*sizeLine).substr(0, sizeLine->find(';')));
    // Fifteen hexadecimal digits are at most 60 bits, which strtoull can hold.
    if (digits.empty() || digits.size() > 15 || !std::all_of(digits.begin(), digits.end(), [](char c) {
          return std::isxdigit(static_cast<unsigned char>(c));
        })) {
      throw FetchFailure(kNotHttp);
    }
    const auto size = static_cast<std::size_t>(std::strtoull(std::string(digits).c_str(), nullptr, 16));
    if (size == 0) break;
    // body never grows past the limit, so this subtraction cannot wrap.
    if (size > kMaxBodyBytes - body.size()) throw FetchFailure(kBodyTooLarge);
    // The chunk and the line end after it.
    while (pending_.size() < size) {
      if (!receiveMore()) throw FetchFailure(kCut);
    }
    body.append(pending_, 0, size);
    pending_.erase(0, size);
    // Only a line end may follow the chunk's data; other text here means that the size and the
    // data disagree.
    const std::optional<std::string> rest = readLine(kMaxHeadBytes, kHeadTooLarge);
    if (!rest) throw FetchFailure(kCut);
    if (!trimmed(*rest).empty()) throw FetchFailure(kNotHttp);
  }
  // Trailer lines up to the empty one.
  std::size_t trailerBytes = 0;
  // Trailers are read and discarded, under an allowance of their own that all of them share.
  for (;;) {
    const std::optional<std::string> line = readLine(leftOf(kMaxHeadBytes, trailerBytes), kHeadTooLarge);
    if (!line) throw FetchFailure(kCut);
    if (trimmed(*line).empty()) return body;
    trailerBytes += line->size() + 1;
  }
}

}  // namespace rvz
