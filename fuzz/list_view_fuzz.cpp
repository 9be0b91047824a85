// The list view's press and key mapping on any geometry, presentation, row
// and column set: rows under the pointer, arrow-key moves, scrolling to the
// selection and the shortening of cell texts, all without a display.
#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_support.h"
#include "widgets/list_view.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    int width = in.ConsumeIntegralInRange<int>(-10, 2000);
    int height = in.ConsumeIntegralInRange<int>(-10, 2000);
    ListView list = makeListView(20, 300, width, height);
    list.viewStyle = static_cast<ViewStyle>(in.ConsumeIntegralInRange<std::int32_t>(-1, 5));
    list.headerHeight = in.ConsumeIntegralInRange<std::int32_t>(-5, 300);
    list.rowHeight = in.ConsumeIntegralInRange<std::int32_t>(1, 200); // must stay positive
    list.base.focused = in.ConsumeBool();
    list.base.enabled = in.ConsumeIntegral<std::uint8_t>() > 20;
    if (in.ConsumeBool()) {
        clearColumns(list);
        int columns = in.ConsumeIntegralInRange<int>(0, 6);
        for (int c = 0; c < columns; ++c) addColumn(list, in.ConsumeRandomLengthString(12), in.ConsumeIntegralInRange<int>(-50, 500));
        clearRows(list);
        int rows = in.ConsumeIntegralInRange<int>(0, 300);
        for (int r = 0; r < rows; ++r) {
            std::vector<std::string> cells(in.ConsumeIntegralInRange<std::size_t>(0, 8), "sda");
            addRow(list, cells);
        }
    }
    list.selectedIndex = in.ConsumeIntegralInRange<std::int32_t>(-3, 310);
    list.topIndex = in.ConsumeIntegralInRange<std::int32_t>(-3, 310);
    int selectionChanges = 0;
    list.onSelectionChanged = [&selectionChanges] { ++selectionChanges; };

    const int rowCount = static_cast<int>(list.rows.size());
    while (in.remaining_bytes() > 0) {
        switch (in.ConsumeIntegralInRange<int>(0, 4)) {
        case 0: {
            int before = list.selectedIndex;
            int px = in.ConsumeIntegralInRange<int>(-40000, 40000);
            int py = in.ConsumeIntegralInRange<int>(-40000, 40000);
            int row = rowAtPoint(list, px, py);
            bool taken = pressListView(list, px, py, in.ConsumeIntegralInRange<int>(0, 5));
            // A press selects only a row that exists.
            if (list.selectedIndex != before) FUZZ_CHECK(taken && row >= 0 && row < rowCount && list.selectedIndex == row);
            break;
        }
        case 1: {
            static const KeySym kKeys[] = {0xff51, 0xff52, 0xff53, 0xff54, 0xff50, 0x20};
            int before = list.selectedIndex;
            bool inRange = before >= 0 && before < rowCount;
            bool taken = moveSelection(list, in.PickValueInArray(kKeys));
            // Moves are clamped to the rows; a selection set outside them by
            // hand is not brought back by every key, so only check from inside.
            if (taken && inRange) FUZZ_CHECK(list.selectedIndex >= 0 && list.selectedIndex < rowCount);
            break;
        }
        case 2:
            ensureSelectionVisible(list);
            break;
        case 3: {
            int limit = in.ConsumeIntegralInRange<int>(-100, 1000);
            std::string text = in.ConsumeRandomLengthString(100);
            std::string fitted = fitText(text, nullptr, limit, in.ConsumeBool());
            FUZZ_CHECK(fitted == text || fitted.size() <= text.size() + 2);
            if (fitted != text) FUZZ_CHECK(fitted.size() >= 2 && fitted.compare(fitted.size() - 2, 2, "..") == 0);
            break;
        }
        case 4:
            (void)visibleRowCount(list);
            (void)iconsPerLine(list);
            (void)listRowHeight(list);
            (void)columnLeft(list, in.ConsumeIntegralInRange<std::size_t>(0, 10));
            break;
        }
    }
    return 0;
}
