// The service modules of the host, each installed into every new Host. A module adds its
// services, host classes, built-ins, options and failure switches through the extension
// point of host.h; add one line here per module.
#include "host.h"

namespace hostsim {

void installSoundServices(Host& host);

void installServiceModules(Host& host) {
    installSoundServices(host);
}

}  // namespace hostsim
