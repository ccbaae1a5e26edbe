// The parser of call scripts: a lexer over one line at a time and a recursive descent over
// its tokens. Names, keywords and constants are read without case, as Lingo reads them.
#include <cerrno>
#include <cstdlib>

#include "call_script.h"
#include "method_table.h"

namespace hostsim {

namespace {

// One lexical unit of a line. The text is set for names, symbols and strings, and for numbers
// holds their digits; number and real count only for Integer and Float. A string's text comes
// without its quotes and a symbol's without the "#".
struct Token {
    enum class Kind {
        Name,
        Integer,
        Float,
        Text,
        Symbol,
        Open,
        Close,
        OpenList,
        CloseList,
        Comma,
        Dot,
        Ampersand,
        DoubleAmpersand,
        Equals,
        End
    };
    Kind kind;
    std::string text;
    int32_t number;
    double real;

    // Both numeric fields start at zero, so a token that is not a number never carries an
    // indeterminate value when it is copied.
    Token(Kind k, std::string t) : kind(k), text(std::move(t)), number(0), real(0) {}
};
using Kind = Token::Kind;

// Plain ranges instead of the C library's character tests keep the result independent of the
// locale and well defined for negative char values. Letters outside ASCII are therefore refused in
// names, though strings may hold them.
bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The tokens of one line, ending with End; a message when the line does not lex.
std::optional<std::string> lexLine(std::string_view line, std::vector<Token>* tokens) {
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        // The carriage return counts as blank, so scripts with CR LF line ends parse like those
        // with LF alone.
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '-' && i + 1 < line.size() && line[i + 1] == '-') {
            break;
        } else if (c == '"') {
            // A string has no escapes: the next quote ends it, and a quote within a text has to be
            // joined in with the QUOTE constant.
            const size_t end = line.find('"', i + 1);
            if (end == std::string_view::npos) return "a string without its closing quote";
            tokens->push_back(Token{Kind::Text, std::string(line.substr(i + 1, end - i - 1))});
            // A hyphen belongs to the number when a digit follows directly, whatever came before
            // it. There is no subtraction, so "5-3" gives the integers 5 and -3 and the parser
            // then refuses the second as surplus.
            i = end + 1;
        } else if (isDigit(c) || (c == '-' && i + 1 < line.size() && isDigit(line[i + 1]))) {
            size_t end = i + 1;
            while (end < line.size() && isDigit(line[end])) ++end;
            bool real = false;
            // The point is taken only with a digit after it. "1.5" is thus a Float, while "1."
            // stops before the point and is refused by the check below.
            if (end + 1 < line.size() && line[end] == '.' && isDigit(line[end + 1])) {
                real = true;
                ++end;
                while (end < line.size() && isDigit(line[end])) ++end;
            }
            // This stops "12ab" from splitting into 12 and a name, and "1.2.3" from splitting
            // after 1.2.
            if (end < line.size() && (isLetter(line[end]) || line[end] == '.')) {
                return "a malformed number";
            }
            const std::string digits(line.substr(i, end - i));
            Token token{real ? Kind::Float : Kind::Integer, digits};
            // strtoll sets errno on overflow but does not clear it on success, so an old error
            // would otherwise be taken for one of this number.
            errno = 0;
            if (real) {
                token.real = std::strtod(digits.c_str(), nullptr);
            } else {
                const long long value = std::strtoll(digits.c_str(), nullptr, 10);
                // errno catches what does not fit a long long, the comparisons what does not fit
                // 32 bits. As the sign is part of the digits, -2147483648 is accepted and
                // 2147483648 is refused.
                if (errno != 0 || value < INT32_MIN || value > INT32_MAX) {
                    return "an integer beyond 32 bits";
                }
                token.number = static_cast<int32_t>(value);
            }
            tokens->push_back(token);
            i = end;
        } else if (isLetter(c) || c == '#') {
            const bool symbol = c == '#';
            size_t start = symbol ? i + 1 : i;
            size_t end = start;
            while (end < line.size() && (isLetter(line[end]) || isDigit(line[end]))) ++end;
            // Only a symbol can fail here, since a name starts with a letter by the branch's
            // condition: "#" alone has end == start, and "#1a" starts with a digit.
            if (end == start || isDigit(line[start])) return "a symbol without its name";
            tokens->push_back(Token{symbol ? Kind::Symbol : Kind::Name,
                                    std::string(line.substr(start, end - start))});
            i = end;
        } else if (c == '&') {
            // The pair is looked for first, so "&&" is one token and "&&&" reads as "&&" followed
            // by "&".
            const bool twice = i + 1 < line.size() && line[i + 1] == '&';
            tokens->push_back(Token{twice ? Kind::DoubleAmpersand : Kind::Ampersand, ""});
            i += twice ? 2 : 1;
        } else {
            Kind kind;
            switch (c) {
                case '(':
                    kind = Kind::Open;
                    break;
                case ')':
                    kind = Kind::Close;
                    break;
                case '[':
                    kind = Kind::OpenList;
                    break;
                case ']':
                    kind = Kind::CloseList;
                    break;
                case ',':
                    kind = Kind::Comma;
                    break;
                case '.':
                    kind = Kind::Dot;
                    break;
                case '=':
                    kind = Kind::Equals;
                    break;
                default:
                    return std::string("an unexpected character '") + c + "'";
            }
            tokens->push_back(Token{kind, ""});
            ++i;
        }
    }
    // The parser looks at tokens without bounds checks and relies on this last token being
    // present, even for a blank line.
    tokens->push_back(Token{Kind::End, ""});
    return std::nullopt;
}

