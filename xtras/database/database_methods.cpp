// The methods that report on a database object and change its password.
#include "class_table.h"
#include "database_script.h"
#include "linked_resources.h"

namespace quorbase {

using namespace tundril;
using namespace quordb;

namespace {

inline constexpr char kCustomText[] =
    "Reserve for custom feature. Call Norvane for further details.";
constexpr int32_t kPasswordLimit = 33;
int32_t answer(MethodCall& call, int32_t value) {
    call.answerInteger(value);
    return kOk;
}

}  // namespace

// The module whose message table holds the texts: this Xtra, by its shipped file name.
tundril::ModuleHandle quorBaseModule() {
    static constexpr char kModuleFileName[] = "QuorBase.X32";
    quor_resources::loadLinkedResources(kModuleFileName);
    tundril::ModuleHandle module = getModuleHandle(kModuleFileName);
    // Renamed on disk, the module is still the one that DllMain recorded.
    return module ? module : host::moduleInstance();
}

int32_t methodGetRef(DatabaseXtraInstance* instance, CallInfo* info) {
    MethodCall call(instance, info);
    ScriptDescriptor access(scriptOf(instance), call.handles());
    if (!access.get()) return answer(call, kNoDatabase);
    access.get()->lastError = kOk;
    return answer(call, static_cast<int32_t>(scriptOf(instance)->databaseRef));
}

int32_t methodGetDBVersion(DatabaseXtraInstance* instance, CallInfo* info) {
    MethodCall call(instance, info);
    ScriptDescriptor access(scriptOf(instance), call.handles());
    if (!access.get()) return answer(call, kNoDatabase);
    return answer(call, access.get()->formatVersion);
}

int32_t methodStatus(DatabaseXtraInstance* instance, CallInfo* info) {
    MethodCall call(instance, info);
    ScriptDescriptor access(scriptOf(instance), call.handles());
    if (!access.get()) return answer(call, kNoDatabase);
    return answer(call, access.get()->lastError);
}

int32_t methodSetPassword(DatabaseXtraInstance* instance, CallInfo* info) {
    MethodCall call(instance, info);
    ScriptDescriptor access(scriptOf(instance), call.handles());
    DatabaseDescriptor* descriptor = access.get();
    if (!descriptor) return answer(call, kNoDatabase);
    auto fail = [&](StatusCode code) {
        descriptor->lastError = code;
        return answer(call, code);
    };
    if (call.count() != 3) return fail(kWrongArgumentCount);
    TextArgument oldPassword(call, 1);
    TextArgument newPassword(call, 2);
    if (!oldPassword.text() || !newPassword.text()) return fail(kWrongArgumentTypes);
    if (oldPassword.length() > kPasswordLimit || newPassword.length() > kPasswordLimit) {
        return fail(kInvalidPassword);
    }
    if (newPassword.length() > 0 && checkPasswordText(newPassword.text()) != kOk) {
        return answer(call, kInvalidPasswordText);
    }
    const StatusCode code = setPassword(descriptor, oldPassword.text(), newPassword.text());
    // The object reopens its file after a build, and a clone takes its password, with this
    // text: it follows the stored password.
    if (code == kOk) copyText(descriptor->password, newPassword.text());
    return answer(call, code);
}

int32_t methodDumpStructure(DatabaseXtraInstance* instance, CallInfo* info) {
    MethodCall call(instance, info);
    ScriptDescriptor access(scriptOf(instance), call.handles());
    DatabaseDescriptor* descriptor = access.get();
    if (!descriptor) return answer(call, kNoDatabase);
    GlobalHandle text = dumpStructure(descriptor);
    const char* chars = text ? static_cast<const char*>(lockGlobalHandle(text)) : nullptr;
    if (!chars) {
        if (text) freeGlobalHandle(text);
        descriptor->lastError = kMemoryAllocationError;
        return answer(call, kMemoryAllocationError);
    }
    call.answerText(chars);
    unlockGlobalHandle(text);
    freeGlobalHandle(text);
    descriptor->lastError = kOk;
    return kOk;
}

int32_t methodError(DatabaseXtraInstance* instance, CallInfo* info) {
    MethodCall call(instance, info);
    ScriptDescriptor access(scriptOf(instance), call.handles());
    if (!access.get()) return answer(call, kNoDatabase);
    if (call.count() != 2) return answer(call, kWrongArgumentCount);
    if (!call.isInteger(1)) return answer(call, kWrongArgumentTypes);
    char text[kErrorTextCapacity];
    getErrorText(static_cast<int16_t>(call.payload(1)), text, sizeof text, quorBaseModule());
    call.answerText(text);
    return kOk;
}

int32_t methodCustom(DatabaseXtraInstance* instance, CallInfo* info) {
    MethodCall call(instance, info);
    ScriptDescriptor access(scriptOf(instance), call.handles());
    if (!access.get()) return answer(call, kNoDatabase);
    call.answerText(kCustomText);
    return kOk;
}

}  // namespace quorbase
