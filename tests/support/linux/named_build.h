#pragma once

#include <filesystem>
#include <string>

namespace rvz::test {

// A file of another build (for another system or architecture) that the
// environment variable `variable` names, or empty. The Makefile target that
// has just made that build names it, so that a run of every Linux test never
// picks up a file left from an older one.
std::filesystem::path namedBuild(const char* variable);

// Why the file that `variable` names cannot be run here through `runner`
// (none named, none built there, no such runner on PATH), or empty when it
// can; `makeTarget` is what names and builds it.
std::string namedBuildUnavailableReason(const char* variable, const std::string& makeTarget,
                                        const std::string& runner);

}  // namespace rvz::test
