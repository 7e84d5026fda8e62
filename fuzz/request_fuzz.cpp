// Any argument list either becomes a request inside its ranges or ends the run the way the
// command line says: the help line and status 0, or one of its messages and status 1.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/report.h"
#include "cli/request.h"
#include "fuzz/seams.h"

namespace {

// Turns raw bytes into an argument list, runs parse_request on it and aborts when the outcome
// breaks the command line's rules. LLVMFuzzerTestOneInput builds argv, arms the shared seams and
// calls the parser under setjmp. A returned request goes to check_request; a run that calls exit
// comes back through longjmp and goes to check_ending, which works out the expected text from argv
// and compares it with what the seams caught. The seams must be reset and armed before the parser
// runs, and disarmed before either check.
constexpr int most_arguments = 40;

[[noreturn]] void fault(const char* what, int argc, char** argv) {
    std::fprintf(stderr, "request fuzz: %s; arguments:", what);
    for (int i = 1; i < argc; ++i) std::fprintf(stderr, " [%s]", argv[i]);
    std::fprintf(stderr, "\n");
    std::abort();
}

// What strtoul in base 10 makes of the whole text, as the command line reads a number.
bool whole_number(const char* text, std::uint64_t& value, bool allow_t) {
    // Text without digits leaves end at its start and value at 0, so "" passes here with 0, and so
    // does "t" when allow_t is set. Callers must therefore test the range as well.
    char* end = nullptr;
    value = std::strtoul(text, &end, 10);
    if (allow_t && *end == 't') ++end;
    return *end == '\0';
}

void check_request(const vlan_request& request, int argc, char** argv) {
    if (argc < 4 || std::strcmp(argv[1], "set") != 0) fault("accepted without set", argc, argv);
    if (request.vlan < 1 || request.vlan > max_vlan) fault("vlan out of range", argc, argv);
    if (request.port_count != argc - 3 || request.port_count < 1 ||
        request.port_count > max_ports) {
        fault("port count wrong", argc, argv);
    }
    // Runs past port_count to the end of the array, because entries the request does not use must
    // still be zero.
    for (int i = 0; i < max_ports; ++i) {
        const port_setting& setting = request.ports[i];
        if (i >= request.port_count) {
            if (setting.port != 0 || setting.tagged != 0) fault("unused entry set", argc, argv);
            continue;
        }
        if (setting.port < 1 || setting.port > max_ports) fault("port out of range", argc, argv);
        const char* text = argv[3 + i];
        const bool tagged = std::strchr(text, 't') != nullptr;
        if (setting.tagged != (tagged ? 1 : 0)) fault("tagged flag wrong", argc, argv);
    }
}

void check_ending(int argc, char** argv) {
    const bool help = argc > 1 && std::strcmp(argv[1], "help") == 0;
    if (help) {
        if (seams.status != 0 || std::strcmp(seams.help,
                                             "kestrin: kestrin(TG-NET S3500-15G-2F), "
                                             "ports: 18 (cpu @ 15), vlans: 4094") != 0) {
            fault("help ended wrongly", argc, argv);
        }
        return;
    }
    if (seams.status != 1) fault("failure with a status other than 1", argc, argv);
    const char* message = seams.message;
    const std::size_t length = std::strlen(message);
    if (length == 0 || message[length - 1] != '\n') fault("message without newline", argc, argv);

    // The first check that fails decides the message.
    std::uint64_t value = 0;
    // An argument has at most 4095 characters here, so no expected text is cut.
    char expected[8192];
    if (argc < 4) {
        std::snprintf(expected, sizeof expected, "usage: %s set VLAN PORT [PORT...]\n", argv[0]);
    } else if (std::strcmp(argv[1], "set") != 0) {
        std::snprintf(expected, sizeof expected, "unknown command: %s\n", argv[1]);
    } else if (!whole_number(argv[2], value, false) || value == 0 || value > max_vlan) {
        std::snprintf(expected, sizeof expected, "bad vlan: %s\n", argv[2]);
    } else if (argc - 3 > max_ports) {
        std::snprintf(expected, sizeof expected, "too many ports, limited to 18.\n");
    } else {
        int bad = 3;
        while (bad < argc && whole_number(argv[bad], value, true) && value >= 1 &&
               value <= max_ports) {
            ++bad;
        }
        // Each port word fits, so nothing justified the refusal. Stopping here also keeps
        // argv[bad] below from being the null that ends argv.
        if (bad == argc) fault("rejected a good request", argc, argv);
        std::snprintf(expected, sizeof expected, "bad port: %s\n", argv[bad]);
    }
    if (std::strcmp(message, expected) != 0) {
        fault(message, argc, argv);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The input is the arguments, each ended by a zero byte.
    static char storage[4096];
    const std::size_t used = size < sizeof storage - 1 ? size : sizeof storage - 1;
    std::memcpy(storage, data, used);
    storage[used] = '\0';
    static char program[] = "kestrin";
    char* argv[most_arguments + 2] = {program};
    int argc = 1;
    // cppcheck-suppress knownConditionTrueFalse ; it takes size for a constant
    for (std::size_t at = 0; at < used && argc <= most_arguments;) {
        argv[argc++] = storage + at;
        at += std::strlen(storage + at) + 1;
    }
    argv[argc] = nullptr;

    seams = fuzz_seams{};
    // Each input is a run of its own, which has reported nothing yet.
    run_before_exit(nullptr, nullptr);
    seams.active = true;
    if (setjmp(seams.ended) == 0) {
        const vlan_request request = parse_request(argc, argv);
        seams.active = false;
        check_request(request, argc, argv);
    } else {
        seams.active = false;
        check_ending(argc, argv);
    }
    return 0;
}
