#include "linked_resources.h"

namespace quor_resources {

// The loader maps the module with its resources.
void loadLinkedResources(const char*) {}

}  // namespace quor_resources
