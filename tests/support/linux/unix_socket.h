#pragma once

#include <sys/un.h>

#include <filesystem>

#include "platform/posix/unique_fd.h"

namespace rvz::test {

// The address of the Unix socket named `path`.
sockaddr_un unixSocketAddress(const std::filesystem::path& path);

// A stream connection to the Unix socket named `path` that has sent
// nothing yet; fails the test when nothing listens there.
UniqueFd connectToUnixSocket(const std::filesystem::path& path);

}  // namespace rvz::test
