#include "stats/sample_texts.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <limits>

#include "stats/human_size.h"

std::string ageLabel(double seconds) {
    // Not a number or far beyond any history: written as its largest age.
    if (std::isnan(seconds)) return "now";
    const double rounded = std::floor(seconds + 0.5);
    if (!(rounded >= 1)) return "now";
    const long long whole = rounded > 1e15 ? 1000000000000000LL : static_cast<long long>(rounded);
    // Written in place: the graph's 120 labels are made anew every sample.
    char text[24] = "-";
    const bool minutes = whole % 60 == 0;
    char* end = std::to_chars(text + 1, text + sizeof text - 1, minutes ? whole / 60 : whole).ptr;
    *end++ = minutes ? 'm' : 's';
    return std::string(text, static_cast<std::size_t>(end - text));
}

std::string clockLabel(double wallSeconds) {
    const double whole = std::floor(wallSeconds);
    // Within both time_t and the years localtime can write.
    if (!(whole >= -1e12 && whole <= 1e12)) return "--:--:--";
    const std::time_t t = static_cast<std::time_t>(whole);
    std::tm parts{};
    if (!localtime_r(&t, &parts)) return "--:--:--";
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

std::string byteRateText(double bytesPerSecond) {
    double bytes = std::trunc(bytesPerSecond);
    if (!(bytes >= 0)) bytes = 0; // a rate is never negative; NaN reads as none
    const std::uint64_t count =
        bytes >= 18446744073709551616.0 ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(bytes);
    return humanSize(count) + "/s";
}

std::string sampleTooltip(const std::string& clock, double bytesPerSecond, double discardsPerSecond) {
    char discards[400]; // room for the largest double in "%.1f"
    std::snprintf(discards, sizeof discards, "%.1f", discardsPerSecond);
    return clock + "  TRIM " + byteRateText(bytesPerSecond) + "  discards " + discards + "/s";
}

std::string sampleTooltip(const std::string& clock, double bytesPerSecond, double discardsPerSecond,
                          const std::string& device, double deviceBytesPerSecond, double deviceBusyPercent) {
    char busy[900]; // room for two of the largest doubles
    std::snprintf(busy, sizeof busy, "  busy %.1f%% = %.2f discards in flight", deviceBusyPercent,
                  deviceBusyPercent / 100.0);
    return sampleTooltip(clock, bytesPerSecond, discardsPerSecond) + "\n" + device + " " +
           byteRateText(deviceBytesPerSecond) + busy;
}
