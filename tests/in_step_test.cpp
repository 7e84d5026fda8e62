// The real kestrin on the real kestrin-switch-sim where the console shows more prompts than
// kestrin's lines ask for, or says no in words kestrin must read: it keeps in step by the echo,
// never types a credential at the wrong prompt, never sends a line twice that the console took,
// and never reports done with an asked port not as asked.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/formats.h"
#include "sim/model.h"
#include "tests/harness.h"

namespace {

std::string scratch(const std::string& name) {
    return std::string(TEST_SCRATCH_DIR) + "/" + name + "-" + std::to_string(getpid());
}

std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// "1,100,101" or "1,99-101" holds 100: the list read as the simulator reads one.
bool list_holds(const std::string& list, int vlan) {
    vlan_set vlans;
    return vlan_option(list, vlans) && vlans.test(static_cast<std::size_t>(vlan));
}

// An asked port as asked: enabled, an access port in the VLAN, or a trunk that allows it (which
// may allow another as well: a garbled trunk line can have added one).
bool as_asked(const json_value& state, int port, bool tagged, int vlan) {
    const port_state got = port_of(state, port);
    if (got.port != port || !got.enabled || got.trunk != tagged) return false;
    return tagged ? list_holds(got.allowed, vlan) : got.access_vlan == vlan;
}

bool vlan_made(const json_value& state, int vlan) {
    const std::vector<int> vlans = vlans_of(state);
    return std::find(vlans.begin(), vlans.end(), vlan) != vlans.end();
}

// What the console got from kestrin, line by line: the transcript's "<" chunks decoded, split at
// carriage returns, the nudges (empty lines) and the wake left out.
std::vector<std::string> lines_received(const std::string& transcript) {
    std::string bytes;
    for (const transcript_line& line : read_transcript(transcript)) {
        if (line.direction == '<' && line.bytes != kestrin_wake) bytes += line.bytes;
    }
    std::vector<std::string> received;
    std::string current;
    for (const char byte : bytes) {
        if (byte != '\r') {
            current += byte;
        } else if (!current.empty()) {
            received.push_back(current);
            current.clear();
        }
    }
    return received;
}

// Every reply 1.2 s late, as on a switch that asks a central server about each line: kestrin's
// nudge after a silent second brings a second prompt each time. The job completes, and the
// console gets each line of the course once.
TEST(in_step, slow_console_gets_each_line_once) {
    const sim_run run = run_sim("reply_delay_1200", {"--reply-delay", "1200"}, {"set", "100", "3"});
    EXPECT_EQ(run.result.status, 0) << run.result.err;
    const json_value state = state_of(run.json);
    EXPECT_TRUE(vlan_made(state, 100));
    EXPECT_TRUE(as_asked(state, 3, false, 100)) << run.json;
    const std::vector<std::string> course = {"tulka",
                                             "*****",
                                             "enable",
                                             "config",
                                             "vlan 100",
                                             "exit",
                                             "interface gi3",
                                             "no shutdown",
                                             "switchport mode access",
                                             "switchport access vlan 100",
                                             "exit",
                                             "exit",
                                             "exit"};  // the logout
    EXPECT_EQ(lines_received(run.transcript), course) << run.transcript;
}

// Consoles that behave as real ones do, each fault of the simulator's: a login checked for seconds,
// log messages in bursts, a lost byte, a refusal after the prompt, prompt text in a banner, a
// question pending, line ends with a zero byte. Every run ends as the row says; one that ends with
// status 0 leaves every asked port as asked, and every login but its last was refused; the
// password is never on the screen, and the user name only after "Username:", once a login (a
// console that does not echo shows it nowhere, and its login prompt with nothing after it).
struct console_case {
    const char* name;
    std::vector<std::string> sim_args;
    std::vector<std::string> ports;  // of "set 100 ..."
    int status = 0;
    std::string message{};      // after the device; empty when the run succeeds
    unsigned most_logins = 1;   // the login prompt answered at most this often
    unsigned least_logins = 1;  // and at least
    bool echoes = true;         // the console echoes what is typed (--no-echo: not)
    // "% Login invalid" shown this often: -1, every login but the last (a restart of the switch
    // ends a login that is no refusal, and a garbled user name is a login of its own).
    int refusals = -1;
};

void PrintTo(const console_case& c, std::ostream* out) {
    *out << c.name;
}

class real_console : public testing::TestWithParam<console_case> {};

TEST_P(real_console, ends_as_asked_and_shows_no_credential) {
    const console_case& c = GetParam();
    const std::string screen = scratch(std::string("screen-") + c.name);
    std::vector<std::string> sim_args = {"--user",   "adm1n",    "--password",
                                         "S3cretPW", "--screen", screen};
    sim_args.insert(sim_args.end(), c.sim_args.begin(), c.sim_args.end());
    std::vector<std::string> job = {"set", "100"};
    job.insert(job.end(), c.ports.begin(), c.ports.end());
    const sim_run run = run_sim(std::string("console_") + c.name, sim_args, job,
                                {"SW_USER=adm1n", "SW_PASS=S3cretPW"});
    const std::string shown = slurp(screen);
    std::remove(screen.c_str());
    EXPECT_EQ(run.result.status, c.status) << run.result.err << run.transcript;
    if (c.message.empty()) {
        EXPECT_EQ(run.result.err, "");
    } else {
        EXPECT_EQ(run.result.err, pts_device_of(run.result.err) + c.message);
    }
    if (run.result.status == 0) {
        const json_value state = state_of(run.json);
        EXPECT_TRUE(vlan_made(state, 100)) << run.json;
        EXPECT_FALSE(state.member("logged_in").boolean) << run.json;
        for (const std::string& port : c.ports) {
            const bool tagged = port.back() == 't';
            EXPECT_TRUE(as_asked(state, std::stoi(port), tagged, 100))
                << testing::PrintToString(port_of(state, std::stoi(port)));
        }
    }
    EXPECT_EQ(shown.find("S3cretPW"), std::string::npos) << shown;
    const std::size_t logins = count_of(shown, c.echoes ? "Username: adm1n" : "Username: \n");
    EXPECT_EQ(count_of(shown, "adm1n"),
              (c.echoes ? logins : 0U) + count_of(shown, "from console by adm1n"))
        << shown;
    EXPECT_GE(logins, c.least_logins) << shown;
    EXPECT_LE(logins, c.most_logins) << shown;
    if (run.result.status == 0 && logins > 0) {
        const std::size_t refusals =
            c.refusals >= 0 ? static_cast<std::size_t>(c.refusals) : logins - 1;
        EXPECT_EQ(count_of(shown, "% Login invalid"), refusals) << shown;
    }
}

// Every port of the switch, the even ones trunks.
std::vector<std::string> every_port() {
    std::vector<std::string> ports;
    for (int port = 1; port <= 18; ++port)
        ports.push_back(std::to_string(port) + (port % 2 == 0 ? "t" : ""));
    return ports;
}

// A banner line that starts with a prompt's text, split by a console server: the text after the
// prompt comes MS later. No password is typed into it; a user name costs at most one login.
std::vector<console_case> split_banners() {
    std::vector<console_case> cases;
    static std::vector<std::string> names;
    for (const char* rate : {"115200", "9600"}) {
        for (const char* ms : {"5", "25", "50"}) {
            for (const char* prompt : {"Password: ", "Username: "}) {
                names.push_back(std::string("banner_") + (prompt[0] == 'P' ? "password" : "user") +
                                "_split_" + ms + "_ms_at_" + rate);
                const bool user = prompt[0] == 'U';
                cases.push_back({nullptr,
                                 {"--rate", rate, "--banner-split", ms, "--banner",
                                  std::string(prompt) + "see the wiki, page 12."},
                                 {"3"},
                                 0,
                                 "",
                                 user && std::string(ms) != "5" ? 2U : 1U});
            }
        }
    }
    for (std::size_t at = 0; at < cases.size(); ++at) cases[at].name = names[at].c_str();
    return cases;
}

INSTANTIATE_TEST_SUITE_P(split, real_console, testing::ValuesIn(split_banners()),
                         [](const testing::TestParamInfo<console_case>& info) {
                             return std::string(info.param.name);
                         });

// The consoles of a console server and of a last operator: no echo at all; each carriage return
// turned into CR LF, so the login can never get through (the LF is an empty password) and is
// refused twice with no credential shown; the VLAN refused as VLAN mode is left, once and every
// time; a configuration mode kestrin has no line for.
INSTANTIATE_TEST_SUITE_P(
    servers_and_operators, real_console,
    testing::Values(
        console_case{
            "a_console_that_does_not_echo", {"--no-echo"}, {"3", "5t"}, 0, "", 1, 1, false},
        console_case{"a_console_server_that_adds_a_line_feed",
                     {"--cr-to-crlf"},
                     {"3"},
                     1,
                     ": login refused (% Login invalid), give up...\n",
                     2,
                     2},
        console_case{"the_vlan_refused_once_as_vlan_mode_is_left",
                     {"--vlan-commit-refusal",
                      "1:% Failed to create VLANs 100\nVLAN(s) not available in Port Manager."},
                     {"5t"}},
        console_case{"the_vlan_refused_every_time_as_vlan_mode_is_left",
                     {"--vlan-commit-refusal",
                      "% Failed to create VLANs 100\nVLAN(s) not available in Port Manager."},
                     {"5t"},
                     1,
                     ": \"vlan 100\" refused (% Failed to create VLANs 100), give up...\n"},
        console_case{
            "left_in_interface_range_mode", {"--start", "interface-range"}, {"3"}, 0, "", 0, 0},
        console_case{"left_in_line_mode", {"--start", "line"}, {"3"}, 0, "", 0, 0}),
    [](const testing::TestParamInfo<console_case>& info) { return std::string(info.param.name); });

// Under logging synchronous every log message brings the prompt back: paced at 115200 with the
// messages 10 ms after their changes, an 18-port job still logs in once.
INSTANTIATE_TEST_SUITE_P(
    all, real_console,
    testing::Values(
        console_case{"logging_synchronous_every_port",
                     {"--rate", "115200", "--log-delay", "10", "--logging-synchronous"},
                     every_port()},
        console_case{"login_checked_for_two_seconds", {"--login-delay", "2100"}, {"3", "5t"}},
        console_case{"login_checked_for_three_seconds",
                     {"--login-delay", "3000", "--enable-secret", "en4ble"},
                     {"3"},
                     1,
                     ": enable password refused, give up..."
                     "\n"},
        console_case{
            "log_bursts_under_logging_synchronous",
            {"--log-burst", "--logging-synchronous", "--log-delay", "0", "--rate", "115200"},
            {"3", "5t", "7"}},
        console_case{"slow_replies_and_synchronous_logging",
                     {"--reply-delay", "1200", "--logging-synchronous", "--log-delay", "10"},
                     {"3", "5t"}},
        // The seventh line the console gets is "interface gi11": it runs as "interface gi1".
        console_case{"a_lost_byte", {"--lose-last-byte", "7"}, {"11"}},
        // The tenth is "switchport access vlan 100", refused after its prompt.
        console_case{"a_refusal_after_the_prompt", {"--late-refusal", "10"}, {"3", "5t"}},
        console_case{"prompt_text_in_a_banner",
                     {"--rate", "115200", "--banner",
                      "Authorised access only. Password: rotate every 90 days.\nSwitch> and "
                      "Switch# belong to netops."},
                     {"3"}},
        console_case{
            "a_question_pending", {"--pending-question", "Proceed with reload? [confirm]"}, {"3"}},
        console_case{"line_ends_with_a_zero_byte", {"--cr-nul"}, {"3", "5t"}},
        console_case{"a_console_at_press_return", {"--press-return"}, {"3"}},
        // The switch restarts on the password (the second line), or on the user name, and the
        // user name after the restart arrives garbled: the restart is no refused login, so the
        // login is refused once and goes a third time (two of them as "adm1n").
        console_case{"a_restart_on_the_password_then_a_refused_login",
                     {"--restart-after", "2", "--garble-line", "3"},
                     {"3"},
                     0,
                     "",
                     2,
                     2,
                     true,
                     1},
        console_case{"a_restart_on_the_user_name_then_a_refused_login",
                     {"--restart-after", "1", "--garble-line", "2"},
                     {"3"},
                     0,
                     "",
                     2,
                     2,
                     true,
                     1},
        // The eighth line is "no shutdown" on gi3: the job starts again after the login.
        console_case{"a_restart_in_configuration_mode",
                     {"--restart-after", "8"},
                     {"3", "5t"},
                     0,
                     "",
                     2,
                     2,
                     true,
                     0},
        console_case{"prompt_text_starting_a_banner_at_9600",
                     {"--rate", "9600", "--banner", "Password: rotate every 90 days."},
                     {"3"}}),
    [](const testing::TestParamInfo<console_case>& info) { return std::string(info.param.name); });

TEST(in_step, a_lost_byte_leaves_the_other_port_alone) {
    const sim_run run = run_sim("lost_byte_gi1", {"--lose-last-byte", "7"}, {"set", "100", "11"});
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    const json_value state = state_of(run.json);
    EXPECT_EQ(port_of(state, 1), (port_state{1, false, false, 1, "1-4094"}));
}

TEST(in_step, a_pending_question_is_declined) {
    const sim_run run =
        run_sim("question_declined", {"--pending-question", "Proceed with reload? [confirm]"},
                {"set", "100", "3"});
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    EXPECT_EQ(state_of(run.json).member("question").text, "declined") << run.json;
}

// Each way a console says no to a port line, every time it comes: the run ends with status 1 and
// one message naming the line and showing the console's words, made printable; never status 0
// with the port not as asked.
struct refusal_case {
    const char* name;
    std::string text;   // the console's refusal, as --refuse-port-line gives it
    std::string shown;  // in the message
};

void PrintTo(const refusal_case& c, std::ostream* out) {
    *out << c.name;
}

class refused_port_line : public testing::TestWithParam<refusal_case> {};

TEST_P(refused_port_line, ends_the_run_naming_the_line_and_the_words) {
    const refusal_case& c = GetParam();
    const sim_run run =
        run_sim(std::string("refusal_") + c.name,
                {"--refuse-port-line", "switchport access vlan:" + c.text}, {"set", "100", "3"});
    EXPECT_EQ(run.result.status, 1) << testing::PrintToString(port_of(state_of(run.json), 3));
    const std::string& err = run.result.err;
    EXPECT_EQ(err.rfind("/dev/pts/", 0), 0U) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    EXPECT_NE(err.find("\"switchport access vlan 100\" on gi3"), std::string::npos) << err;
    EXPECT_NE(err.find(c.shown), std::string::npos) << err;
    EXPECT_EQ(err.find('\x1b'), std::string::npos) << err;
}

const std::string caret_refusal = "% Invalid input detected at '^' marker.";

INSTANTIATE_TEST_SUITE_P(
    all, refused_port_line,
    testing::Values(
        refusal_case{"command_rejected", "Command rejected: Bad VLAN list",
                     "Command rejected: Bad VLAN list"},
        refusal_case{"authorization_failed", "Command authorization failed.",
                     "Command authorization failed."},
        refusal_case{"vlan_does_not_exist", "% VLAN does not exist.", "% VLAN does not exist."},
        refusal_case{"interface_busy", "% Interface is busy.", "% Interface is busy."},
        refusal_case{"bad_vlan_list", "% Bad VLAN list", "% Bad VLAN list"},
        refusal_case{"command_rejected_after_a_percent", "%Command rejected: not allowed",
                     "%Command rejected: not allowed"},
        refusal_case{"leading_spaces", "   " + caret_refusal, caret_refusal},
        refusal_case{"in_colour", "\x1b[31m" + caret_refusal + "\x1b[0m", caret_refusal}),
    // An error line before more log than the window holds is a scripted course in
    // console_test.cpp: the simulator would page so long a refusal at its " --More-- ".
    [](const testing::TestParamInfo<refusal_case>& info) { return std::string(info.param.name); });

}  // namespace

