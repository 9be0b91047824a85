// The device list's per-frame text work: shortening cells to their column
// (one width measurement per removed byte, so long device names cost most),
// and arrow-key navigation through a full table of 256 devices.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "toolkit/colours.h"
#include "widgets/list_view.h"

namespace {

void BM_FitTextFits(benchmark::State& state) {
    const std::string cell = "nvme0n1";
    for (auto _ : state) benchmark::DoNotOptimize(fitText(cell, nullptr, 142));
}
BENCHMARK(BM_FitTextFits);

// A cell of `range(0)` bytes shortened to a 142-pixel column (17 bytes fit).
void BM_FitTextShortens(benchmark::State& state) {
    const std::string cell(static_cast<std::size_t>(state.range(0)), 'x');
    for (auto _ : state) benchmark::DoNotOptimize(fitText(cell, nullptr, 142));
}
BENCHMARK(BM_FitTextShortens)->Arg(32)->Arg(128)->Arg(1024);

void BM_MoveSelectionThroughDevices(benchmark::State& state) {
    ListView list = makeListView(20, 300, 920, 230);
    clearRows(list);
    for (int i = 0; i < 256; ++i) addRow(list, {"sd" + std::to_string(i), "0 B/s", "0.0", "0 B", "0"});
    list.base.focused = true;
    const KeySym down = 0xff54;
    const KeySym up = 0xff52;
    for (auto _ : state) {
        for (int i = 0; i < 256; ++i) moveSelection(list, down);
        for (int i = 0; i < 256; ++i) moveSelection(list, up);
        benchmark::DoNotOptimize(list.topIndex);
    }
}
BENCHMARK(BM_MoveSelectionThroughDevices);

} // namespace

BENCHMARK_MAIN();
