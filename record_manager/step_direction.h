// The four moves along an index, as the B-tree, the key operations and record positioning
// take them.
#pragma once

#include <cstdint>

namespace tundril {

using StepDirection = int16_t;
constexpr StepDirection kStepNext = 1;
constexpr StepDirection kStepPrevious = 2;
constexpr StepDirection kStepFirst = 3;
constexpr StepDirection kStepLast = 4;

}  // namespace tundril
