// Running a call script: values are owned by the statement that made them and released when
// it ends, or kept by a variable until it is set again or the script ends.
#include <cstdio>

#include "call_script.h"
#include "host_impl.h"

namespace hostsim {

namespace {

// An error that ends the script, unlike a failing host status, which is printed and gives a void
// value.
struct RuntimeError {
    std::string message;
};

// Runs statements one at a time against the host. A successful evaluation hands its caller one
// reference to the result, which must then be stored, moved into a list or released; on an error
// the values gathered so far are released before it is returned.
class Runner {
public:
    explicit Runner(HostImpl& host) : host_(host) {}

    // Runs after a failed script too, as the runner is a local of runScript. Each pointer is
    // cleared after its release so that a later script on the same host makes a fresh instance.
    ~Runner() {
        for (auto& [name, value] : variables_) host_.releaseValue(value);
        for (LingoXtra& xtra : host_.xtras) {
            releaseReference(xtra.globalScript);
            xtra.globalScript = nullptr;
        }
    }

    std::optional<RuntimeError> run(const Statement& statement) {
        HostValue value = kVoid;
        if (auto error = evaluate(statement.expression, &value)) return error;
        switch (statement.kind) {
            case Statement::Kind::Assign:
                assign(statement.variable, value);
                break;
            case Statement::Kind::Put:
                host_.owner.writeMessage("-- " + host_.displayOf(value, true) + "\n");
                host_.releaseValue(value);
                break;
            case Statement::Kind::Call:
                host_.releaseValue(value);
                break;
        }
        return std::nullopt;
    }

private:
    void assign(const std::string& name, HostValue value) {
        for (auto& [variable, held] : variables_) {
            if (sameNameNoCase(variable, name)) {
                // Self-assignment works because the new value carries its own reference: for x = x
                // the count goes from 1 to 2 when x is read and back to 1 here, and the slot keeps
                // that one.
                host_.releaseValue(held);
                held = value;
                return;
            }
        }
        variables_.emplace_back(name, value);
    }

    void releaseAll(std::vector<HostValue>& values) {
        for (HostValue& value : values) host_.releaseValue(value);
        values.clear();
    }

    // Evaluates left to right and appends to out. A failure releases everything in out, including
    // what the caller had put there before, so the caller can just return the error.
    std::optional<RuntimeError> evaluateAll(const std::vector<Expression>& expressions, size_t from,
                                            std::vector<HostValue>* out) {
        for (size_t i = from; i < expressions.size(); ++i) {
            HostValue value = kVoid;
            if (auto error = evaluate(expressions[i], &value)) {
                releaseAll(*out);
                return error;
            }
            out->push_back(value);
        }
        return std::nullopt;
    }

    void printStatus(HostStatus status) {
        char line[32];
        // The cast prints a negative status as eight hex digits, -1 as 0xFFFFFFFF; the line then
        // takes 22 bytes with its terminator, within the buffer's 32.
        std::snprintf(line, sizeof(line), "-- status 0x%08X\n", static_cast<uint32_t>(status));
        host_.owner.writeMessage(line);
    }

    // One callMethod; the arguments stay the caller's. A failing status is printed and the
    // value is void.
    HostValue callMethod(void* script, int selector, std::vector<HostValue>& arguments,
                         bool* failed = nullptr) {
        CallInfo call{
            {0, 0}, selector, kVoid, static_cast<int32_t>(arguments.size()), arguments.data()};
        auto* interface = static_cast<ScriptInterface*>(script);
        const HostStatus status = interface->operations->callMethod(interface, &call);
        // A void result alone cannot tell failure from a method that returns nothing, so callNew
        // asks for this flag.
        if (failed != nullptr) *failed = status != kHostOk;
        if (status != kHostOk) {
            printStatus(status);
            // The Xtra may have stored a result before it failed; the caller gets void, so that
            // result is released here.
            host_.releaseValue(call.result);
            return kVoid;
        }
        return call.result;
    }