// A word that stands for a fixed value. Text constants use the text and integer constants the
// number; both are copied into the expression whatever its kind.
struct Constant {
    const char* name;
    Expression::Kind kind;
    const char* text;
    int32_t number;
};
const Constant kConstants[] = {
    {"RETURN", Expression::Kind::Text, "\r", 0}, {"TAB", Expression::Kind::Text, "\t", 0},
    {"QUOTE", Expression::Kind::Text, "\"", 0},  {"EMPTY", Expression::Kind::Text, "", 0},
    {"VOID", Expression::Kind::Void, "", 0},     {"TRUE", Expression::Kind::Integer, "", 1},
    {"FALSE", Expression::Kind::Integer, "", 0},
};

// Recursive descent over the tokens of one line. Each parsing method returns nothing on success or
// a message on failure, and every caller passes a message straight up, so pos_ and the output are
// not to be used after an error. The token list must end with End.
class LineParser {
public:
    explicit LineParser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

    // The first words choose the form of the statement. The "set" and "put" tests come before the
    // plain assignment, so "put = 5" is read as a put without a proper expression and not as an
    // assignment to a variable named put.
    std::optional<std::string> statement(Statement* out) {
        if (at(Kind::Name) && sameNameNoCase(peek().text, "set")) {
            ++pos_;
            if (!at(Kind::Name)) return "a variable name after \"set\"";
            out->variable = next().text;
            if (!accept(Kind::Equals)) return "\"=\" after the variable";
            out->kind = Statement::Kind::Assign;
            return expressionToEnd(&out->expression);
        }
        if (at(Kind::Name) && sameNameNoCase(peek().text, "put")) {
            ++pos_;
            out->kind = Statement::Kind::Put;
            return expressionToEnd(&out->expression);
        }
        // Looking one token ahead stays in bounds because the current token is a Name and End
        // always follows it. "=" has no meaning inside expressions, so "a = b = c" fails at the
        // second one.
        if (at(Kind::Name) && tokens_[pos_ + 1].kind == Kind::Equals) {
            out->variable = next().text;
            ++pos_;
            out->kind = Statement::Kind::Assign;
            return expressionToEnd(&out->expression);
        }
        out->kind = Statement::Kind::Call;
        if (auto error = expressionToEnd(&out->expression)) return error;
        // The whole line is parsed as an expression first and judged by its outermost kind. "f(1)"
        // passes, while "f(1) & 2" is a Concatenate and is refused.
        const Expression::Kind kind = out->expression.kind;
        if (kind != Expression::Kind::Call && kind != Expression::Kind::MethodCall) {
            return "a statement that is not a call";
        }
        return std::nullopt;
    }

private:
    const Token& peek() const { return tokens_[pos_]; }
    // The reference points into tokens_, which does not change during parsing. Stepping past End
    // is tolerable only because primary then reports an error and nothing peeks again.
    const Token& next() { return tokens_[pos_++]; }
    bool at(Kind kind) const { return peek().kind == kind; }
    bool accept(Kind kind) {
        if (!at(kind)) return false;
        ++pos_;
        return true;
    }

    std::optional<std::string> expressionToEnd(Expression* out) {
        if (auto error = expression(out)) return error;
        if (!at(Kind::End)) return "more after the end of the expression";
        return std::nullopt;
    }

    // Both joining operators have the same rank and group to the left: "a & b && c" becomes (a &
    // b) && c, with blank set on the outer node only.
    std::optional<std::string> expression(Expression* out) {
        if (auto error = primary(out)) return error;
        while (at(Kind::Ampersand) || at(Kind::DoubleAmpersand)) {
            const bool blank = next().kind == Kind::DoubleAmpersand;
            Expression right;
            if (auto error = primary(&right)) return error;
            Expression joined = Expression::of(Expression::Kind::Concatenate);
            joined.blank = blank;
            // The left side moves into the new node before that node replaces *out, so a chain
            // grows by wrapping what was read so far.
            joined.arguments.push_back(std::move(*out));
            joined.arguments.push_back(std::move(right));
            *out = std::move(joined);
        }
        return std::nullopt;
    }

