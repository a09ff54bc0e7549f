// Ctrl-C and Ctrl-Break: the first asks the running command to stop after
// the message at hand, so that it can say what it did and stop the plug-in
// cleanly; a second one ends the program at once.
#ifndef VELTRAP_HOST_INTERRUPT_H
#define VELTRAP_HOST_INTERRUPT_H

#include "platform/console.h"

namespace host {

using veltrap::kInterruptedStatus;
using veltrap::catch_interrupts;
using veltrap::interrupted;

}  // namespace host

#endif
