// The registration cache and its dictionaries. Every dictionary belongs to the host, which
// keeps it to the end of the run: the Xtras do not release the entries they are given.
#include <cstring>

#include "host_impl.h"

namespace hostsim {

namespace {

// The opaque pointer an Xtra holds is the host's own Dictionary under another type, so the cast
// holds only for pointers that newDictionary made.
Dictionary* dictionaryOf(HostDictionary* self) {
    return reinterpret_cast<Dictionary*>(self);
}

HostStatus HOST_CALL getEntry(HostDictionary* self, int32_t type, void* data, int32_t size,
                              const char* key) {
    Dictionary* dictionary = dictionaryOf(self);
    if (key == nullptr || data == nullptr || size <= 0) return kHostBadValue;
    auto it = dictionary->entries.find(key);
    if (it == dictionary->entries.end()) return kHostFailed;
    if (it->second.type != type) return kHostBadValue;
    const std::vector<uint8_t>& bytes = it->second.bytes;
    // A shorter buffer gets the leading bytes. The text "abcd" is stored as 5 bytes: with size 4,
    // n drops from 4 to 3 and "abc" plus the terminator fill the buffer; with size 8, n stays 5
    // and the extra terminator goes to data[5].
    size_t n = std::min(bytes.size(), static_cast<size_t>(size));
    // A text always arrives with its terminator, cut to fit.
    if (type == kEntryText && n == static_cast<size_t>(size) && n > 0) --n;
    std::memcpy(data, bytes.data(), n);
    if (type == kEntryText) static_cast<char*>(data)[n] = '\0';
    return kHostOk;
}

HostStatus HOST_CALL putEntry(HostDictionary* self, int32_t type, const void* data, int32_t size,
                              const char* key) {
    Dictionary* dictionary = dictionaryOf(self);
    if (key == nullptr || data == nullptr || size < 0) return kHostBadValue;
    size_t n = static_cast<size_t>(size);
    // Size 0 leaves the length to the host: a text is measured with its terminator, so "ab" takes
    // 3 bytes, and an integer takes 4. Other types with size 0 store an empty entry.
    if (type == kEntryText && size == 0) n = std::strlen(static_cast<const char*>(data)) + 1;
    if (type == kEntryInteger && size == 0) n = sizeof(int32_t);
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The bytes are copied, and an entry already under this key is replaced, type included.
    dictionary->entries[key] = Dictionary::Entry{type, std::vector<uint8_t>(bytes, bytes + n)};
    return kHostOk;
}

constexpr HostDictionaryOperations kDictionaryOperations{kHostObjectUnknown, nullptr, nullptr,
                                                         getEntry, putEntry};

HostStatus HOST_CALL addRegistryEntry(RegistrationCache* self, HostDictionary* xtraDictionary,
                                      const Identifier* classId, const Identifier* interfaceId,
                                      HostDictionary** entry) {
    HostImpl& host = hostOf(self);
    if (xtraDictionary == nullptr || classId == nullptr || interfaceId == nullptr ||
        entry == nullptr) {
        return kHostBadValue;
    }
    if (host.shouldFail("addRegistryEntry")) return kHostFailed;
    // The new entry inherits the owner of the Xtra's dictionary, which ties the class to the
    // module that registers it.
    Dictionary* dictionary = host.newDictionary(dictionaryOf(xtraDictionary)->owner);
    dictionary->entryClass = *classId;
    dictionary->scriptEntry = *interfaceId == kScriptInterfaceId;
    *entry = reinterpret_cast<HostDictionary*>(dictionary);
    return kHostOk;
}

}  // namespace

extern const RegistrationCacheOperations kRegistrationCacheOperations;
const RegistrationCacheOperations kRegistrationCacheOperations{
    kHostObjectUnknown, nullptr, nullptr, nullptr, nullptr, addRegistryEntry};

Dictionary* HostImpl::newDictionary(int module) {
    auto dictionary = std::make_unique<Dictionary>();
    // The null destroy slot means that releasing never frees the dictionary; the smart pointer in
    // the list owns it and keeps its address fixed while the list grows.
    dictionary->object = HostObject{&kDictionaryOperations, this, 1, nullptr};
    dictionary->owner = module;
    dictionaries.push_back(std::move(dictionary));
    return dictionaries.back().get();
}

}  // namespace hostsim
