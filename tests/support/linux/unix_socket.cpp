/*
 * Builds Unix socket addresses from paths and opens client connections to them.
 */
#include "unix_socket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstring>

namespace rvz::test {

sockaddr_un unixSocketAddress(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copies at most one byte less than the zeroed array holds, so the name stays zero-terminated.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  return address;
}

UniqueFd connectToUnixSocket(const std::filesystem::path& path) {
  UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const sockaddr_un address = unixSocketAddress(path);
  // A failed connect is recorded, but the descriptor is still returned.
  EXPECT_EQ(connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
  return fd;
}

}  // namespace rvz::test
