// A database held as a database object holds one (see held_database.h).
#include "held_database.h"

#include "cursor_table.h"
#include "test_database.h"

namespace quortable_test {

using namespace tundril;

bool writePeopleDatabase(const char* path) {
    quor_test::CatalogueSpec spec;
    spec.password = "";
    spec.fields = {
        {"People", "Name", kTypeTextNoCase, 21, 0}, {"People", "Age", kTypeLong, 4, 1},
        {"People", "Score", kTypeDouble, 8, 2},     {"People", "Born", kTypeDate, 4, 3},
        {"People", "Photo", kTypeMedia, 16, 4},     {"People", "Flag", kTypeByte, 1, 5},
        {"Pets", "Kind", kTypeTextNoCase, 11, 0},   {"Pets", "Legs", kTypeLong, 4, 1},
    };
    spec.segments = {
        {9, 0, "People", "byName", 'U', "Name", 0, 0},
        {10, 1, "People", "byAge", 'D', "Age", 0, 0},
        {11, 0, "Pets", "byKind", 'U', "Kind", 0, 0},
    };
    return quor_test::writeDatabase(path, spec) == kOk && quor_test::keepRecordCounts(path) == kOk;
}

HeldDatabase::HeldDatabase(hostsim::Host& host, const char* path, quordb::DatabaseOpenMode mode)
    : handles_(host.handleServices()) {
    ref_ = handles_->operations->newHandle(handles_, sizeof(binding::DatabaseBlock));
    block_ = static_cast<binding::DatabaseBlock*>(handles_->operations->lockHandle(handles_, ref_));
    if (block_ == nullptr) return;
    status_ = quordb::initDescriptor(&block_->descriptor);
    if (status_ == 0) status_ = quordb::openDatabase(&block_->descriptor, path, mode, "");
    if (status_ == 0) binding::markDescriptorLive(block_);
}

void HeldDatabase::forget() {
    if (block_ == nullptr) return;
    binding::retireDescriptor(block_);
    quordb::closeDatabase(&block_->descriptor);
    quordb::releaseDescriptor(&block_->descriptor);
    handles_->operations->unlockHandle(handles_, ref_);
    handles_->operations->disposeHandle(handles_, ref_);
    block_ = nullptr;
}

HeldDatabase::~HeldDatabase() { forget(); }

std::string withRef(const std::string& script, host::HostHandle ref) {
    std::string out = script;
    const std::string number = std::to_string(ref);
    for (size_t at = out.find("@REF"); at != std::string::npos; at = out.find("@REF", at))
        out.replace(at, 4, number);
    return out;
}

}  // namespace quortable_test
