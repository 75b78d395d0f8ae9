#include <gtest/gtest.h>

#include <memory>

#include "platform/linux/ttf_text_renderer.h"
#include "text_renderer_cases.h"

namespace rvz::test {
namespace {

// A build machine may have no fonts at all; the program then draws no text.
INSTANTIATE_TEST_SUITE_P(Ttf, TextRendererCase,
                         testing::Values(TextRendererMaker{
                             "SdlTtf", [] { return std::make_unique<TtfTextRenderer>(); }, true}),
                         textRendererName);

}  // namespace
}  // namespace rvz::test
