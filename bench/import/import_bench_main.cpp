// The import of one delimited file beside SQLite: N lines of the four fields (id, name, value,
// note; tabs between, CR at the ends) written from the benchmark's workload, imported into the
// table of the cursor benchmarks by the table cursor's text import, and by SQLite reading the
// same file through a buffer of the same size with the same splitting and conversions,
// inserting with one prepared statement in one transaction, at a 50-page and at the default
// cache. Two files per size: the workload's names with the cursor on the id index, and one
// name on every line with the cursor on the name index, whose entries then form one run of
// equal keys. Prints lines per second of processor time and the ratios; fails when the
// engines' record counts or id sums differ. --sizes=10000,100000 (default 100,000),
// --dir=scratch.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "../cursor/bench_options.h"
#include "../cursor/bench_table.h"
#include "../workload.h"

namespace {

using namespace tundril;
using namespace quordb;

constexpr uint64_t kSeed = 20261226;
constexpr char kFieldMark = '\t';
constexpr char kRecordMark = '\r';

struct Result {
    double seconds = 0;
    uint64_t records = 0;
    int64_t idSum = 0;
    std::string error;
};

// How a file's lines are made and which index the table cursor imports them along.
struct ImportShape {
    const char* title;
    const char* name;       // the name of every line; none: the workload's names
    const char* indexName;  // the cursor's index; none: the table's first
};

constexpr ImportShape kShapes[] = {
    {"the workload's names, cursor on the id index", nullptr, nullptr},
    {"one name on every line, cursor on the name index", "Samename", "byname"},
};

bool writeImportFile(const std::string& path, const bench::Workload& work,
                     const ImportShape& shape) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    std::fprintf(out, "id\tname\tvalue\tnote\r");
    bench::Record r;
    for (uint32_t i = 0; i < work.size(); ++i) {
        work.record(i, 0, &r);
        std::fprintf(out, "%d\t%s\t%.17g\t%s\r", r.id, shape.name ? shape.name : r.name, r.value,
                     r.note);
    }
    return std::fclose(out) == 0;
}