// A noisy line: each bit flipped with probability 1e-4 in both directions, unpaced, for a fixed
// list of seeds (the last ones found where today's kestrin reports done with a port not as asked;
// the flips are the same for the same seed and the same bytes). A run may fail; it must never end
// with status 0 and an asked port not as asked.
// Before the echo was read, kestrin reported done after seeds 245, 251, 363 and 448 with the
// switch not as asked.
TEST(in_step, noise_soak_never_reports_done_with_a_port_not_as_asked) {
    std::vector<int> seeds;
    for (int seed = 1; seed <= 28; ++seed) seeds.push_back(seed);
    seeds.insert(seeds.end(), {245, 251, 363, 448});
    struct soak_run {
        int seed;
        std::string json;
        child_process sim;
    };
    std::vector<soak_run> runs;
    int done_as_asked = 0;
    int failed = 0;
    const auto finish_one = [&](soak_run& one) {
        const child_result result = finish(one.sim);
        const std::string json = slurp(one.json);
        std::remove(one.json.c_str());
        if (result.status != 0) {
            ++failed;
            return;
        }
        const json_value state = state_of(json);
        const bool asked = vlan_made(state, 100) && as_asked(state, 3, false, 100) &&
                           as_asked(state, 5, true, 100) && as_asked(state, 7, false, 100);
        EXPECT_TRUE(asked) << "seed " << one.seed << ":\n" << json;
        done_as_asked += asked ? 1 : 0;
    };
    // A few at once: most of a run is kestrin's one-second wait for a prompt lost to the noise.
    constexpr std::size_t at_once = 16;
    for (const int seed : seeds) {
        const std::string json = scratch("soak-" + std::to_string(seed)) + ".json";
        runs.push_back({seed, json,
                        spawn(switch_sim_path(),
                              {"kestrin-switch-sim", "--line-noise", "1e-4," + std::to_string(seed),
                               "--trunk-allowed", "1", "--json", json, "--", kestrin_path(), "set",
                               "100", "3", "5t", "7"})});
        if (runs.size() == at_once) {
            for (soak_run& one : runs) finish_one(one);
            runs.clear();
        }
    }
    for (soak_run& one : runs) finish_one(one);
    std::printf("noise soak: %zu seeds, %d done as asked, %d failed\n", seeds.size(), done_as_asked,
                failed);
}
