/*
 * Retries openTestDisplay up to twenty times, pausing 25 ms after each failure, so giving up costs
 * about half a second besides the attempts themselves.
 */
#include "support/patient_display.h"

#include <cstdlib>

#include <time.h>

#include "support/test_support.h"

namespace testsupport {

Display* openTestDisplayPatiently() {
    const char* name = std::getenv("DISPLAY");
    // Without a display name no retry can succeed, so the half second is not spent.
    if (!name || !*name) return nullptr;
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (Display* display = openTestDisplay()) return display;
        timespec pause{0, 25 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    return nullptr;
}

} // namespace testsupport
