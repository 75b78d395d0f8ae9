#include "platform/windows/gdi_text_renderer.h"

#include <gtest/gtest.h>

#include <memory>

#include "text_renderer_cases.h"

namespace rvz::test {
namespace {

// Windows always has fonts: a missing one is a failure.
INSTANTIATE_TEST_SUITE_P(Gdi, TextRendererCase,
                         testing::Values(TextRendererMaker{
                             "Gdi", [] { return std::make_unique<GdiTextRenderer>(); }, false}),
                         textRendererName);

}  // namespace
}  // namespace rvz::test
