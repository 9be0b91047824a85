// The units of the monitor's activity graph: its byte rates are written by
// the program's human-size formatter ("61.0M") with tick steps in whole
// units of 1024, so that the value axis stays narrow and its labels round.
// The window's build step hands these to the graph as plain function
// pointers; the graph itself knows nothing of bytes. Pure; never touches X.
#pragma once

#include <string>

// formatHumanSize of v truncated toward zero, with "-" before a negative
// value of at least one byte; values that are not numbers are written as the
// graph writes them.
std::string humanSizeValue(double v);

// A tick step for a byte range: 1, 2 or 5 times a power of ten of the
// largest unit of 1024 (B, K, M, G, T, P) below a sixth of the range, with
// 1000 units raised to one of the next unit; never below one byte. 0 for a
// range that is zero, negative or not finite.
double humanSizeStep(double range);
