// A scope guard over an array in a global handle block: locks it on construction (none for a
// null handle or a failed lock) and unlocks it on every exit path.
#pragma once

#include "platform.h"

namespace tundril {

template <typename T>
class LockedArray {
public:
    explicit LockedArray(GlobalHandle handle)
        : handle_(handle),
          items_(handle ? static_cast<T*>(lockGlobalHandle(handle)) : nullptr) {}
    ~LockedArray() {
        if (items_) unlockGlobalHandle(handle_);
    }
    LockedArray(const LockedArray&) = delete;
    LockedArray& operator=(const LockedArray&) = delete;

    explicit operator bool() const { return items_ != nullptr; }
    T* get() const { return items_; }
    T& operator[](int i) const { return items_[i]; }

private:
    GlobalHandle handle_;
    T* items_;
};

}  // namespace tundril