    // Creates an instance, then calls selector 0, the first entry of the method table, on it. The
    // Xtra must be written as xtra "Name" in the call itself, since the kind of the expression is
    // tested and not its value.
    std::optional<RuntimeError> callNew(const Expression& expression, HostValue* out) {
        if (expression.arguments.empty() ||
            expression.arguments[0].kind != Expression::Kind::Xtra) {
            return RuntimeError{"new needs xtra \"Name\" first"};
        }
        const int xtra = host_.xtraByName(expression.arguments[0].text);
        if (xtra < 0) return RuntimeError{"no Xtra \"" + expression.arguments[0].text + "\""};
        // A void holds slot 0 until the object exists, so the script's other arguments start at
        // slot 1.
        std::vector<HostValue> arguments{kVoid};
        if (auto error = evaluateAll(expression.arguments, 1, &arguments)) return error;
        const LingoXtra& lingo = host_.xtras[static_cast<size_t>(xtra)];
        void* script = nullptr;
        const HostStatus status =
            host_.makeInstance(lingo.module, lingo.classId, kScriptInterfaceId, &script);
        if (status != kHostOk) {
            printStatus(status);
            releaseAll(arguments);
            return std::nullopt;
        }
        HostValue object = host_.makeObject(script, xtra);
        arguments[0] = object;
        bool failed = false;
        HostValue result = callMethod(script, 0, arguments, &failed);
        // The object is taken out of the list before the release, since its reference is still
        // needed below.
        arguments[0] = kVoid;
        releaseAll(arguments);
        // A successful void means that new yields the object itself. Any other value replaces it,
        // and after a failure the result is void; in both of those cases the object's reference is
        // dropped.
        if (result.type == kValueVoid && !failed) {
            *out = object;
        } else {
            host_.releaseValue(object);
            *out = result;
        }
        return std::nullopt;
    }

    // Null means that the value is no object or that its payload is not a key in the host's object
    // table. The entry found there names the Xtra by index.
    const LingoXtra* xtraOfObject(const HostValue& value) {
        if (value.type != kValueObject) return nullptr;
        auto it = host_.objects.find(value.payload);
        return it == host_.objects.end() ? nullptr
                                         : &host_.xtras[static_cast<size_t>(it->second.xtra)];
    }

    // Looks a name up in a fixed order: new, the built-ins, the methods of an object in first
    // place, then the Xtras' global handlers. A built-in therefore hides a method or handler of
    // the same name. The arguments are evaluated before the lookup, so their effects happen even
    // when no handler is found, and every path after that releases them.
    std::optional<RuntimeError> callNamed(const Expression& expression, HostValue* out) {
        const std::string& name = expression.text;
        if (sameNameNoCase(name, "new")) return callNew(expression, out);
        std::vector<HostValue> arguments;
        if (auto error = evaluateAll(expression.arguments, 0, &arguments)) return error;
        if (const Builtin* builtin = host_.findBuiltin(name)) {
            BuiltinResult result = (*builtin)(arguments);
            releaseAll(arguments);
            if (result.status != kHostOk) {
                printStatus(result.status);
                host_.releaseValue(result.value);
            } else {
                *out = result.value;
            }
            return std::nullopt;
        }
        const bool method = expression.kind == Expression::Kind::MethodCall;
        // An object as first argument selects its Xtra in both call forms, so foo(obj) tries the
        // method foo before the global handlers. Only the method form stops with an error when the
        // method is missing.
        const LingoXtra* owner = arguments.empty() ? nullptr : xtraOfObject(arguments[0]);
        if (method && owner == nullptr) {
            releaseAll(arguments);
            return RuntimeError{"the method " + name + " is called on a value that is no object"};
        }
        if (owner != nullptr) {
            if (std::optional<int> selector = owner->methods.find(name, false)) {
                void* script = host_.objects.at(arguments[0].payload).script;
                *out = callMethod(script, *selector, arguments);
                releaseAll(arguments);
                return std::nullopt;
            }
            if (method) {
                releaseAll(arguments);
                return RuntimeError{"the Xtra \"" + owner->name + "\" has no method " + name};
            }
        }
        // The first Xtra in the host's list that declares the name wins; if its instance cannot be
        // made, no later one is tried.
        for (LingoXtra& xtra : host_.xtras) {
            std::optional<int> selector = xtra.methods.find(name, true);
            if (!selector) continue;
            // The instance is made at the first global call and reused by later ones, so it lasts
            // across statements.
            if (xtra.globalScript == nullptr) {
                const HostStatus status = host_.makeInstance(
                    xtra.module, xtra.classId, kScriptInterfaceId, &xtra.globalScript);
                if (status != kHostOk) {
                    printStatus(status);
                    releaseAll(arguments);
                    return std::nullopt;
                }
            }
            *out = callMethod(xtra.globalScript, *selector, arguments);
            releaseAll(arguments);
            return std::nullopt;
        }
        releaseAll(arguments);
        return RuntimeError{"no handler " + name};
    }

