// Did the trims reach the drive? What fstrim reported trimming this boot
// (from the journal) set against what the bottoms of the storage stacks
// received since boot (their counters). A file system's device whose stack
// bottoms received nothing at all is blocked whatever its limits say; a
// bottom that received less than a tenth of what was reported for it is named
// in the reason. Called by checkDevices (stats/trim_check.h) on its rows; pure.
// Never touches X.
#pragma once

#include "stats/trim_check.h"

#include <vector>

// Changes the verdicts and reasons of rows (checkDevices' rows of facts) by
// the fstrim reports in facts.journal. Nothing changes when the journal was
// not read, reports no trimmed bytes, or the kernel prints no discard counters.
void applyTrimEvidence(const CheckFacts& facts, std::vector<CheckedDevice>& rows);
