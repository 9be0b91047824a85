// Creating the directories on the way to a file the program writes (the CSV
// log, the screenshot). Called by the event log and the PNG writer; never
// touches X.
#pragma once

#include <string>

// Creates the directories on the way to the file ("logs/2024/run.csv" makes
// logs, then logs/2024). Failures are ignored; they surface when the file is
// opened.
void ensureParentDirectories(const std::string& path);
