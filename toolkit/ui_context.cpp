/*
 * Holds the process-wide context pointer, null until start-up code sets it.
 */
#include "toolkit/ui_context.h"

UiContext* currentUiContext = nullptr;
