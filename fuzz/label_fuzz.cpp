// Label line layout (mnemonic markers, word wrap, any width) without a
// display: the null font measures 8 pixels per byte.
#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_support.h"
#include "toolkit/colours.h"
#include "toolkit/shapes.h"
#include "toolkit/smooth_style.h"
#include "widgets/label.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    smoothStyle = SmoothStyle{};
    smoothStyle.enabled = in.ConsumeBool();
    int width = in.ConsumeIntegralInRange<int>(-50, 2000);
    Label label = makeLabel(0, 0, width, 26);
    label.wrap = in.ConsumeBool();
    label.useMnemonic = in.ConsumeBool();
    label.xAlign = in.ConsumeFloatingPoint<double>();
    label.yAlign = in.ConsumeFloatingPoint<double>();
    setLabelText(label, in.ConsumeRemainingBytesAsString());
    Style style; // no font
    std::vector<std::string> lines = layoutLabelLines(label, style);

    FUZZ_CHECK(!lines.empty());
    std::size_t bytes = 0;
    for (const std::string& line : lines) bytes += line.size();
    // Layout only removes markers and breaks at spaces: never more text.
    FUZZ_CHECK(bytes <= label.base.caption.size());
    if (!label.wrap) {
        FUZZ_CHECK(lines.size() == 1);
        if (!label.useMnemonic) FUZZ_CHECK(lines[0] == label.base.caption);
    } else {
        // A line holds a space only where two words were joined because they
        // fitted; a single word may be wider than the label.
        const int available = width - 2 * textInset(style.font);
        for (const std::string& line : lines)
            if (line.find(' ') != std::string::npos) FUZZ_CHECK(textWidth(style.font, line) <= available);
    }
    return 0;
}
