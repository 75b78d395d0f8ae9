#include "platform/linux/freetype_text_renderer.h"

#include <gtest/gtest.h>

#include <memory>

#include "text_renderer_cases.h"

namespace rvz::test {
namespace {

// A build machine may have no fonts at all; the program then draws no text.
INSTANTIATE_TEST_SUITE_P(FreeType, TextRendererCase,
                         testing::Values(TextRendererMaker{
                             "FreeType", [] { return std::make_unique<FreetypeTextRenderer>(); }, true}),
                         textRendererName);

}  // namespace
}  // namespace rvz::test