double processorSeconds(std::clock_t start) {
    return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

Result importWithCursor(const std::string& dbPath, const std::string& textPath,
                        const ImportShape& shape) {
    Result result;
    DatabaseDescriptor db{};
    TableCursor cursor;
    result.error = cursor_bench::createCursorTable(dbPath, &db, &cursor);
    if (result.error.empty() && shape.indexName &&
        TBSetIndex(&cursor, &db, shape.indexName) != kOk) {
        result.error = "no index " + std::string(shape.indexName);
    }
    if (result.error.empty()) {
        const std::clock_t start = std::clock();
        const StatusCode answer =
            TBImportFile(&cursor, &db, textPath.c_str(), kFieldMark, kRecordMark);
        result.seconds = processorSeconds(start);
        if (answer != kOk) result.error = "import answered " + std::to_string(answer);
        ContextLock lock(db.context);
        result.records = static_cast<uint64_t>(TBSelectCount(&cursor, &db, lock.context()));
        void* tables = lockGlobalHandle(db.tables);
        TBSelect(&cursor, &db, tables);
        unlockGlobalHandle(db.tables);
        for (StatusCode s = kOk; s == kOk && result.records > 0;
             s = TBMove(&cursor, &db, kStepNext)) {
            ValueSlot id;
            TBGetField(&cursor, &db, "id", &id);
            int32_t v;
            std::memcpy(&v, id.bytes, sizeof v);
            result.idSum += v;
        }
        TBCloseTable(&cursor);
    }
    closeDatabase(&db);
    releaseDescriptor(&db);
    std::remove(dbPath.c_str());
    return result;
}

// The reader the import has: a 10,240-byte buffer, line feeds dropped, one value at a time.
class ValueReader {
public:
    explicit ValueReader(std::FILE* in) : in_(in) {}
    // False at the end of the file with nothing read.
    bool next(std::string* value, bool* endOfLine) {
        value->clear();
        for (;;) {
            if (at_ == end_) {
                end_ = std::fread(buffer_, 1, sizeof buffer_, in_);
                at_ = 0;
                if (end_ == 0) {
                    *endOfLine = true;
                    return !value->empty();
                }
            }
            const char c = buffer_[at_++];
            if (c == '\n') continue;
            if (c == kFieldMark || c == kRecordMark) {
                *endOfLine = c == kRecordMark;
                return true;
            }
            if (value->size() < 4095) value->push_back(c);
        }
    }

private:
    std::FILE* in_;
    char buffer_[10240];
    size_t at_ = 0;
    size_t end_ = 0;
};

Result importWithSqlite(const std::string& dbPath, const std::string& textPath, int cachePages) {
    Result result;
    std::remove(dbPath.c_str());
    sqlite3* db = nullptr;
    if (sqlite3_open(dbPath.c_str(), &db) != SQLITE_OK) {
        result.error = "open failed";
        return result;
    }
    result.error = cursor_bench::createSqliteTable(db, cachePages);
    std::FILE* in = std::fopen(textPath.c_str(), "rb");
    if (result.error.empty() && in != nullptr) {
        const std::clock_t start = std::clock();
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO t(id, name, value, note) VALUES (?, ?, ?, ?)", -1,
                           &insert, nullptr);
        result.error = cursor_bench::sqliteExec(db, "BEGIN");
        ValueReader reader(in);
        std::string value;
        bool endOfLine = false;
        int column = 0;
        bool header = true;
        while (result.error.empty() && reader.next(&value, &endOfLine)) {
            if (!header) {
                switch (column) {
                    case 0:
                        sqlite3_bind_int(insert, 1, std::atoi(value.c_str()));
                        break;
                    case 1:
                        sqlite3_bind_text(insert, 2, value.c_str(), -1, SQLITE_TRANSIENT);
                        break;
                    case 2:
                        sqlite3_bind_double(insert, 3, std::strtod(value.c_str(), nullptr));
                        break;
                    case 3:
                        sqlite3_bind_text(insert, 4, value.c_str(), -1, SQLITE_TRANSIENT);
                        break;
                    default:
                        break;
                }
            }
            ++column;
            if (endOfLine) {
                if (!header) {
                    if (sqlite3_step(insert) != SQLITE_DONE) result.error = sqlite3_errmsg(db);
                    sqlite3_reset(insert);
                    sqlite3_clear_bindings(insert);
                }
                header = false;
                column = 0;
            }
        }
        sqlite3_finalize(insert);
        if (result.error.empty()) result.error = cursor_bench::sqliteExec(db, "COMMIT");
        result.seconds = processorSeconds(start);
        sqlite3_stmt* count = nullptr;
        sqlite3_prepare_v2(db, "SELECT count(*), sum(id) FROM t", -1, &count, nullptr);
        if (sqlite3_step(count) == SQLITE_ROW) {
            result.records = static_cast<uint64_t>(sqlite3_column_int64(count, 0));
            result.idSum = sqlite3_column_int64(count, 1);
        }
        sqlite3_finalize(count);
    } else if (in == nullptr) {
        result.error = "no import file";
    }
    if (in != nullptr) std::fclose(in);
    sqlite3_close(db);
    std::remove(dbPath.c_str());
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    cursor_bench::BenchOptions options;
    if (!cursor_bench::parseBenchOptions(argc, argv, &options)) return 2;
    const std::string scratch = cursor_bench::makeScratchDirectory(options, "import");
    const std::string text = scratch + "/import.txt";
    bool same = true;
    for (uint32_t n : options.sizes) {
        const bench::Workload work(n, kSeed);
        for (const ImportShape& shape : kShapes) {
            if (!writeImportFile(text, work, shape)) return 1;
            const Result runs[] = {importWithCursor(scratch + "/cursor.db", text, shape),
                                   importWithSqlite(scratch + "/sqlite50.db", text, 50),
                                   importWithSqlite(scratch + "/sqlite.db", text, 0)};
            const char* names[] = {"cursor", "sqlite-50", "sqlite-default"};
            std::printf(
                "\nN = %u lines, %s: lines per processor second; x: time of cursor / time of "
                "the other\n",
                n, shape.title);
            for (int e = 0; e < 3; ++e) {
                const Result& r = runs[e];
                std::printf("%-16s %12.0f", names[e], r.seconds > 0 ? r.records / r.seconds : 0.0);
                if (e > 0)
                    std::printf("   x %.2f", r.seconds > 0 ? runs[0].seconds / r.seconds : 0.0);
                std::printf("\n");
                if (!r.error.empty()) {
                    std::printf("%s failed: %s\n", names[e], r.error.c_str());
                    same = false;
                }
                if (r.records != n || r.idSum != runs[0].idSum) {
                    std::printf("%s differs: %" PRIu64 " records, id sum %" PRId64 "\n", names[e],
                                r.records, r.idSum);
                    same = false;
                }
            }
        }
    }
    std::filesystem::remove_all(scratch);
    std::printf("\n%s\n", same ? "all engines imported the same records" : "ENGINES DISAGREE");
    return same ? 0 : 1;
}
