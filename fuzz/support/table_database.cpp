// The table object fuzz target's database (see table_database.h).
#include "table_database.h"

#include <cstdio>
#include <cstring>

#include "creation_path.h"
#include "database.h"

namespace fuzz {

namespace {

using namespace quordb;
using tundril::ValueSlot;

struct Person {
    const char* name;
    int32_t age;
};
// Alice and bob share an age, so byAge holds a duplicate key, while the names differ as the unique
// byName requires.
constexpr Person kPeople[] = {{"Carol", 41}, {"Alice", 30}, {"bob", 30}};
constexpr const char* kPets[] = {"cat", "dog"};

// A descriptor for one use, released with its holder.
class Database {
public:
    // A failed initialisation is remembered in ok_ and shows up as a null get(), which callers
    // test before they use the descriptor.
    Database() : ok_(initDescriptor(&db_) == 0) {}
    ~Database() {
        closeDatabase(&db_);
        releaseDescriptor(&db_);
    }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    DatabaseDescriptor* get() { return ok_ ? &db_ : nullptr; }

private:
    DatabaseDescriptor db_{};
    bool ok_;
};

// A cursor on one table, closed with its holder.
class Table {
public:
    // The table list is locked only while TBOpenTable uses its address. If the lock or the open
    // fails, open_ stays false and the destructor closes nothing. The descriptor is held by
    // pointer, so the Database must outlive this object; declaring it first in a scope ensures
    // that.
    Table(DatabaseDescriptor* db, const char* name) : db_(db) {
        void* tables = tundril::lockGlobalHandle(db->tables);
        open_ = tables != nullptr && TBOpenTable(&cursor_, db, name, tables) == 0;
        if (tables != nullptr) tundril::unlockGlobalHandle(db->tables);
    }
    ~Table() {
        if (open_) TBCloseTable(&cursor_);
    }
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;
    bool open() const { return open_; }
    TableCursor* cursor() { return &cursor_; }
    StatusCode select() {
        void* tables = tundril::lockGlobalHandle(db_->tables);
        // The code is kept in a variable so that the list is unlocked before the return, whether
        // or not the selection succeeded.
        const StatusCode code = TBSelect(&cursor_, db_, tables);
        tundril::unlockGlobalHandle(db_->tables);
        return code;
    }
    // Gives -1 when the context cannot be locked; readAll then skips its loop and returns that -1
    // as its own failure.
    int32_t count() {
        tundril::EngineContext* context = tundril::lockEngineContext(db_->context);
        const int32_t n = context != nullptr ? TBSelectCount(&cursor_, db_, context) : -1;
        if (context != nullptr) tundril::unlockEngineContext(db_->context);
        return n;
    }

private:
    DatabaseDescriptor* db_;
    TableCursor cursor_{};
    bool open_ = false;
};

ValueSlot longSlot(int32_t value) {
    ValueSlot slot;
    std::memcpy(slot.bytes, &value, sizeof value);
    return slot;
}

// The chain stops at the first failing step, so TBUpdateRecord runs only after both fields were
// set. The text travels as an address and must stay valid during the call.
bool addRecord(DatabaseDescriptor* db, Table& table, const char* textField, const char* text,
               const char* longField, int32_t number) {
    TableCursor* c = table.cursor();
    return TBAddRecord(c, db) == 0 &&
           TBSetField(c, db, textField, tundril::addressSlot(text), 0) == 0 &&
           TBSetField(c, db, longField, longSlot(number), 0) == 0 && TBUpdateRecord(c, db) == 0;
}

// Order matters here: a table comes before its fields, an index before its segments, and
// buildSchema after all definitions. The first failure skips the rest.
bool defineSchema(DatabaseDescriptor* db, const char* path) {
    using namespace quorbase;
    return createDatabase(db, path, "") == 0 && defineTable(db, "People") == 0 &&
           defineField(db, "People", "Name", tundril::kTypeTextNoCase, 20) == 0 &&
           defineField(db, "People", "Age", tundril::kTypeLong, 0) == 0 &&
           defineField(db, "People", "Score", tundril::kTypeDouble, 0) == 0 &&
           defineField(db, "People", "Born", tundril::kTypeDate, 0) == 0 &&
           defineField(db, "People", "Photo", tundril::kTypeMedia, 16) == 0 &&
           defineIndex(db, "People", "byName", 'U') == 0 &&
           defineIndexSegment(db, "byName", "Name", tundril::kAscending) == 0 &&
           defineIndex(db, "People", "byAge", 'D') == 0 &&
           defineIndexSegment(db, "byAge", "Age", tundril::kAscending) == 0 &&
           defineTable(db, "Pets") == 0 &&
           defineField(db, "Pets", "Kind", tundril::kTypeTextNoCase, 10) == 0 &&
           defineField(db, "Pets", "Legs", tundril::kTypeLong, 0) == 0 &&
           defineIndex(db, "Pets", "byKind", 'U') == 0 &&
           defineIndexSegment(db, "byKind", "Kind", tundril::kAscending) == 0 &&
           buildSchema(db) == 0;
}

// Every record of the cursor's order read; the number read, or -1 when a read fails.
int32_t readAll(DatabaseDescriptor* db, Table& table, const char* field) {
    // Positions run from 1 to the count, so an empty table reads nothing and returns 0. The
    // 32-byte buffer is enough for the fields read here, Name with 20 and Kind with 10; reading a
    // wider field needs a larger one.
    TableCursor* c = table.cursor();
    const int32_t count = table.count();
    char text[32];
    for (int32_t i = 1; i <= count; ++i) {
        if (TBGoTo(c, db, i) != 0) return -1;
        // The slot is set up again on each pass, since TBGetField receives it by address for its
        // result.
        ValueSlot value = tundril::addressSlot(text);
        if (TBGetField(c, db, field, &value) != 0) return -1;
    }
    return count;
}

}  // namespace

bool writeTableDatabase(const char* path) {
    // The result is ignored because a missing file is no error here.
    std::remove(path);
    {
        // The inner scope closes the creating descriptor before the same path is opened again
        // below.
        Database created;
        if (created.get() == nullptr || !defineSchema(created.get(), path)) return false;
    }
    Database db;
    if (db.get() == nullptr || openDatabase(db.get(), path, kOpenModeReadWrite, "") != 0)
        return false;
    Table people(db.get(), "People");
    Table pets(db.get(), "Pets");
    if (!people.open() || !pets.open()) return false;
    for (const Person& p : kPeople) {
        if (!addRecord(db.get(), people, "Name", p.name, "Age", p.age)) return false;
    }
    for (const char* kind : kPets) {
        if (!addRecord(db.get(), pets, "Kind", kind, "Legs", 4)) return false;
    }
    return true;
}

bool tableDatabaseIntact(const char* path, bool unchanged) {
    Database db;
    if (db.get() == nullptr || openDatabase(db.get(), path, kOpenModeReadOnly, "") != 0)
        return false;
    Table people(db.get(), "People");
    Table pets(db.get(), "Pets");
    if (!people.open() || !pets.open()) return false;
    // This pass uses the order the newly opened cursor has, before TBSetIndex changes it.
    const int32_t byAge = readAll(db.get(), people, "Name");
    if (TBSetIndex(people.cursor(), db.get(), "byName") != 0) return false;
    const StatusCode selected = people.select();
    // An empty table's selection ends on its last positioning step.
    if (selected != 0 && selected != tundril::kNotFound) return false;
    const int32_t byName = readAll(db.get(), people, "Name");
    const int32_t petCount = readAll(db.get(), pets, "Kind");
    // Two failed passes would agree at -1, so byAge is also tested for being negative.
    if (byAge < 0 || byAge != byName || petCount < 0) return false;
    // Without unchanged, other counts pass too, even a People table with no records, where both
    // passes give 0.
    return !unchanged || (byName == 3 && petCount == 2);
}

}  // namespace fuzz
