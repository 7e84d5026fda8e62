// The one failure path: a message on standard error, then exit status 1.
#pragma once

[[noreturn]] void report_and_exit(const char* format, ...) __attribute__((format(printf, 1, 2)));