    // Expressions separated by commas up to the closing token.
    std::optional<std::string> sequence(Kind close, std::vector<Expression>* out) {
        // Accepting the closing token here is what allows "f()" and "[]". After a comma an
        // expression is required, so "[1,]" is an error.
        if (accept(close)) return std::nullopt;
        for (;;) {
            Expression item;
            if (auto error = expression(&item)) return error;
            out->push_back(std::move(item));
            if (accept(close)) return std::nullopt;
            if (!accept(Kind::Comma))
                return close == Kind::Close ? "\",\" or \")\" expected" : "\",\" or \"]\" expected";
        }
    }

    std::optional<std::string> primary(Expression* out) {
        // The token is copied, as its kind and text are still needed while the nested calls move
        // on through the line.
        const Token token = next();
        switch (token.kind) {
            case Kind::Integer:
                *out = Expression::of(Expression::Kind::Integer, token.number);
                return std::nullopt;
            case Kind::Float:
                *out = Expression::of(Expression::Kind::Float);
                out->real = token.real;
                return std::nullopt;
            case Kind::Text:
                *out = Expression::of(Expression::Kind::Text);
                out->text = token.text;
                return std::nullopt;
            case Kind::Symbol:
                *out = Expression::of(Expression::Kind::Symbol);
                out->text = token.text;
                return std::nullopt;
            case Kind::OpenList:
                *out = Expression::of(Expression::Kind::List);
                return sequence(Kind::CloseList, &out->arguments);
            case Kind::Name:
                return named(token.text, out);
            default:
                return "an expression expected";
        }
    }

    // The token after the name decides its meaning. The constants come last, so "TRUE" alone is
    // the integer 1, but "TRUE(1)" is a call to a handler of that name.
    std::optional<std::string> named(const std::string& name, Expression* out) {
        if (sameNameNoCase(name, "xtra")) {
            if (!at(Kind::Text)) return "a quoted name after \"xtra\"";
            *out = Expression::of(Expression::Kind::Xtra);
            out->text = next().text;
            return std::nullopt;
        }
        if (accept(Kind::Open)) {
            *out = Expression::of(Expression::Kind::Call);
            out->text = name;
            return sequence(Kind::Close, &out->arguments);
        }
        if (accept(Kind::Dot)) {
            if (!at(Kind::Name)) return "a method name after \".\"";
            *out = Expression::of(Expression::Kind::MethodCall);
            out->text = next().text;
            if (!accept(Kind::Open)) return "\"(\" after the method name";
            // The object of a method call is a plain variable and takes the first argument place,
            // so "x.f(1)" has two arguments. Calls do not chain: in "x.f().g()" the second point
            // is left over and is refused.
            Expression object = Expression::of(Expression::Kind::Variable);
            object.text = name;
            out->arguments.push_back(std::move(object));
            return sequence(Kind::Close, &out->arguments);
        }
        for (const Constant& constant : kConstants) {
            if (sameNameNoCase(name, constant.name)) {
                *out = Expression::of(constant.kind, constant.number);
                out->text = constant.text;
                return std::nullopt;
            }
        }
        *out = Expression::of(Expression::Kind::Variable);
        out->text = name;
        return std::nullopt;
    }

    std::vector<Token> tokens_;
    size_t pos_ = 0;
};

}  // namespace

// Lines are numbered from 1, blank and comment lines included, so that messages match the script.
// Parsing stops at the first error, and the statements before it stay in the result beside the
// error.
ParsedScript parseCallScript(std::string_view script) {
    ParsedScript parsed;
    int line = 0;
    while (!script.empty() || line == 0) {
        ++line;
        const size_t end = script.find('\n');
        const std::string_view text = script.substr(0, end);
        // Each pass removes its line and the line feed. Without a line feed the rest of the script
        // is the last line and all of it goes, which ends the loop.
        script.remove_prefix(end == std::string_view::npos ? script.size() : end + 1);
        std::vector<Token> tokens;
        if (auto error = lexLine(text, &tokens)) {
            parsed.error = ScriptSyntaxError{line, *error};
            return parsed;
        }
        // A line with nothing on it still holds its End token, hence the comparison with 1.
        if (tokens.size() == 1) continue;  // blank or comment
        // Only the line number is final here; the parser overwrites the kind and the expression,
        // and sets the variable for assignments alone.
        Statement statement{Statement::Kind::Call, line, "",
                            Expression::of(Expression::Kind::Void)};
        if (auto error = LineParser(std::move(tokens)).statement(&statement)) {
            parsed.error = ScriptSyntaxError{line, *error};
            return parsed;
        }
        parsed.statements.push_back(std::move(statement));
    }
    return parsed;
}

}  // namespace hostsim
