// A header that includes from a lower layer, as it may; the layer check
// must not name it.
#pragma once

#include "common/reaches_up.h"
