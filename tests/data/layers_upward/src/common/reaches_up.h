// A header of the lowest layer that includes one built on it; the layer
// check must name this line.
#pragma once

#include "feed/builds_on_common.h"
