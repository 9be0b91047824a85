// Cost of rasterising the monitor's widget bodies (done once per distinct
// shape thanks to the image cache) and of the layout helpers run every frame.
#include <benchmark/benchmark.h>

#include "toolkit/colours.h"
#include "toolkit/shapes.h"
#include "toolkit/smooth_style.h"
#include "widgets/label.h"

namespace {

// Resets the global smoothStyle to its defaults before reading it, so the measured shape does not
// depend on which benchmark ran earlier. The enabled style stays in place after the return.
ShapeSpec bodySpec(int w, int h) {
    smoothStyle = SmoothStyle{};
    smoothStyle.enabled = true;
    ShapeSpec spec;
    spec.width = w;
    spec.height = h;
    spec.radius = radiusForSize(w, h, 13);
    spec.borderWidth = smoothStyle.borderWidth;
    spec.shadowOffsetY = smoothStyle.shadowOffsetY;
    spec.shadowBlur = smoothStyle.shadowBlur;
    spec.shadowOpacity = smoothStyle.shadowOpacity;
    spec.topColour = Rgb{60, 70, 90};
    spec.bottomColour = Rgb{50, 60, 80};
    spec.borderColour = Rgb{90, 100, 120};
    return spec;
}

void BM_RasteriseButton(benchmark::State& state) {
    // Built before the loop, so only renderShapeArgb is timed.
    const ShapeSpec spec = bodySpec(110, 34);
    for (auto _ : state) benchmark::DoNotOptimize(renderShapeArgb(spec));
}
BENCHMARK(BM_RasteriseButton);

void BM_RasteriseGraphPanel(benchmark::State& state) {
    // 202,400 pixels against the button's 3,740, about 54 times as many, so comparing the two
    // times shows how the cost grows with area.
    const ShapeSpec spec = bodySpec(920, 220);
    for (auto _ : state) benchmark::DoNotOptimize(renderShapeArgb(spec));
}
BENCHMARK(BM_RasteriseGraphPanel);

void BM_EllipsizeLongText(benchmark::State& state) {
    const std::string text(200, 'x');
    for (auto _ : state) benchmark::DoNotOptimize(ellipsize(text, nullptr, 100));
}
BENCHMARK(BM_EllipsizeLongText);

// The label's text, its wrap flag and the style are set once before the loop, which leaves
// layoutLabelLines as the only timed work.
void BM_WrapLabel(benchmark::State& state) {
    Label label = makeLabel(0, 0, 300, 100);
    setLabelText(label, "the quick brown fox jumps over the lazy dog and keeps on running far away");
    label.wrap = true;
    const Style style;
    for (auto _ : state) benchmark::DoNotOptimize(layoutLabelLines(label, style));
}
BENCHMARK(BM_WrapLabel);

} // namespace

BENCHMARK_MAIN();
