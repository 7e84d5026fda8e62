// kestrin: puts switch ports into a VLAN by talking to the switch's serial console.
#include "cli/report.h"
#include "cli/request.h"
#include "console/line.h"
#include "console/prompt.h"
#include "console/receive.h"
#include "dialogue/dialogue.h"

int main(int argc, char** argv) {
    keep_standard_descriptors();
    const vlan_request request = parse_request(argc, argv);
    check_credentials();
    take_host_name();
    check_save();
    const console_line console = open_console();
    run_receive_loop(console.fd, console.path, request);
    return 0;
}
