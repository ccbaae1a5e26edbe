// The parts of the platform layer that are the same on every backend.
#include "platform.h"

namespace tundril {

StatusCode passError(StatusCode code) { return code; }

int checkMemory() { return 0; }

}  // namespace tundril
