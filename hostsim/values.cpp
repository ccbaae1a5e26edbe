// The host's values: texts, media and floats in handles with reference counts, symbols
// compared without case, linear lists and Xtra children, and how the message window shows
// each of them.
#include <cstdio>
#include <cstring>

#include "host_impl.h"

namespace hostsim {

namespace {

// For these types the payload is a handle; a list or an object carries an id into its own table.
bool ownsHandle(int32_t type) {
    return type == kValueText || type == kValueMedia || type == kValueFloat;
}

HostHandle handleOf(const HostValue& value) {
    return static_cast<HostHandle>(value.payload);
}

}  // namespace

// The first spelling seen is the one kept and shown. Numbers are index + 1, so 0 is never a
// symbol.
HostSymbol HostImpl::symbol(std::string_view name) {
    for (size_t i = 0; i < symbolNames.size(); ++i) {
        if (sameNameNoCase(symbolNames[i], name)) return static_cast<HostSymbol>(i + 1);
    }
    symbolNames.emplace_back(name);
    return static_cast<HostSymbol>(symbolNames.size());
}

const std::string* HostImpl::symbolName(HostSymbol symbol) const {
    if (symbol < 1 || static_cast<size_t>(symbol) > symbolNames.size()) return nullptr;
    return &symbolNames[static_cast<size_t>(symbol) - 1];
}

// A new handle gets no entry in handleValueReferences, which stands for exactly one reference. If
// no handle can be made, the result is void.
HostValue HostImpl::makeText(std::string_view text) {
    const HostHandle handle = handles.create(text.size() + 1);
    if (handle == kNoHandle) return kVoid;
    if (!text.empty()) std::memcpy(handles.bytes(handle), text.data(), text.size());
    return HostValue{kValueText, static_cast<int32_t>(handle)};
}

HostValue HostImpl::makeFloat(double number) {
    const HostHandle handle = handles.create(sizeof(double));
    if (handle == kNoHandle) return kVoid;
    std::memcpy(handles.bytes(handle), &number, sizeof(double));
    return HostValue{kValueFloat, static_cast<int32_t>(handle)};
}

// The list takes over the references its elements came with and adds none; they are released when
// the list's last reference goes.
HostValue HostImpl::makeList(std::vector<HostValue> elements) {
    const int32_t id = nextList++;
    lists.emplace(id, ListRecord{std::move(elements), 1});
    return HostValue{kValueList, id};
}

// The object takes over the caller's reference to the script and gives it back in releaseValue.
HostValue HostImpl::makeObject(void* script, int xtra) {
    const int32_t id = nextObject++;
    objects.emplace(id, ObjectRecord{script, xtra, 1});
    return HostValue{kValueObject, id};
}

// A handle that an Xtra put into a value itself (a media field's bytes, say) counts as one
// reference the first time the host sees it.
void HostImpl::addValueReference(const HostValue& value) {
    if (ownsHandle(value.type)) {
        // The table counts references beyond the first: after makeText and one call here the entry
        // is 1, the next release erases it and the one after disposes of the handle. A handle that
        // does not exist gets no entry.
        if (handles.exists(handleOf(value))) ++handleValueReferences[handleOf(value)];
    } else if (value.type == kValueList) {
        auto it = lists.find(value.payload);
        if (it != lists.end()) ++it->second.references;
    } else if (value.type == kValueObject) {
        auto it = objects.find(value.payload);
        if (it != objects.end()) ++it->second.references;
    }
}

void HostImpl::releaseValue(HostValue& value) {
    if (ownsHandle(value.type)) {
        const HostHandle handle = handleOf(value);
        auto it = handleValueReferences.find(handle);
        if (it != handleValueReferences.end()) {
            if (--it->second == 0) handleValueReferences.erase(it);
        } else {
            // No entry means that this was the only reference left.
            handles.dispose(handle);
        }
    } else if (value.type == kValueList) {
        auto it = lists.find(value.payload);
        if (it != lists.end() && --it->second.references == 0) {
            // The elements are moved out and the record erased before they are released, so the
            // recursive calls never meet a list that is half taken apart.
            std::vector<HostValue> elements = std::move(it->second.elements);
            lists.erase(it);
            for (HostValue& element : elements) releaseValue(element);
        }
    } else if (value.type == kValueObject) {
        auto it = objects.find(value.payload);
        if (it != objects.end() && --it->second.references == 0) {
            void* script = it->second.script;
            // The record goes first, because the release can run the instance's own code, which
            // should no longer find this object.
            objects.erase(it);
            releaseReference(script);  // the instance goes with it: its destroy runs
        }
    }
    // The caller's variable is cleared so that it does not go on naming what was given up.
    value = kVoid;
}

// The text stops at the first NUL, or at the end of the handle's bytes if there is none, so it is
// never read past its block.
std::optional<std::string> HostImpl::textOf(const HostValue& value) {
    if (value.type != kValueText) return std::nullopt;
    const uint8_t* bytes = handles.bytes(handleOf(value));
    if (bytes == nullptr) return std::nullopt;
    const size_t size = handles.size(handleOf(value));
    size_t n = 0;
    while (n < size && bytes[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(bytes), n);
}

std::optional<double> HostImpl::floatOf(const HostValue& value) {
    // A block smaller than a double is refused before the copy, which would otherwise read beyond
    // it.
    if (value.type != kValueFloat || handles.size(handleOf(value)) < sizeof(double)) {
        return std::nullopt;
    }
    double number = 0;
    std::memcpy(&number, handles.bytes(handleOf(value)), sizeof(double));
    return number;
}

// The quoted form marks texts with quotation marks and symbols with #. List elements use it
// whatever the caller asked for, so a text a and a symbol b show as ["a", #b].
std::string HostImpl::displayOf(const HostValue& value, bool quoted) {
    char buffer[64];
    switch (value.type) {
        case kValueVoid:
            return "<Void>";
        case kValueInteger:
            return std::to_string(value.payload);
        case kValueFloat:
            // Four decimals always appear: 0.5 shows as 0.5000, and a float that cannot be read as
            // 0.0000.
            std::snprintf(buffer, sizeof(buffer), "%.4f", floatOf(value).value_or(0.0));
            return buffer;
        case kValueText: {
            const std::string text = textOf(value).value_or("");
            return quoted ? "\"" + text + "\"" : text;
        }
        case kValueSymbol: {
            const std::string* name = symbolName(value.payload);
            const std::string text = name != nullptr ? *name : "";
            return quoted ? "#" + text : text;
        }
        case kValueList: {
            auto it = lists.find(value.payload);
            std::string text = "[";
            // An id with no list behind it shows as an empty list.
            if (it != lists.end()) {
                for (size_t i = 0; i < it->second.elements.size(); ++i) {
                    if (i > 0) text += ", ";
                    text += displayOf(it->second.elements[i], true);
                }
            }
            return text + "]";
        }
        case kValueObject: {
            auto it = objects.find(value.payload);
            const std::string name =
                it != objects.end() ? xtras[static_cast<size_t>(it->second.xtra)].name : "";
            return "<Xtra child \"" + name + "\">";
        }
        case kValueXtra:
            if (value.payload >= 0 && static_cast<size_t>(value.payload) < xtras.size()) {
                return "<Xtra \"" + xtras[static_cast<size_t>(value.payload)].name + "\">";
            }
            return "<Xtra>";
        case kValueMedia:
            return "<Media " + std::to_string(handles.size(handleOf(value))) + " bytes>";
        default:
            return "<Value " + std::to_string(value.type) + ">";
    }
}

}  // namespace hostsim
