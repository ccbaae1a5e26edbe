// Drives a table object of QuorTable through its callMethod with any selector, argument count
// and argument kinds (integers, floats, texts of any bytes and length, symbols, lists, void,
// and values that earlier calls answered), on a small database held open read-only or
// read-write as a database object holds one, under the simulated host's services and failure
// switches. Every call must return; afterwards the object and the database end with no host
// handle, service reference or global block left behind, and the file opens again: read-only
// with every record it had, read-write with both indexes of each table agreeing record for
// record.
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "fuzz_support.h"
#include "held_database.h"
#include "host_impl.h"
#include "table_database.h"
#include "table_script.h"

namespace {

using namespace host;
using quortable::TableScript;

// Reads the input from its front; a read past the end gives zeros.
class InputReader {
public:
    InputReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool done() const { return at_ >= size_; }
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    template <typename T>
    T number() {
        T value{};
        uint8_t bytes[sizeof(T)] = {};
        for (auto& b : bytes) b = byte();
        std::memcpy(&value, bytes, sizeof value);
        return value;
    }
    std::string text(size_t length) {
        std::string out;
        while (out.size() < length && !done()) out.push_back(static_cast<char>(byte()));
        return out;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

const char* const kFailureSwitches[] = {"newHandle", "lockHandle", "movie", "allocateMemory"};
const char* const kTableNames[] = {"People", "pets", "Nobody", ""};

// A fresh copy of the database, made once and copied for every input.
const std::string& templateFile() {
    static const std::string path = [] {
        std::string p = "/tmp/quor_table_fuzz_" + std::to_string(getpid()) + ".db";
        if (!fuzz::writeTableDatabase(p.c_str())) std::abort();
        return p;
    }();
    return path;
}

bool copyFile(const std::string& from, const std::string& to) {
    FILE* in = std::fopen(from.c_str(), "rb");
    if (in == nullptr) return false;
    FILE* out = std::fopen(to.c_str(), "wb");
    if (out == nullptr) {
        std::fclose(in);
        return false;
    }
    char buffer[8192];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) std::fwrite(buffer, 1, n, out);
    std::fclose(in);
    return std::fclose(out) == 0;
}

// The values of one run: every argument made and every result answered, released at its end.
class ValuePool {
public:
    explicit ValuePool(hostsim::Host& host) : host_(host) {}
    ~ValuePool() {
        for (HostValue& v : values_) host_.impl().releaseValue(v);
    }
    HostValue keep(HostValue v) {
        values_.push_back(v);
        return v;
    }
    HostValue pick(uint8_t i) const {
        return values_.empty() ? HostValue{0, 0} : values_[i % values_.size()];
    }

private:
    hostsim::Host& host_;
    std::vector<HostValue> values_;
};

HostValue makeArgument(hostsim::Host& host, ValuePool& pool, InputReader& in) {
    hostsim::HostImpl& impl = host.impl();
    switch (in.byte() % 8) {
        case 0: return pool.keep(host.makeInteger(in.number<int32_t>()));
        case 1: return pool.keep(host.makeInteger(static_cast<int8_t>(in.byte())));
        case 2: return pool.keep(impl.makeFloat(in.number<double>()));
        case 3: return pool.keep(host.makeText(in.text(in.byte())));
        case 4: return pool.keep(HostValue{hostsim::kValueSymbol, impl.symbol(in.text(in.byte() % 12 + 1))});
        case 5: {
            std::vector<HostValue> elements;
            for (int n = in.byte() % 4; n > 0; --n) elements.push_back(host.makeInteger(in.byte()));
            return pool.keep(impl.makeList(std::move(elements)));
        }
        case 6: return pool.pick(in.byte());
        default: return HostValue{0, 0};
    }
}

// The class instance as the host makes one: header filled, the rest not cleared.
TableScript* makeInstance(hostsim::Host& host) {
    hostsim::HostImpl& impl = host.impl();
    auto* memory = static_cast<uint8_t*>(impl.allocate(sizeof(TableScript)));
    std::memset(memory, 0xA5, sizeof(TableScript));
    auto* header = reinterpret_cast<ClassHeader*>(memory);
    static constexpr UnknownOperations kNoInterface{
        [](void*, const Identifier*, void**) -> HostStatus { return kHostNoInterface; },
        [](void*) -> uint32_t { return 1; }, [](void*) -> uint32_t { return 1; }};
    header->operations = &kNoInterface;
    header->callback = reinterpret_cast<HostCallback*>(&impl.callback);
    header->allocator = reinterpret_cast<HostAllocator*>(&impl.allocator);
    quortable::createTableScript(header);
    return reinterpret_cast<TableScript*>(memory);
}

void call(TableScript* script, int32_t selector, std::vector<HostValue>& arguments,
          hostsim::Host& host, ValuePool& pool) {
    CallInfo info{};
    info.selector = selector;
    info.argumentCount = static_cast<int32_t>(arguments.size());
    info.arguments = arguments.data();
    binding::runCallFrame(&script->base, &info, binding::databaseXtra());
    if (info.result.type != 0) pool.keep(info.result);
}

void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::initFuzzing();
    templateFile();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InputReader in(data, size);
    const std::string path = templateFile() + ".run";
    check(copyFile(templateFile(), path), "the database copies");
    const bool readOnly = (in.byte() & 1) != 0;
    const char* tableName = kTableNames[in.byte() % 4];
    {
        fuzz::BlockBalance balance;
        hostsim::Host host([](std::string_view) {});
        {
            quortable_test::HeldDatabase db(host.handleServices(), path.c_str(),
                                     readOnly ? quordb::kOpenModeReadOnly
                                              : quordb::kOpenModeReadWrite);
            check(db.opened(), "the database opens");
            const int64_t handlesBefore = host.liveHandles();
            {
                ValuePool pool(host);
                TableScript* script = makeInstance(host);
                std::vector<HostValue> arguments = {
                    HostValue{0, 0}, pool.keep(host.makeInteger(static_cast<int32_t>(db.ref()))),
                    pool.keep(host.makeText(tableName))};
                call(script, 0, arguments, host, pool);
                while (!in.done()) {
                    const uint8_t op = in.byte();
                    if (op == 0xFF) {
                        host.setFailure(kFailureSwitches[in.byte() % 4], in.byte() % 4);
                        continue;
                    }
                    arguments.assign(1, HostValue{0, 0});
                    for (int n = in.byte() % 7; n > 0; --n)
                        arguments.push_back(makeArgument(host, pool, in));
                    call(script, op % 32, arguments, host, pool);
                }
                for (const char* name : kFailureSwitches) host.setFailure(name, 0);
                quortable::destroyTableScript(&script->base.header);
                host.impl().deallocate(script);
                check(host.heldServiceReferences() == 0, "no service reference is left held");
            }
            check(host.liveHandles() == handlesBefore, "no host handle is left behind");
        }
        check(host.liveHandles() == 0, "the database's handle is gone");
    }
    check(fuzz::tableDatabaseIntact(path.c_str(), readOnly), "the database keeps its records");
    std::remove(path.c_str());
    return 0;
}
