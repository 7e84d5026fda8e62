// The receive loop in time of its own, through the fuzz target's link-time seams: a bound of
// minutes is checked without waiting for it.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/request.h"
#include "console/receive.h"
#include "fuzz/seams.h"

namespace {

// The console's side as the seams play it: chunks of text, waits that time out, slow waits.
struct console_events {
    std::vector<std::uint8_t> bytes;

    void say(const std::string& text) {
        bytes.push_back(static_cast<std::uint8_t>(text.size() - 1));
        bytes.insert(bytes.end(), text.begin(), text.end());
    }
    void silence(int seconds) { bytes.insert(bytes.end(), static_cast<std::size_t>(seconds), event_timeout); }
    void slowly_say(const std::string& text) {
        bytes.push_back(event_slow);
        say(text);
    }
};

// Runs the loop to its end; returns the message, or "" when it ended with the job done.
std::string run_loop(const console_events& events) {
    vlan_request request{};
    request.vlan = 100;
    request.ports[0] = {3, 0};
    request.port_count = 1;
    unsetenv("SW_USER");
    unsetenv("SW_PASS");
    seams = fuzz_seams{};
    seams.events = events.bytes.data();
    seams.events_left = events.bytes.size();
    seams.active = true;
    if (setjmp(seams.ended) == 0) {
        run_receive_loop(3, "/dev/seam", request);
        seams.active = false;
        return "";
    }
    seams.active = false;
    return seams.message;
}

// A console that shows "Username:" every ten seconds amid log lines gets far fewer than 32
// prompts in five minutes: the bound in time ends it.
TEST(receive_loop_in_time, a_run_that_gets_no_further_for_five_minutes_ends) {
    console_events events;
    for (int prompt = 0; prompt < 40; ++prompt) {
        events.silence(3);
        for (int log = 0; log < 7; ++log) events.slowly_say("%LINK-3-UPDOWN: gi7 up\r\n");
        events.say("\r\nUsername: ");
    }
    EXPECT_EQ(run_loop(events), "/dev/seam: no progress in 5 minutes at the user name, give up...\n");
    EXPECT_GE(seams.now_ns, 300'000'000'000);
    EXPECT_LT(seams.now_ns, 310'000'000'000);
}

}  // namespace
