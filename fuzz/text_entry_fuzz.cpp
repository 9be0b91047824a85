// The text entry driven by any sequence of keys, typed bytes, text
// replacements, presses and drags, with the filters fixed at the start and no
// font (8 pixels per byte). After every step the caret and anchor must lie
// within the text and the text must obey the filters.
#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_support.h"
#include "toolkit/smooth_style.h"
#include "widgets/text_entry.h"

namespace {

const unsigned long kKeys[] = {kEntryKeyReturn, kEntryKeyKeypadEnter, kEntryKeyLeft,      kEntryKeyRight,
                               kEntryKeyHome,   kEntryKeyEnd,         kEntryKeyBackSpace, kEntryKeyDelete,
                               0x61 /* a */,    0x31 /* 1 */,         0xffe1 /* Shift */};

// Positions are byte offsets, and the one past the last byte is valid: "abc" allows 0 to 3. The
// caret may lie on either side of the anchor, so their order is not checked.
void checkEntry(const TextEntry& e) {
    const std::int32_t length = static_cast<std::int32_t>(e.base.caption.size());
    FUZZ_CHECK(e.cursorIndex >= 0 && e.cursorIndex <= length);
    FUZZ_CHECK(e.anchorIndex >= 0 && e.anchorIndex <= length);
    // A maxLength of 0 or less sets no limit to check.
    if (e.maxLength > 0) FUZZ_CHECK(length <= e.maxLength);
    for (char c : e.base.caption) {
        if (e.digitsOnly) FUZZ_CHECK(c >= '0' && c <= '9');
        // Only ASCII letters are tested; bytes of 0x80 and above pass either case mode.
        if (e.caseMode == 1) FUZZ_CHECK(!(c >= 'a' && c <= 'z'));
        if (e.caseMode == 2) FUZZ_CHECK(!(c >= 'A' && c <= 'Z'));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    smoothStyle = SmoothStyle{};
    smoothStyle.enabled = in.ConsumeBool();
    DrawContext dc; // no styles: null font
    int width = in.ConsumeIntegralInRange<int>(-20, 400);
    TextEntry e = makeTextEntry(10, 5, width, 24);
    // The texts below run to 64 and 80 bytes, longer than the largest limit of 40, so the limit
    // really gets exercised.
    e.maxLength = in.ConsumeIntegralInRange<std::int32_t>(-2, 40);
    e.digitsOnly = in.ConsumeBool();
    e.caseMode = in.ConsumeIntegralInRange<std::int32_t>(-1, 3);
    e.alignment = in.ConsumeIntegralInRange<std::int32_t>(-1, 3);
    // True for 215 of the 256 byte values, so most runs can edit the text; an input that has run
    // out gives 0 and a read-only entry.
    e.editable = in.ConsumeIntegral<std::uint8_t>() > 40;
    e.password = in.ConsumeBool();
    e.selectAllOnClick = in.ConsumeBool();
    e.base.focused = in.ConsumeBool();
    e.base.enabled = in.ConsumeIntegral<std::uint8_t>() > 30;
    int changes = 0;
    e.onChange = [&changes] { ++changes; };
    e.onActivate = [] {};
    // Comes after the filters are set, because checkEntry holds this first text to them as well.
    setEntryText(dc, e, in.ConsumeRandomLengthString(64));
    checkEntry(e);

    // The filters must not change in this loop: text accepted under the old ones could break the
    // new ones with no fault in the entry.
    while (in.remaining_bytes() > 0) {
        switch (in.ConsumeIntegralInRange<int>(0, 7)) {
        case 0: {
            unsigned long key = in.ConsumeBool() ? in.PickValueInArray(kKeys) : in.ConsumeIntegral<std::uint32_t>();
            // The typed bytes are drawn apart from the key, so the two need not agree and the
            // string may be empty.
            keyEntry(dc, e, key, in.ConsumeRandomLengthString(31));
            break;
        }
        case 1:
            setEntryText(dc, e, in.ConsumeRandomLengthString(80));
            break;
        case 2:
            // The entry starts at x 10 and is at most 400 wide, so presses also fall well outside
            // it on both sides.
            pressEntry(dc, e, in.ConsumeIntegralInRange<int>(-100, 600), in.ConsumeIntegralInRange<int>(-10, 40),
                       in.ConsumeIntegralInRange<int>(0, 5));
            break;
        case 3:
            dragEntry(dc, e, in.ConsumeIntegralInRange<int>(-40000, 40000)); // X pointer coordinates are 16-bit
            break;
        case 4:
            // May come with no selection under way, just as a drag may come without a press.
            endSelecting(e);
            break;
        case 5:
            scrollToCaret(dc, e);
            break;
        case 6: {
            int index = caretFromPointer(dc, e, in.ConsumeIntegralInRange<int>(-40000, 40000));
            // The returned index is checked here because checkEntry sees only the positions stored
            // in the entry.
            FUZZ_CHECK(index >= 0 && index <= static_cast<int>(e.base.caption.size()));
            break;
        }
        case 7:
            e.base.focused = in.ConsumeBool();
            e.revealPassword = in.ConsumeBool();
            break;
        }
        checkEntry(e);
    }
    return 0;
}
