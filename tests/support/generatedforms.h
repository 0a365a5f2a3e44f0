#ifndef GENERATEDFORMS_H
#define GENERATEDFORMS_H

// The form classes as the core library's form compiler made them. Included
// through this header because a test target's own AUTOUIC would look for the
// .ui files beside the test sources.
#include "ui_loginbox.h"
#include "ui_preferences.h"
#include "ui_timeentry.h"

#endif
