// The labels of a fleet's answers as the program shows them (a row's name
// from instance and device) and the wording of an answer that is not JSON.
// Shared by the sampling step (stats/fleet.cpp) and the JSON parser module
// (stats/fleet_json/), which compiles this unit into itself. Pure: no
// network, no JSON, no X.
#pragma once

#include <string>
#include <string_view>

// Whether a label is printable ASCII throughout, and so shown as it is.
bool plainFleetLabel(std::string_view text);

// Appends a label in its shown form: a control character or a malformed byte
// becomes a visible escape (safeText).
void appendFleetLabel(std::string& to, std::string_view label);

// A row's name from the raw labels: instance, "/", device, each shown with
// visible escapes for control characters and malformed bytes.
std::string fleetDeviceName(std::string_view instance, std::string_view device);

// The error for an answer that is not JSON (error as the JSON parser words
// it): "not JSON (...)", or, when body is an exporter's page (node_exporter's
// metrics or its landing page) rather than the query API's answer,
// "this is an exporter, not a Prometheus server: give the server's URL, usually port 9090".
std::string notJsonError(std::string_view body, const char* reason);
