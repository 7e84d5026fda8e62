// Several runs at once: one device is claimed by one run at a time; separate devices don't
// interfere.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "dialogue/credential.h"
#include "sim/formats.h"
#include "sim/rack.h"
#include "sim/switch.h"
#include "tests/harness.h"

namespace {

// Real kestrin processes run against simulated switches, and what each switch received or ended up
// with is compared. The one_device tests hold the console from the test process and take the first
// run's wake bytes before they start the second, so the two overlap: as root the second waits and
// then configures its port, as an ordinary user it fails at once. The eight_devices test starts
// eight simulators, each with its own kestrin, and reads the JSON state they leave.
TEST(one_device, as_root_the_second_run_waits_at_the_lock_then_does_its_job) {
    if (geteuid() != 0) GTEST_SKIP() << "exclusive mode keeps out all but root";
    scripted_console console;
    char* log = nullptr;
    std::size_t log_size = 0;
    console.io.transcript = open_memstream(&log, &log_size);
    simulated_switch sw;
    start_switch(sw, {});

    child_process first = spawn_kestrin({"set", "100", "3"}, console.path());
    const std::string woken = console.take_line();
    ASSERT_EQ(woken, kestrin_wake);
    // take_line has already taken these bytes off the line, so they are handed to the switch here;
    // otherwise it would never see the wake.
    ASSERT_TRUE(switch_input(sw, console.io, woken.data(), woken.size()));
    child_process second = spawn_kestrin({"set", "200", "4t"}, console.path());
    // Unless the second waits at the lock before the first run goes on, there is no wait to test.
    ASSERT_TRUE(waits_for_a_lock(second.pid)) << "the second run never waited at the lock";

    // A pidfd becomes readable when its process exits, which gives the serving loop a descriptor
    // to watch for the first run's end.
    const int first_done = static_cast<int>(syscall(SYS_pidfd_open, first.pid, 0));
    serve_console(sw, console.io, console.pty, first_done);
    close(first_done);
    const child_result second_result = serve_switch(console, sw, second);
    const child_result first_result = finish(first);
    EXPECT_EQ(first_result.status, 0) << first_result.err;
    EXPECT_EQ(second_result.status, 0) << second_result.err;
    // The memory stream's pointer and size are only settled by a flush or close, so log is read
    // after this. The console's pointer is cleared because the stream is gone.
    std::fclose(console.io.transcript);
    console.io.transcript = nullptr;
    const std::string transcript = log;
    // The buffer of open_memstream belongs to the caller; the string above holds its own copy.
    std::free(log);

    // The whole of the first conversation comes before the second one's first byte.
    std::string received;
    // Only the '<' lines, what the switch received, are kept. Each ends in '|', so the expected
    // text also pins where one line stops and the next starts.
    for (const transcript_line& line : read_transcript(transcript)) {
        if (line.direction == '<') received += line.quoted + "|";
    }
    const std::string fallback = default_credential;
    const std::string wake = "\\x04\\x05\\x15|";
    // The same word serves as user name and password, and the transcript shows the password as one
    // asterisk a character.
    const std::string login =
        fallback + "\\r|" + std::string(fallback.size(), '*') + "\\r|enable\\r|config\\r|";
    // The first run logs out: the second finds the console asleep, wakes it with its first
    // nudge and logs in again.
    EXPECT_EQ(received,
              wake + login +
                  "vlan 100\\r|exit\\r|interface gi3\\r|no shutdown\\r|"
                  "switchport mode access\\r|switchport access vlan 100\\r|exit\\r|exit\\r|"
                  "exit\\r|" +
                  wake + "\\r|" + login +
                  "vlan 200\\r|exit\\r|interface gi4\\r|no shutdown\\r|"
                  "switchport mode trunk\\r|switchport trunk allowed vlan add 200\\r|exit\\r|"
                  "exit\\r|exit\\r|");

    EXPECT_TRUE(sw.running.vlans.test(100));
    EXPECT_TRUE(sw.running.vlans.test(200));
    // The ports array counts from 0, so gi3 is ports[2] and gi4 is ports[3].
    EXPECT_FALSE(sw.running.ports[2].shutdown);
    EXPECT_EQ(sw.running.ports[2].access_vlan, 100);
    EXPECT_FALSE(sw.running.ports[3].shutdown);
    EXPECT_TRUE(sw.running.ports[3].trunk);
    EXPECT_TRUE(sw.running.ports[3].allowed.test(200));
}

TEST(one_device, as_a_user_the_second_run_is_turned_away_busy) {
    scripted_console console;
    const ordinary_user as(console.path());
    if (!as.skip_reason.empty()) GTEST_SKIP() << as.skip_reason;
    child_process first = as.spawn_kestrin({"set", "100", "3"}, console.path());
    // The wake shows that the first run has the console open, so the second can't get there before
    // it.
    ASSERT_EQ(console.take_line(), kestrin_wake);

    child_process second = as.spawn_kestrin({"set", "200", "4"}, console.path());
    const child_result turned_away = finish(second);
    // 16 is EBUSY, which opening a terminal in exclusive mode gives to a process without root's
    // privileges.
    EXPECT_EQ(turned_away.err, console.path() + ": couldn't open (16)\n");
    EXPECT_EQ(turned_away.status, 1);

    // No switch answers the first run in this test, so the line is hung up before waiting for it
    // to end.
    hang_up(console.pty);
    finish(first);
}

TEST(eight_devices, eight_runs_at_once_all_succeed) {
    constexpr int runs = 8;
    std::vector<child_process> sims;
    std::vector<std::string> json;
    for (int i = 0; i < runs; ++i) {
        json.push_back(std::string(TEST_SCRATCH_DIR) + "/parallel-" + std::to_string(i) + ".json");
        // A file left by an earlier test run would otherwise pass for this run's result.
        std::remove(json.back().c_str());
        const std::string vlan = std::to_string(300 + i);
        // Run 0 sets VLAN 300 with port 1 as access and port 2 as trunk; run 7 sets VLAN 307 with
        // ports 8 and 9. A different VLAN in each makes any mixing show.
        sims.push_back(spawn(switch_sim_path(),
                             {"kestrin-switch-sim", "--json", json.back(), "--", kestrin_path(),
                              "set", vlan, std::to_string(i + 1), std::to_string(i + 2) + "t"}));
    }
    // Waiting starts only after all eight are spawned, or they would run one after another.
    for (int i = 0; i < runs; ++i) {
        const child_result result = finish(sims[static_cast<std::size_t>(i)]);
        EXPECT_EQ(result.status, 0) << "run " << i << ": " << result.err;
        const std::string text = slurp(json[static_cast<std::size_t>(i)]);
        const json_value state = state_of(text);
        EXPECT_EQ(vlans_of(state), (std::vector<int>{1, 300 + i})) << text;
        EXPECT_EQ(port_of(state, i + 1), (port_state{i + 1, true, false, 300 + i, "1-4094"}));
        EXPECT_EQ(port_of(state, i + 2), (port_state{i + 2, true, true, 1, "1-4094"}));
    }
}

}  // namespace
