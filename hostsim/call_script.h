// The call-script language, a subset of Lingo: one statement per line ("set NAME = EXPR",
// "NAME = EXPR", "put EXPR" or a bare call), "--" comments, and expressions of numbers,
// strings, constants, symbols, lists, variables, "&" and "&&", `xtra "Name"` and calls.
// The parser turns a script into statements; the host runs them (script_runner.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hostsim {

struct Expression {
    enum class Kind {
        Integer,  // number
        Float,    // real
        Text,     // text
        Symbol,   // text: the name
        Void,
        List,         // arguments: the elements
        Variable,     // text: the name
        Concatenate,  // arguments: the two sides; blank: "&&"
        Xtra,         // text: the name
        Call,         // text: the handler; arguments
        MethodCall,   // text: the method; arguments[0] the object, then the arguments
    };
    Kind kind = Kind::Void;
    int32_t number = 0;
    double real = 0;
    std::string text;
    bool blank = false;
    std::vector<Expression> arguments;

    static Expression of(Kind kind, int32_t number = 0) {
        Expression e;
        e.kind = kind;
        e.number = number;
        return e;
    }
};

struct Statement {
    enum class Kind { Assign, Put, Call };
    Kind kind;
    int line;
    std::string variable;  // Assign
    Expression expression;
};

struct ScriptSyntaxError {
    int line;
    std::string message;
};

// The statements, or the first syntax error.
struct ParsedScript {
    std::vector<Statement> statements;
    std::optional<ScriptSyntaxError> error;
};
ParsedScript parseCallScript(std::string_view script);

}  // namespace hostsim
