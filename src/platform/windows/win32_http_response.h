#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/windows/win32_byte_stream.h"

namespace rvz {

// One HTTP/1.1 response read from a stream, with the Linux build's bounds
// and its words for each fault: a head or a body over 1 MiB, a body that
// ends before its announced length or its last chunk, a connection that
// ends before any byte.
class HttpResponseReader {
 public:
  static constexpr std::size_t kMaxHeadBytes = std::size_t{1024} * 1024;
  static constexpr std::size_t kMaxBodyBytes = std::size_t{1024} * 1024;

  explicit HttpResponseReader(ByteStream& stream) : stream_(stream) {}

  // Reads the head of the final answer (interim 1xx heads are skipped).
  // Throws FetchFailure when there is none.
  void readHead();

  int status() const { return status_; }
  // The Location header, empty when there is none.
  const std::string& location() const { return location_; }

  // The whole body, as the head announces it: a length, chunks, or up to
  // the end of the connection.
  std::string readBody();

 private:
  // Appends the stream's next bytes to pending_; false at its end.
  bool receiveMore();
  // The next line of pending_ without its line feed, reading more as
  // needed; nothing when the stream ends first. With its line feed, a line
  // may be `most` bytes long; a longer one fails with `tooLong`.
  std::optional<std::string> readLine(std::size_t most, const char* tooLong);
  // Parses the status line and the header lines of one head.
  void parseHead(const std::string& head);
  std::string readChunkedBody();

  ByteStream& stream_;
  std::string pending_;  // received, not yet read
  std::size_t headBytes_ = 0;
  int status_ = 0;
  std::string location_;
  std::optional<unsigned long long> length_;
  bool chunked_ = false;
};

}  // namespace rvz
