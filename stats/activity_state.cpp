// The monitor's one ActivityState (stats/activity.h), apart from the
// statistics' code so that the fleet's module, which compiles that code in,
// holds no second one.
#include "stats/activity.h"

ActivityState activityState;
