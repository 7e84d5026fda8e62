// The one failure path: a message on standard error, then exit status 1.
#pragma once

[[noreturn]] void report_and_exit(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Opens the null device for any of descriptors 0, 1 and 2 that is closed, so that no later open
// (the console's) becomes one of them and takes what is meant for standard error.
void keep_standard_descriptors();
