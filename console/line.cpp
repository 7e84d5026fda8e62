#include "console/line.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>
#include <cstdlib>

#include "cli/report.h"

namespace {

constexpr char default_device[] = "/dev/ttyS0";

}  // namespace

console_line open_console() {
    const char* path = std::getenv("SW_TTY");
    if (path == nullptr) path = default_device;

    const int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) report_and_exit("%s: couldn't open (%d)\n", path, errno);

    // The lock comes before any change to the line, so a waiting second run disturbs nothing.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    if (fcntl(fd, F_SETLKW, &lock) < 0) report_and_exit("%s: couldn't lock (%d)\n", path, errno);

    if (ioctl(fd, TIOCEXCL) < 0) {
        report_and_exit("%s: couldn't put into exclusive mode (%d)\n", path, errno);
    }

    // Stop bits, flow control, CLOCAL and CREAD stay as the device had them: the wiring decides.
    termios settings{};
    tcgetattr(fd, &settings);
    cfmakeraw(&settings);
    cfsetospeed(&settings, B115200);
    cfsetispeed(&settings, B115200);
    tcsetattr(fd, TCSAFLUSH, &settings);
    tcflush(fd, TCIOFLUSH);
    return {fd, path};
}
