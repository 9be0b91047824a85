// The process-wide render mode: its first use reads ORVANTIS_RENDER_MODE.
#include <gtest/gtest.h>

#include <cstdlib>

#include "toolkit/render_setting.h"

namespace {

// First use reads ORVANTIS_RENDER_MODE once per process, so each case runs in
// a freshly started copy of this test program.
class RenderModeEnvironment : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(RenderModeEnvironment, FirstUseReadsTheVariable) {
    struct Case {
        const char* value;  // null: unset
        int mode;
    };
    const Case cases[] = {{nullptr, 2},   {"immediate", 0}, {"dirty", 1}, {"retained", 2},
                          {"prerender", 2}, {"Dirty", 2},   {"", 2},      {"fast", 2}};
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                if (c.value)
                    setenv("ORVANTIS_RENDER_MODE", c.value, 1);
                else
                    unsetenv("ORVANTIS_RENDER_MODE");
                std::_Exit(static_cast<int>(renderModeSetting()));
            },
            ::testing::ExitedWithCode(c.mode), "")
            << (c.value ? c.value : "(unset)");
    }
}

} // namespace
