// QuorTable's module resources and date settings (see table_module.h).
#include "table_module.h"

#include "class_table.h"
#include "linked_resources.h"

namespace quortable {

namespace {

// The settings are read once per module: the names stay as first loaded in any case, and a
// host changes [intl] only between runs.
bool gDatesLoaded;  // a plain word: the deliverable runs no static initialiser

tundril::ModuleHandle tableModule() {
    tundril::ModuleHandle module = tundril::getModuleHandle(kModuleFileName);
    // Renamed on disk, the module is still the one that DllMain recorded.
    if (module == nullptr) module = host::moduleInstance();
    return module;
}

}  // namespace

void prepareTableModule() { quor_resources::loadLinkedResources(kModuleFileName); }

void tableErrorText(int16_t code, char* text, int capacity) {
    quordb::getErrorText(code, text, capacity, tableModule());
}

const quordb::DateLocale& tableDateLocale() {
    quordb::DateLocale& locale = quordb::moduleDateLocale();
    if (!gDatesLoaded) {
        locale.nameModule = tableModule();
        quordb::loadIntlSettings(&locale);
        gDatesLoaded = true;
    }
    return locale;
}

}  // namespace quortable
