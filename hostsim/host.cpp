// The Host's public face over HostImpl.
#include "host.h"

#include "host_impl.h"
#include "intl_settings.h"

namespace hostsim {

// The destructor body runs before any field is destroyed, so the Xtras unload while the handle
// table, values and services still exist.
HostImpl::~HostImpl() {
    unloadXtras();
}

// impl_ has to exist before the body runs, because the service modules register themselves through
// this Host, whose add functions write into impl_. The host's own built-ins go in ahead of those
// of the modules.
Host::Host(MessageSink window) : impl_(std::make_unique<HostImpl>(*this, std::move(window))) {
    impl_->addHostBuiltins();
    installServiceModules(*this);
}

// Defaulted here and not in the header, since unique_ptr needs the complete HostImpl to delete it
// and host.h only declares the name.
Host::~Host() = default;

void Host::setIntl(std::string key, std::string value) {
    impl_->intl[std::move(key)] = std::move(value);
}

void Host::applyIntl() {
    applyIntlSettings(impl_->intl);
}

// Stops at the first file that fails; those loaded before it stay loaded until the host goes.
// error must not be null, as it is written on failure.
bool Host::loadXtras(const std::string& folder, std::string* error) {
    const std::string from = folder.empty() ? programFolder() : folder;
    for (const std::string& path : listXtraFiles(from)) {
        std::string why;
        if (!impl_->loadXtra(path, &why)) {
            *error = path + ": " + why;
            return false;
        }
    }
    return true;
}

void Host::setFailure(std::string name, int32_t n) {
    if (n <= 0) {
        impl_->failures.erase(name);
    } else {
        // Stores the calls still to pass: n = 3 stores 2, and n = 1 stores 0, which fails from the
        // next call on.
        impl_->failures[std::move(name)] = n - 1;
    }
}

void Host::addService(const Identifier& id, std::string name, ServiceProvider provider) {
    impl_->addedServices.push_back(
        HostImpl::AddedService{id, std::move(name), std::move(provider)});
}

void Host::addHostClass(const Identifier& classId, HostClassProvider provider) {
    impl_->hostClasses.emplace_back(classId, std::move(provider));
}

void Host::addBuiltin(std::string name, Builtin builtin) {
    impl_->builtins.push_back(HostImpl::BuiltinEntry{std::move(name), std::move(builtin)});
}

void Host::addOption(std::string name, std::function<bool(std::string_view value)> handler) {
    impl_->options.emplace_back(std::move(name), std::move(handler));
}

bool Host::shouldFail(std::string_view name) {
    return impl_->shouldFail(name);
}

bool Host::hasOption(std::string_view name) const {
    for (const auto& [option, handler] : impl_->options) {
        if (option == name) return true;
    }
    return false;
}

// Names must match exactly, case included, and the first option registered under a name gets the
// value. hasOption tells an unknown name from a refused value.
bool Host::applyOption(std::string_view name, std::string_view value) {
    for (auto& [option, handler] : impl_->options) {
        if (option == name) return handler(value);
    }
    return false;
}

// Points into impl_ without adding a reference, so the pointer is good only while this Host lives.
// The two functions below work the same way.
HostCallback* Host::callback() {
    return reinterpret_cast<HostCallback*>(&impl_->callback);
}

HandleServices* Host::handleServices() {
    return reinterpret_cast<HandleServices*>(&impl_->handleServices);
}

ValueServices* Host::valueServices() {
    return reinterpret_cast<ValueServices*>(&impl_->valueServices);
}

void Host::writeMessage(std::string_view text) {
    // The empty test comes first because back() is undefined on an empty view. Empty text is
    // passed on as it is, without a newline; other text gets one unless it already ends in one.
    if (text.empty() || text.back() == '\n') {
        impl_->window(text);
    } else {
        impl_->window(std::string(text) + "\n");
    }
}

HostValue Host::makeInteger(int32_t n) {
    return HostValue{kValueInteger, n};
}

HostValue Host::makeText(std::string_view text) {
    return impl_->makeText(text);
}

void Host::releaseValue(HostValue& value) {
    impl_->releaseValue(value);
}

std::optional<std::string> Host::textOf(const HostValue& value) {
    return impl_->textOf(value);
}

std::optional<int32_t> Host::integerOf(const HostValue& value) {
    if (value.type != kValueInteger) return std::nullopt;
    return value.payload;
}

std::string Host::displayOf(const HostValue& value) {
    return impl_->displayOf(value, true);
}

int64_t Host::liveHandles() const {
    return impl_->handles.live();
}

int64_t Host::heldServiceReferences() const {
    return impl_->heldServiceReferences();
}

HostStatus Host::canUnloadNow(std::string_view xtraName) {
    const int xtra = impl_->xtraByName(xtraName);
    if (xtra < 0) return kHostNoClass;
    const auto& module =
        impl_->modules[static_cast<size_t>(impl_->xtras[static_cast<size_t>(xtra)].module)];
    // An entry whose module pointer is null has no code left to ask, so it counts as ready to
    // unload.
    return module == nullptr ? kHostOk : module->entries().canUnloadNow();
}

}  // namespace hostsim
