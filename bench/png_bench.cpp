// Writing the 960 x 680 screenshot as PNG beside the physical floor: one
// fwrite of as many bytes as the PNG file has, to a file in /tmp, closed the
// same way.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "frame/png_writer.h"

namespace {

constexpr int kWidth = 960;
constexpr int kHeight = 680;

std::vector<std::uint8_t> windowSizedImage() {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(kWidth) * kHeight * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    return rgb;
}

std::string scratchPath(const char* name) { return "/tmp/kovanleth-bench-" + std::to_string(getpid()) + "-" + name; }

void BM_WritePngRgb(benchmark::State& state) {
    const std::vector<std::uint8_t> rgb = windowSizedImage();
    const std::string path = scratchPath("shot.png");
    std::string error;
    for (auto _ : state) {
        if (!writePngRgb(path, kWidth, kHeight, rgb, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    unlink(path.c_str());
}

void BM_BareWrite(benchmark::State& state) {
    // As many bytes as the PNG of that image: 1,959,293.
    const std::vector<std::uint8_t> bytes(1959293, 0x5A);
    const std::string path = scratchPath("bare.bin");
    for (auto _ : state) {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file) {
            state.SkipWithError("cannot open the scratch file");
            break;
        }
        benchmark::DoNotOptimize(std::fwrite(bytes.data(), 1, bytes.size(), file));
        std::fclose(file);
    }
    unlink(path.c_str());
}

BENCHMARK(BM_BareWrite)->UseRealTime();
BENCHMARK(BM_WritePngRgb)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
