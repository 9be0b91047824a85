/*
 * Brings raw labels into their shown form, escaping only those that are not plain, and words the
 * error for a body that failed to parse as JSON.
 */
#include "stats/fleet_labels.h"

#include "frame/safe_text.h"

// Labels come from whatever the server scrapes. Most are plain printable
// ASCII and are taken as they are, without the escaping pass.
bool plainFleetLabel(std::string_view text) {
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        // Bytes from 0x80 up fail too, so valid UTF-8 beyond ASCII also goes through safeText; an
        // empty label passes.
        if (u < 0x20 || u >= 0x7f) return false;
    }
    return true;
}

void appendFleetLabel(std::string& to, std::string_view label) {
    if (plainFleetLabel(label))
        to.append(label);
    else
        to += safeText(label);
}

// Must build the same name as parseMatrix does in place: keepFleetRows matches the two as strings
// and drops devices whose names differ.
std::string fleetDeviceName(std::string_view instance, std::string_view device) {
    std::string name;
    appendFleetLabel(name, instance);
    name += '/';
    appendFleetLabel(name, device);
    return name;
}

std::string notJsonError(std::string_view body, const char* reason) {
    const std::string_view head = body.substr(0, 4096);
    // rfind at position 0 tests the prefix only; the newline form finds a TYPE line further down
    // the first 4096 bytes.
    const bool exposition = head.rfind("# HELP ", 0) == 0 || head.rfind("# TYPE ", 0) == 0 ||
                            head.find("\n# TYPE ") != std::string_view::npos;
    if (exposition || head.find("Exporter</title>") != std::string_view::npos)
        return "this is an exporter, not a Prometheus server: give the server's URL, usually port 9090";
    return std::string("not JSON (") + reason + ")";
}
