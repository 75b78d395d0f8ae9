#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/posix_event_loop.h"
#include "timing/clock.h"

namespace rvz {

// The message box program installed beside the running program file.
std::string messageBoxProgramBesideThisOne();

// Shows `text` captioned `caption` in a box of `program`'s (a process of its
// own, ruvuzavizer-message-box) while `loop` serves repaints and stop
// requests but runs no tick; returns once the box is dismissed, `closeAfter`
// has passed or a stop was asked for (the box then goes with its process).
// `windowArguments` follow the text on the box program's command line: what
// it is told of the windows it belongs to. Throws PlatformFailure when the
// box could not be shown.
void runMessageBoxProcess(PosixEventLoop& loop, const std::string& program, const std::string& caption,
                          std::string_view text, std::optional<Milliseconds> closeAfter,
                          const std::vector<std::string>& windowArguments);

}  // namespace rvz
