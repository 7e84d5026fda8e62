// The one failure path: a message on standard error, then exit status 1.
#pragma once

[[noreturn]] void report_and_exit(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The step that the failure path runs once, after the message and before the exit: the console's
// leave-taking. While it runs, a failure ends the run at once and says nothing. A new step (or
// nullptr: none) starts the failure path afresh.
void run_before_exit(void (*step)(void* context), void* context);
// Whether a failure's message has gone out; safe in a signal handler.
bool failure_reported();

// Opens the null device for any of descriptors 0, 1 and 2 that is closed, so that no later open
// (the console's) becomes one of them and takes what is meant for standard error.
void keep_standard_descriptors();
