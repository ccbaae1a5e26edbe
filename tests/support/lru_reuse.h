// For tests written against a cache whose misses reuse the least recently used slot: the
// scope switches the cache's preference for the upper levels of the trees off, and back on.
#pragma once

#include "node_cache.h"

namespace quor_test {

class LeastRecentlyUsedReuse {
public:
    LeastRecentlyUsedReuse() { tundril::setKeepUpperLevels(false); }
    ~LeastRecentlyUsedReuse() { tundril::setKeepUpperLevels(true); }
    LeastRecentlyUsedReuse(const LeastRecentlyUsedReuse&) = delete;
    LeastRecentlyUsedReuse& operator=(const LeastRecentlyUsedReuse&) = delete;
};

}  // namespace quor_test
