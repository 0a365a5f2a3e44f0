#ifndef SERVERSELECTORFORM_H
#define SERVERSELECTORFORM_H

// The selection dialog's form class as the core library's form compiler made
// it. Included through this header because a test target's own AUTOUIC would
// look for the .ui file beside the test sources.
#include "ui_serverselector.h"

#endif
