// The simulated host: the services the Xtras call, the Xtras it loads from its Xtras folder,
// and the message window its call scripts print into. One Host per process run; everything
// runs on the calling thread.
//
// Extension point for service modules (installServiceModules in service_modules.cpp calls
// each module's install function with the new Host, before the command line is read):
//   addService     a service the host callback's queryInterface answers by identifier;
//   addHostClass   a class the host callback's createInstance makes (a host-side class);
//   addBuiltin     a call-script built-in;
//   addOption      a command-line option of the form --NAME VALUE;
//   shouldFail     a failure switch, set with --fail NAME or hostFail("NAME", n).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host_interfaces.h"

namespace hostsim {

using namespace host;

// Value types of this host beyond the four the Xtras read directly.
constexpr int32_t kValueVoid = 0;
constexpr int32_t kValueSymbol = 2;  // payload: symbol number
constexpr int32_t kValueObject = 3;  // payload: object number (an Xtra child)
constexpr int32_t kValueList = 6;    // payload: list number
constexpr int32_t kValueXtra = 7;    // payload: loaded Xtra number
constexpr HostValue kVoid{kValueVoid, 0};

// Statuses this host answers for its own failures.
constexpr HostStatus kHostFailed = hostStatus(0x80004005u);    // a failure switch, a lost file
constexpr HostStatus kHostBadValue = hostStatus(0x80070057u);  // a value of the wrong kind

// What a built-in answers: a status (non-zero: the call failed) and, on success, its value,
// owned by the caller.
struct BuiltinResult {
    HostStatus status;
    HostValue value;
};
using Builtin = std::function<BuiltinResult(std::span<const HostValue> arguments)>;

// A provider answers one new reference to its interface, or a failure status.
using ServiceProvider = std::function<HostStatus(void** out)>;
using HostClassProvider = std::function<HostStatus(const Identifier& interfaceId, void** out)>;

// Where the message window goes.
using MessageSink = std::function<void(std::string_view text)>;

class HostImpl;

class Host {
public:
    explicit Host(MessageSink window);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // --- Set-up ------------------------------------------------------------------------------
    // An [intl] key for the settings provider (and win.ini in the Windows build).
    void setIntl(std::string key, std::string value);
    // Applies the [intl] settings: every key the Xtras read gets its given or missing-key
    // value. Runs before the first Xtra loads.
    void applyIntl();
    // Loads every Xtra of the folder (the program's own folder when empty); false with a
    // message on failure.
    bool loadXtras(const std::string& folder, std::string* error);
    // Sets a failure switch: 0 off; n from 1: the first n - 1 calls from now pass, then every
    // call fails until the switch is set again.
    void setFailure(std::string name, int32_t n);

    // --- Call scripts --------------------------------------------------------------------------
    // Runs a script; answers 0, or 2 for a syntax error and 3 for an error while running (with
    // the message in *error, naming the line). Variables are released at the end.
    int runScript(std::string_view script, std::string* error);

    // --- The extension point -------------------------------------------------------------------
    void addService(const Identifier& id, std::string name, ServiceProvider provider);
    void addHostClass(const Identifier& classId, HostClassProvider provider);
    void addBuiltin(std::string name, Builtin builtin);
    void addOption(std::string name, std::function<bool(std::string_view value)> handler);
    // Whether the named switch makes this call fail (counts the call).
    bool shouldFail(std::string_view name);

    // --- What modules and tests use ------------------------------------------------------------
    HostCallback* callback();
    HandleServices* handleServices();
    ValueServices* valueServices();
    void writeMessage(std::string_view text);
    // Options that a module added: false when the name is unknown or the handler refused.
    bool hasOption(std::string_view name) const;
    bool applyOption(std::string_view name, std::string_view value);

    // Values (each made with one reference that the caller owns).
    HostValue makeInteger(int32_t n);
    HostValue makeText(std::string_view text);
    void releaseValue(HostValue& value);
    std::optional<std::string> textOf(const HostValue& value);  // a text value's bytes
    std::optional<int32_t> integerOf(const HostValue& value);
    std::string displayOf(const HostValue& value);  // as `put` shows it

    // Host handles alive, and references the Xtras hold on the host's services, for tests
    // that check that nothing was left behind.
    int64_t liveHandles() const;
    int64_t heldServiceReferences() const;
    // The loaded Xtras' DllCanUnloadNow, by Xtra name; kHostNoClass for an unknown name.
    HostStatus canUnloadNow(std::string_view xtraName);

    HostImpl& impl() { return *impl_; }

private:
    std::unique_ptr<HostImpl> impl_;
};

// Installs every service module into a new host (service_modules.cpp).
void installServiceModules(Host& host);

}  // namespace hostsim