    // Sets out to void first, so a path that only prints a status still leaves a valid value.
    std::optional<RuntimeError> evaluate(const Expression& expression, HostValue* out) {
        *out = kVoid;
        switch (expression.kind) {
            case Expression::Kind::Integer:
                *out = HostValue{kValueInteger, expression.number};
                return std::nullopt;
            case Expression::Kind::Float:
                *out = host_.makeFloat(expression.real);
                return std::nullopt;
            case Expression::Kind::Text:
                *out = host_.makeText(expression.text);
                return std::nullopt;
            case Expression::Kind::Symbol:
                *out = HostValue{kValueSymbol, host_.symbol(expression.text)};
                return std::nullopt;
            case Expression::Kind::Void:
                return std::nullopt;
            case Expression::Kind::List: {
                // The elements' references move into the list, so this case releases nothing.
                std::vector<HostValue> elements;
                if (auto error = evaluateAll(expression.arguments, 0, &elements)) return error;
                *out = host_.makeList(std::move(elements));
                return std::nullopt;
            }
            case Expression::Kind::Variable:
                for (auto& [name, value] : variables_) {
                    if (sameNameNoCase(name, expression.text)) {
                        // The variable keeps its reference and the caller gets one of its own.
                        host_.addValueReference(value);
                        *out = value;
                        return std::nullopt;
                    }
                }
                return RuntimeError{"the variable " + expression.text + " has no value"};
            case Expression::Kind::Concatenate: {
                std::vector<HostValue> sides;
                if (auto error = evaluateAll(expression.arguments, 0, &sides)) return error;
                const std::string text = host_.displayOf(sides[0], false) +
                                         (expression.blank ? " " : "") +
                                         host_.displayOf(sides[1], false);
                releaseAll(sides);
                *out = host_.makeText(text);
                return std::nullopt;
            }
            case Expression::Kind::Xtra: {
                const int xtra = host_.xtraByName(expression.text);
                if (xtra < 0) return RuntimeError{"no Xtra \"" + expression.text + "\""};
                *out = HostValue{kValueXtra, xtra};
                return std::nullopt;
            }
            case Expression::Kind::Call:
            case Expression::Kind::MethodCall:
                return callNamed(expression, out);
        }
        return std::nullopt;
    }

    HostImpl& host_;
    // One entry per name without case, in the spelling first assigned; each holds one reference.
    std::vector<std::pair<std::string, HostValue>> variables_;
};

}  // namespace

// The whole script is parsed before anything runs, so no statement has run when a syntax error
// returns 2, while an error that returns 3 comes after the output of earlier statements.
int Host::runScript(std::string_view script, std::string* error) {
    ParsedScript parsed = parseCallScript(script);
    if (parsed.error) {
        *error = "line " + std::to_string(parsed.error->line) + ": " + parsed.error->message;
        return 2;
    }
    Runner runner(*impl_);
    for (const Statement& statement : parsed.statements) {
        if (std::optional<RuntimeError> failure = runner.run(statement)) {
            *error = "line " + std::to_string(statement.line) + ": " + failure->message;
            return 3;
        }
    }
    return 0;
}

const Builtin* HostImpl::findBuiltin(std::string_view name) const {
    for (const BuiltinEntry& entry : builtins) {
        if (sameNameNoCase(entry.name, name)) return &entry.builtin;
    }
    return nullptr;
}

}  // namespace hostsim
