// The toolkit's settings from the environment: the exact words each
// variable knows, and that smooth drawing follows the record read at start,
// not the environment of the moment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "toolkit/smooth_style.h"
#include "toolkit/toolkit_settings.h"

namespace {

struct Settings : ::testing::Test {
    void SetUp() override { clear(); }
    void TearDown() override {
        clear();
        smoothStyle = SmoothStyle{};
    }
    static void clear() {
        unsetenv("ORVANTIS_ROUNDED");
        unsetenv("ORVANTIS_RENDER_MODE");
        toolkitSettings() = readToolkitSettings();
    }
    static void put(const char* name, const char* value) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
};

} // namespace

TEST_F(Settings, EachVariableKnowsItsExactWords) {
    struct Case {
        const char* rounded;
        const char* mode;
        bool roundedOff;
        RenderMode renderMode;
    };
    const std::vector<Case> cases{
        {nullptr, nullptr, false, RenderMode::retained}, {"0", "immediate", true, RenderMode::immediate},
        {"off", "dirty", true, RenderMode::dirty},        {"OFF", "retained", false, RenderMode::retained},
        {"", "bogus", false, RenderMode::retained},       {"no", "", false, RenderMode::retained},
    };
    for (const Case& c : cases) {
        put("ORVANTIS_ROUNDED", c.rounded);
        put("ORVANTIS_RENDER_MODE", c.mode);
        const ToolkitSettings s = readToolkitSettings();
        EXPECT_EQ(s.roundedOff, c.roundedOff) << (c.rounded ? c.rounded : "(unset)");
        EXPECT_EQ(s.renderMode, c.renderMode) << (c.mode ? c.mode : "(unset)");
    }
}

TEST_F(Settings, SmoothDrawingFollowsTheRecordNotTheEnvironmentOfTheMoment) {
    smoothStyle.enabled = true;
    EXPECT_TRUE(smoothActive());
    setenv("ORVANTIS_ROUNDED", "off", 1);
    EXPECT_TRUE(smoothActive()); // read once: the change waits for a new record
    toolkitSettings() = readToolkitSettings();
    EXPECT_FALSE(smoothActive());
    unsetenv("ORVANTIS_ROUNDED");
    EXPECT_FALSE(smoothActive());
}
