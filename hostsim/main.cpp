// hostsim [--xtras DIR] [--intl KEY=VALUE]... [--fail NAME]... [module options] SCRIPT
// Runs a call script against the Xtras of the folder and prints the message window on
// standard output. Exit codes: 0 done, 1 bad command line or a missing file or Xtra, 2 a
// syntax error in the script, 3 an error while it ran.
#include <cstdio>
#include <string>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "host.h"

namespace {

int usage(const char* why) {
    std::fprintf(stderr, "hostsim: %s\n", why);
    std::fprintf(stderr,
                 "usage: hostsim [--xtras DIR] [--intl KEY=VALUE]... [--fail NAME]... SCRIPT\n");
    return 1;
}

bool readFile(const std::string& path, std::string* text) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0) text->append(buffer, n);
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
    // The message window's lines end with a line feed alone, as natively.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    hostsim::Host host([](std::string_view text) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    });
    std::string folder;
    std::string script;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--xtras" && hasValue) {
            folder = argv[++i];
        } else if (arg == "--intl" && hasValue) {
            const std::string setting = argv[++i];
            const size_t equals = setting.find('=');
            if (equals == std::string::npos || equals == 0) return usage("--intl takes KEY=VALUE");
            host.setIntl(setting.substr(0, equals), setting.substr(equals + 1));
        } else if (arg == "--fail" && hasValue) {
            host.setFailure(argv[++i], 1);
        } else if (arg.size() > 2 && arg.compare(0, 2, "--") == 0 &&
                   host.hasOption(arg.substr(2))) {
            if (!hasValue || !host.applyOption(arg.substr(2), argv[++i])) {
                return usage(("bad value for " + arg).c_str());
            }
        } else if (script.empty() && arg.compare(0, 2, "--") != 0) {
            script = arg;
        } else {
            return usage(("unknown option " + arg).c_str());
        }
    }
    if (script.empty()) return usage("no script");
    std::string text;
    if (!readFile(script, &text)) return usage(("cannot read " + script).c_str());
    // The settings are in place before any Xtra loads, as the host's machine has them.
    host.applyIntl();
    std::string error;
    if (!host.loadXtras(folder, &error)) {
        std::fprintf(stderr, "hostsim: %s\n", error.c_str());
        return 1;
    }
    const int status = host.runScript(text, &error);
    if (status != 0) std::fprintf(stderr, "hostsim: %s: %s\n", script.c_str(), error.c_str());
    return status;
}
