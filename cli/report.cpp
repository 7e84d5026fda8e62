#include "cli/report.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

// Unbuffered and with nothing added: each message brings its own newline. No clean-up runs but
// what the console registered to run at exit; the process exit closes the console and releases
// its lock.
void report_and_exit(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    vdprintf(2, format, arguments);
    va_end(arguments);
    std::exit(1);
}

void keep_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free descriptor is this one. Without it there is nowhere to say anything.
        if (open("/dev/null", O_RDWR) != fd) _exit(1);
    }
}
