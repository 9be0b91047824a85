// readIoSectorTotals on arbitrary file contents. The totals wrap modulo 2^64,
// so whatever the lines hold, the result is two plain decimal numbers.
#include "fuzz_support.h"
#include "stats/diskstats.h"

namespace {

bool plainDecimal(const std::string& s) {
    if (s.empty() || s.size() > 20) return false;
    if (s.size() > 1 && s[0] == '0') return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = scratchPath("diskstats");
    if (!writeScratchFile(path, data, size)) fuzzFailure("cannot write the scratch diskstats file");
    std::vector<std::string> totals = readIoSectorTotals(path.c_str());
    FUZZ_CHECK(totals.size() == 2);
    FUZZ_CHECK(plainDecimal(totals[0]));
    FUZZ_CHECK(plainDecimal(totals[1]));
    return 0;
}
