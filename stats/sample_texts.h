// The texts the activity graph shows of its samples: the time-axis label of a
// sample (its age against the newest one), a sample's clock time, and the
// tooltip of one sample. Built by buildActivityView and by the window's
// tooltip; pure, never touches X or widgets.
#pragma once

#include <string>

// A sample's age in whole seconds (rounded to the nearest) as the time axis
// writes it: "now" for 0 (and for a sample newer than the newest, which a
// clock step can give), "-2m" for whole minutes, "-90s" otherwise. One rule
// for every scale of the axis: its ticks fall on round ages, so the labels
// read "-2m", "-105s", "-90s", ... "-15s", "now".
std::string ageLabel(double seconds);

// The local clock time "HH:MM:SS" of wallSeconds (seconds since the epoch);
// "--:--:--" when it cannot be written (not a number, beyond time_t).
std::string clockLabel(double wallSeconds);

// A discard rate as the tooltip and the legend write it: the human size of
// the whole bytes followed by "/s" ("6.3M/s", "0B/s").
std::string byteRateText(double bytesPerSecond);

// The tooltip of one sample: its clock time, then "  TRIM " and its byte
// rate, "  discards " and its discard rate with one decimal and "/s":
//   12:03:05  TRIM 6.3M/s  discards 115.4/s
// With a device graphed as well, a second line follows with its name, rate
// and BUSY% figure, said as what it is: the kernel adds up the time of every
// discard in flight, so the figure is the average number of discards in
// flight times 100 ("sda 2.0M/s  busy 140.9% = 1.41 discards in flight").
// The lines are separated by "\n".
std::string sampleTooltip(const std::string& clock, double bytesPerSecond, double discardsPerSecond);
std::string sampleTooltip(const std::string& clock, double bytesPerSecond, double discardsPerSecond,
                          const std::string& device, double deviceBytesPerSecond, double deviceBusyPercent);
