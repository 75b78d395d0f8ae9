#pragma once

#include <cstdlib>

namespace rvz::test {

// True where tests/with_a_resolver_that_never_answers.sh runs the test: no
// name look-up of the DNS ends there. Each test that needs it is run so by a
// test of its own, and skips where it is run otherwise.
inline bool resolverNeverAnswers() { return std::getenv("RUVUZAVIZER_RESOLVER_NEVER_ANSWERS") != nullptr; }

// A base whose host, then, is looked up for ever.
inline constexpr const char* kNeverAnsweringBase = "http://feed.never-answers.test";

}  // namespace rvz::test
