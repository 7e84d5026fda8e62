/*
 * Turns the command line into a vlan_request or ends the process: with status 0 after help, with 1
 * through report_and_exit. main calls it before it opens the console, so a refused request never
 * touches the device.
 */
#include "cli/request.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/report.h"

namespace {

constexpr char help_line[] =
    "kestrin: kestrin(TG-NET S3500-15G-2F), ports: 18 (cpu @ 15), vlans: 4094";

}  // namespace

vlan_request parse_request(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "help") == 0) {
        std::puts(help_line);
        std::exit(0);
    }
    if (argc < 4) {
        // A process may be started with no argv[0] at all.
        report_and_exit("usage: %s set VLAN PORT [PORT...]\n", argc > 0 ? argv[0] : "kestrin");
    }
    if (std::strcmp(argv[1], "set") != 0) report_and_exit("unknown command: %s\n", argv[1]);

    vlan_request request{};
    char* end = nullptr;
    request.vlan = std::strtoul(argv[2], &end, 10);
    // Text without digits gives 0; an overflow gives the largest value, above max_vlan.
    if (*end != '\0' || request.vlan == 0 || request.vlan > max_vlan) {
        report_and_exit("bad vlan: %s\n", argv[2]);
    }

    // Keeps the loop below inside the fixed array.
    if (argc - 3 > max_ports) report_and_exit("too many ports, limited to %d.\n", max_ports);

    for (int argument = 3; argument < argc; ++argument) {
        port_setting& setting = request.ports[request.port_count];
        setting.port = std::strtoul(argv[argument], &end, 10);
        // "12t" stops at the t; stepping over it lets the next check refuse "12tt".
        if (*end == 't') {
            setting.tagged = 1;
            ++end;
        }
        if (*end != '\0' || setting.port == 0 || setting.port > max_ports) {
            report_and_exit("bad port: %s\n", argv[argument]);
        }
        ++request.port_count;
    }
    return request;
}
