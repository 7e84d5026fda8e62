// The real kestrin against the real kestrin-switch-sim: the switch's state after the run is the
// proof.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "console/prompt.h"
#include "sim/formats.h"
#include "tests/harness.h"

namespace {

// A shell command that waits until the transcript at path holds each of texts (written plain
// in it: no byte that the transcript escapes), whoever read them off the line.
std::string until_transcribed(const std::string& path, const std::vector<std::string>& texts) {
    std::string all;
    for (const std::string& text : texts)
        all += (all.empty() ? "" : " && ") + ("grep -qF -- '" + text + "' '" + path + "'");
    return "until " + all + "; do sleep 0.05; done";
}

struct course_case {
    const char* name;
    std::vector<std::string> sim_args;
    std::vector<std::string> kestrin_args;
    std::vector<port_state> ports;  // every port not named here must be as it started
    std::vector<std::string> env = {};
};

void PrintTo(const course_case& c, std::ostream* out) {
    *out << c.name;
}

constexpr char all_vlans[] = "1-4094";

std::vector<std::string> all_ports_mixed() {
    std::vector<std::string> args = {"set", "200"};
    for (int port = 1; port <= 18; ++port) {
        args.push_back(std::to_string(port) + (port % 2 == 0 ? "t" : ""));
    }
    return args;
}

std::vector<port_state> all_ports_mixed_state() {
    std::vector<port_state> ports;
    for (int port = 1; port <= 18; ++port) {
        const bool tagged = port % 2 == 0;
        ports.push_back({port, true, tagged, tagged ? 1 : 200, all_vlans});
    }
    return ports;
}

// The longest name whose prompts leave room for a scrolled echo on an 80-column line, with every
// kind of character a name may have.
std::string longest_host_name() {
    const std::string name = "Core_2.lab-sw3";
    return name + std::string(max_host_name_length - name.size(), 'x');
}

const std::vector<std::string> one_untagged_one_tagged = {"set", "100", "3", "5t"};
// A trunk allows every VLAN until told otherwise, as on IOS: "add" leaves it at all of them.
const std::vector<port_state> port_3_and_5 = {{3, true, false, 100, all_vlans},
                                              {5, true, true, 1, all_vlans}};

// The same course against one console of its own and against a rack of one: the rack's loop
// must give kestrin the same line.
void check_course(const course_case& c, bool in_a_rack) {
    std::vector<std::string> sim_args = c.sim_args;
    if (in_a_rack) sim_args.insert(sim_args.end(), {"--consoles", "1"});
    const sim_run run =
        run_sim(std::string(c.name) + (in_a_rack ? "_rack" : ""), sim_args, c.kestrin_args, c.env);
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    EXPECT_EQ(run.result.err, "");
    const std::string vlan = c.kestrin_args[1];
    const bool started_enabled =
        std::find(sim_args.begin(), sim_args.end(), "--ports-enabled") != sim_args.end();
    // A rack's state is the member of each console.
    const json_value whole = state_of(run.json);
    const json_value& state = in_a_rack ? whole.member("sw1") : whole;
    EXPECT_EQ(vlans_of(state), (std::vector<int>{1, std::stoi(vlan)})) << run.json;
    for (int port = 1; port <= 18; ++port) {
        port_state expected{port, started_enabled, false, 1, all_vlans};
        for (const port_state& configured : c.ports) {
            if (configured.port == port) expected = configured;
        }
        EXPECT_EQ(port_of(state, port), expected);
    }
}

class switch_course : public testing::TestWithParam<course_case> {};
class switch_course_in_a_rack : public testing::TestWithParam<course_case> {};

TEST_P(switch_course, leaves_the_switch_configured) {
    check_course(GetParam(), false);
}

TEST_P(switch_course_in_a_rack, leaves_the_switch_configured) {
    check_course(GetParam(), true);
}

const std::vector<course_case> course_cases = {
    course_case{"one_port", {}, {"set", "100", "3"}, {{3, true, false, 100, all_vlans}}},
    course_case{"all_ports_tagged_and_untagged", {}, all_ports_mixed(), all_ports_mixed_state()},
    course_case{"repeated_port", {}, {"set", "100", "3", "3t"}, {{3, true, true, 100, all_vlans}}},
    course_case{"from_user_exec", {"--start", "user"}, one_untagged_one_tagged, port_3_and_5},
    course_case{
        "from_privileged", {"--start", "privileged"}, one_untagged_one_tagged, port_3_and_5},
    course_case{"from_config", {"--start", "config"}, one_untagged_one_tagged, port_3_and_5},
    course_case{"from_vlan_mode", {"--start", "vlan"}, one_untagged_one_tagged, port_3_and_5},
    course_case{
        "from_interface_mode", {"--start", "interface"}, one_untagged_one_tagged, port_3_and_5},
    // The last operator left "shutdown" typed at gi1's prompt: the wake clears it, wherever
    // the cursor was, so the first carriage return runs nothing and gi1 stays enabled.
    course_case{"half_typed_line_cleared",
                {"--start", "interface", "--ports-enabled", "--half-typed", "shutdown"},
                one_untagged_one_tagged,
                port_3_and_5},
    course_case{"half_typed_line_cleared_from_its_middle",
                {"--start", "interface", "--ports-enabled", "--half-typed", "3:shutdown"},
                one_untagged_one_tagged,
                port_3_and_5},
    // The EOT takes the space under the cursor, and the line left is "shutdown" whole: only
    // Ctrl-E before Ctrl-U clears it.
    course_case{"half_typed_line_cleared_from_its_start",
                {"--start", "interface", "--ports-enabled", "--half-typed", "0: shutdown"},
                one_untagged_one_tagged,
                port_3_and_5},
    course_case{"refused_interface_line",
                {"--refuse-interface", "1"},
                one_untagged_one_tagged,
                port_3_and_5},
    course_case{
        "link_log_cuts_into_the_prompt", {"--link-log"}, one_untagged_one_tagged, port_3_and_5},
    course_case{"login_prompt_only_after_a_nudge",
                {"--login-needs-return", "--reply-delay", "200"},
                {"set", "100", "3"},
                {{3, true, false, 100, all_vlans}}},
    course_case{"lost_line_recovered_by_a_nudge",
                {"--drop-line", "3"},
                one_untagged_one_tagged,
                port_3_and_5},
    course_case{"paced_at_115200", {"--rate", "115200"}, one_untagged_one_tagged, port_3_and_5},
    course_case{"banner_before_the_login",
                {"--rate", "9600", "--banner", "Authorised use only\nLab 3, rack 2"},
                {"set", "100", "3"},
                {{3, true, false, 100, all_vlans}}},
    course_case{"press_return_to_get_started",
                {"--press-return"},
                {"set", "100", "3"},
                {{3, true, false, 100, all_vlans}}},
    course_case{"enable_asks_the_password",
                {"--enable-secret", "tulka"},
                {"set", "100", "3"},
                {{3, true, false, 100, all_vlans}}},
    course_case{"enable_password_of_its_own",
                {"--enable-secret", "en%able"},
                {"set", "100", "3"},
                {{3, true, false, 100, all_vlans}},
                {"SW_ENABLE_PASS=en%able"}},
    course_case{"other_credentials",
                {"--user", "ops", "--password", "x%sy"},
                {"set", "100", "3"},
                {{3, true, false, 100, all_vlans}},
                {"SW_USER=ops", "SW_PASS=x%sy"}},
    course_case{"named_switch",
                {"--hostname", "lab-sw3"},
                one_untagged_one_tagged,
                port_3_and_5,
                {"SW_HOSTNAME=lab-sw3"}},
    course_case{"longest_host_name",
                {"--hostname", longest_host_name()},
                one_untagged_one_tagged,
                port_3_and_5,
                {"SW_HOSTNAME=" + longest_host_name()}}};

std::string course_name(const testing::TestParamInfo<course_case>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(all, switch_course, testing::ValuesIn(course_cases), course_name);
INSTANTIATE_TEST_SUITE_P(all, switch_course_in_a_rack, testing::ValuesIn(course_cases),
                         course_name);

// One line of a three-port job at fault, at every position: lost on the wire, garbled by line
// noise into a line the console refuses, changed in its last digit into another valid line, or
// taken as sent with its echo garbled. The run either leaves the switch as asked with status 0,
// or fails with status 1 and one message line; now that the console's echo says what it took,
// every position recovers, the "vlan" line's (the fifth) too, but a lost password's. A changed
// digit can leave behind what the changed line did (VLAN 101, or 101 on the trunk too), which
// kestrin does not undo. Trunks allow VLAN 1 alone at first and a missing access VLAN is refused,
// so that every line not taken would show in the state.
enum class line_fault { lost, garbled, digit_changed, echo_garbled };

struct line_fault_case {
    line_fault fault;
    int line;
};

constexpr const char* line_fault_names[] = {"lost_", "garbled_", "digit_changed_", "echo_garbled_"};
constexpr const char* line_fault_options[] = {"--drop-line", "--garble-line", "--change-digit",
                                              "--garble-echo"};

void PrintTo(const line_fault_case& c, std::ostream* out) {
    *out << line_fault_names[static_cast<int>(c.fault)] << c.line;
}

class one_line_at_fault : public testing::TestWithParam<line_fault_case> {};

// What kestrin wrote and what the console echoed, each all of it.
std::pair<std::string, std::string> conversation_of(const std::string& transcript) {
    std::pair<std::string, std::string> both;
    for (const transcript_line& line : read_transcript(transcript)) {
        if (line.direction == '<') both.first += line.bytes;
        if (line.direction == '=') both.second += line.bytes;
    }
    return both;
}

const std::pair<std::string, std::string>& normal_conversation() {
    static const std::pair<std::string, std::string> both = conversation_of(
        run_sim("line_fault_none", {"--trunk-allowed", "1", "--access-vlan-must-exist"},
                {"set", "100", "3", "5t", "7"})
            .transcript);
    return both;
}

constexpr int password_line = 2;
constexpr int vlan_line = 5;
constexpr int trunk_line = 15;  // "switchport trunk allowed vlan add 100" on gi5

TEST_P(one_line_at_fault, never_reports_done_with_the_switch_not_as_asked) {
    const line_fault_case& c = GetParam();
    std::ostringstream name;
    PrintTo(c, &name);
    const sim_run run =
        run_sim("line_fault_" + name.str(),
                {line_fault_options[static_cast<int>(c.fault)], std::to_string(c.line),
                 "--trunk-allowed", "1", "--access-vlan-must-exist"},
                {"set", "100", "3", "5t", "7"});
    if (run.result.status != 0) {
        EXPECT_EQ(run.result.err.rfind("/dev/pts/", 0), 0u) << run.result.err;
        EXPECT_EQ(run.result.err.find('\n'), run.result.err.size() - 1) << run.result.err;
    }
    if (c.fault == line_fault::lost && c.line == password_line) {
        // A carriage return at "Password:" would be an empty password: the lost password is
        // waited on, and the run ends saying so, the switch untouched.
        EXPECT_EQ(run.result.status, 1);
        EXPECT_TRUE(run.result.err.ends_with(": no answer to the password in 30 s, give up...\n"))
            << run.result.err;
        EXPECT_EQ(vlans_of(state_of(run.json)), std::vector<int>{1}) << run.json;
        return;
    }
    ASSERT_EQ(run.result.status, 0) << run.result.err << run.transcript;
    // The fault acted: what kestrin wrote, or what the console echoed, is not the normal course's.
    EXPECT_NE(conversation_of(run.transcript), normal_conversation()) << run.transcript;
    const bool changed = c.fault == line_fault::digit_changed;
    const json_value state = state_of(run.json);
    const std::vector<int> vlans =
        changed && c.line == vlan_line ? std::vector<int>{1, 100, 101} : std::vector<int>{1, 100};
    EXPECT_EQ(vlans_of(state), vlans) << run.json;
    for (int port = 1; port <= 18; ++port) {
        port_state expected{port, false, false, 1, "1"};
        if (port == 3 || port == 7) expected = {port, true, false, 100, "1"};
        if (port == 5) {
            expected = {port, true, true, 1,
                        changed && c.line == trunk_line ? "1,100,101" : "1,100"};
        }
        EXPECT_EQ(port_of(state, port), expected) << run.transcript;
    }
}

// Each of the normal course's 23 lines. A changed digit matters only on a line with a digit; an
// echo can be garbled on every line but the password's, which has none.
std::vector<line_fault_case> line_positions() {
    std::vector<line_fault_case> cases;
    for (const line_fault fault :
         {line_fault::lost, line_fault::garbled, line_fault::echo_garbled}) {
        for (int line = 1; line <= 23; ++line) {
            if (fault != line_fault::echo_garbled || line != 2) cases.push_back({fault, line});
        }
    }
    for (const int line : {5, 7, 10, 12, 15, 17, 20})
        cases.push_back({line_fault::digit_changed, line});
    return cases;
}

std::string line_fault_name(const testing::TestParamInfo<line_fault_case>& info) {
    std::ostringstream name;
    PrintTo(info.param, &name);
    return name.str();
}

INSTANTIATE_TEST_SUITE_P(all, one_line_at_fault, testing::ValuesIn(line_positions()),
                         line_fault_name);

// The console logs as IOS does by default: a link coming up after "no shutdown", its line
// protocol a second later, and who configured the switch once configuration mode is left. With
// no delay the messages land in the middle of kestrin's run, between two of the console's writes;
// the job is done all the same, paced and not.
class logging_console : public testing::TestWithParam<const char*> {};

TEST_P(logging_console, logs_and_the_job_is_still_done) {
    const std::string rate = GetParam();
    const std::string link =
        std::string(TEST_SCRATCH_DIR) + "/logging-" + rate + "-" + std::to_string(getpid());
    const std::string transcript = link + ".transcript";
    const std::string json = link + ".json";
    // The console stays after kestrin is done until the last messages have come: the line
    // protocol of the last port enabled, and the configuration's, which leaving it brings.
    const std::string job =
        "\"$0\" set 100 3 5t || exit; " +
        until_transcribed(transcript,
                          {"%SYS-5-CONFIG_I", "Line protocol on Interface GigabitEthernet5"});
    const child_result result =
        run(switch_sim_path(),
            {"kestrin-switch-sim", "--log-delay", "0", "--rate", rate, "--transcript", transcript,
             "--json", json, "--", "/bin/sh", "-c", job, kestrin_path()});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string log = slurp(transcript);
    const std::vector<transcript_line> lines = read_transcript(log);
    const json_value state = state_of(slurp(json));
    std::remove(transcript.c_str());
    std::remove(json.c_str());
    EXPECT_EQ(port_of(state, 3), (port_state{3, true, false, 100, all_vlans}));
    EXPECT_EQ(port_of(state, 5), (port_state{5, true, true, 1, all_vlans}));
    for (const char* message :
         {"%LINK-3-UPDOWN: Interface GigabitEthernet3, changed state to up\r\n",
          "%LINK-3-UPDOWN: Interface GigabitEthernet5, changed state to up\r\n",
          "%LINEPROTO-5-UPDOWN: Line protocol on Interface GigabitEthernet3, changed state to up",
          "%SYS-5-CONFIG_I: Configured from console by tulka on console\r\n"}) {
        EXPECT_TRUE(has_chunk(lines, '>', message)) << message << "\n" << log;
    }
    // Each in a write of its own, after "no shutdown" has been answered.
    const std::size_t no_shutdown = find_chunk(lines, '<', "no shutdown\r");
    const std::string up_message = "\r\n%LINK-3-UPDOWN: Interface GigabitEthernet3";
    const std::size_t up = find_chunk(lines, '>', up_message);
    ASSERT_LT(up, lines.size()) << log;
    EXPECT_TRUE(lines[up].bytes.starts_with(up_message)) << log;
    EXPECT_LT(no_shutdown, up);
}

INSTANTIATE_TEST_SUITE_P(all, logging_console, testing::Values("115200", "0"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == "0" ? "unpaced" : "paced";
                         });

// Where a message lands: without logging synchronous, where the cursor is, the half-typed line
// left as it was; with it, the prompt and the typed line come again after the message.
// The setting comes from the console line's command, or from --logging-synchronous.
TEST(switch_sim, logging_synchronous_shows_the_prompt_again) {
    for (const char* how : {"asynchronous", "synchronous", "synchronous-option"}) {
        const std::string name = how;
        const bool synchronous = name != "asynchronous";
        const std::string transcript =
            std::string(TEST_SCRATCH_DIR) + "/logging-" + name + "-" + std::to_string(getpid());
        const std::string setup =
            name == "synchronous" ? "line console 0\\rlogging synchronous\\rexit\\r" : "";
        std::vector<std::string> argv = {
            "kestrin-switch-sim", "--start", "config", "--log-delay", "200",
            "--transcript",       transcript};
        if (name == "synchronous-option") argv.emplace_back("--logging-synchronous");
        // The command ends once the message has come: what follows it comes in the same write.
        argv.insert(argv.end(), {"--", "/bin/sh", "-c",
                                 "printf '" + setup + "int gi3\\rno shut\\rdesc' >\"$SW_TTY\"; " +
                                     until_transcribed(transcript, {"%LINK-3-UPDOWN"})});
        const child_result result = run(switch_sim_path(), argv);
        ASSERT_EQ(result.status, 0) << result.err;
        const std::string log = slurp(transcript);
        std::remove(transcript.c_str());
        const std::vector<transcript_line> lines = read_transcript(log);
        const std::string message =
            "\r\n%LINK-3-UPDOWN: Interface GigabitEthernet3, changed state to up\r\n";
        const std::size_t at = find_chunk(lines, '>', message);
        ASSERT_LT(at, lines.size()) << log;
        const std::string& chunk = lines[at].bytes;
        const std::string after = chunk.substr(chunk.find(message) + message.size());
        EXPECT_EQ(after, synchronous ? "Switch(config-if)#desc" : "") << log;
    }
}

// Bytes on the line in a transcript: every direction's quoted text, escapes decoded.
std::size_t line_bytes(const std::string& transcript) {
    std::size_t count = 0;
    for (const transcript_line& line : read_transcript(transcript)) count += line.bytes.size();
    return count;
}

// The transcript's chunks as turns of the conversation: what the tool wrote ('<'), then what
// the console sent ('>' and its echo '='), and so on. A noise line restates the chunk before.
struct turn {
    bool from_tool = false;
    double at = 0;                // when its first chunk was logged
    std::size_t first_chunk = 0;  // bytes
    std::size_t bytes = 0;
    std::size_t trailing_spaces = 0;  // a prompt's own space, which the tool need not wait for
};

std::vector<turn> turns_of(const std::string& transcript) {
    std::vector<turn> turns;
    for (const transcript_line& line : read_transcript(transcript)) {
        if (line.direction == '!') continue;
        const bool from_tool = line.direction == '<';
        if (turns.empty() || turns.back().from_tool != from_tool) {
            turns.push_back({from_tool, line.at, line.bytes.size(), 0});
        }
        turn& now = turns.back();
        now.bytes += line.bytes.size();
        const std::size_t text_end = line.bytes.find_last_not_of(' ');
        now.trailing_spaces = text_end == std::string::npos
                                  ? now.trailing_spaces + line.bytes.size()
                                  : line.bytes.size() - text_end - 1;
    }
    return turns;
}

// The line runs at its rate, ten bits a byte (8N1), and each side waits for the other: the tool
// answers a prompt once its text has come, the console a line once its first write is through.
// The transcript's own time stamps show each turn's bytes on the wire, and the command's wall
// time all the turns before its last write (whose bytes may cross after it has exited).
TEST(switch_sim, paces_the_line_at_ten_bits_a_byte) {
    const std::string usage = std::string(TEST_SCRATCH_DIR) + "/paced-" + std::to_string(getpid());
    const sim_run run =
        run_sim("paced_at_9600-" + std::to_string(getpid()),
                {"--rate", "9600", "--no-logging", "--usage", usage}, {"set", "100", "3"});
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    const std::map<std::string, std::string> used = read_key_values(slurp(usage));
    ASSERT_EQ(used.count("wall"), 1u) << slurp(usage);
    const double wall = std::stod(used.at("wall"));
    std::remove(usage.c_str());

    constexpr double byte_seconds = 10.0 / 9600.0;
    constexpr double stamp_rounding = 2e-6;  // stamps are written to the microsecond
    const std::vector<turn> turns = turns_of(run.transcript);
    ASSERT_GE(turns.size(), 20u) << run.transcript;
    std::size_t last_write = turns.size() - 1;
    while (last_write > 0 && !turns[last_write].from_tool) --last_write;
    double before_last_write = 0;
    for (std::size_t i = 0; i + 1 < turns.size(); ++i) {
        const std::size_t paced =
            turns[i].from_tool ? turns[i].first_chunk : turns[i].bytes - turns[i].trailing_spaces;
        const double on_the_wire = static_cast<double>(paced) * byte_seconds;
        EXPECT_GE(turns[i + 1].at - turns[i].at, on_the_wire - stamp_rounding)
            << "turn " << i << " at " << turns[i].at << "\n"
            << run.transcript;
        if (i < last_write) before_last_write += on_the_wire;
    }
    EXPECT_GT(before_last_write, 0.3);
    EXPECT_GE(wall, before_last_write) << run.transcript;
    // Not much slower either; a loaded two-core machine gets five seconds of room.
    EXPECT_LT(wall, 2.0 * static_cast<double>(line_bytes(run.transcript)) * byte_seconds + 5.0);
}

// The simulator ignores SIGPIPE for itself; its command must not inherit that, or a pipeline in
// it ("... | head") would run on after its reader is gone.
TEST(switch_sim, starts_its_command_with_sigpipe_at_its_default) {
    const child_result result = run(
        switch_sim_path(), {"kestrin-switch-sim", "--", "/bin/sh", "-c", "cat /proc/self/status"});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::size_t at = result.out.find("\nSigIgn:\t");
    ASSERT_NE(at, std::string::npos) << result.out;
    const unsigned long long ignored = std::stoull(result.out.substr(at + 9, 16), nullptr, 16);
    EXPECT_EQ(ignored & (1ULL << (SIGPIPE - 1)), 0U) << result.out.substr(at, 26);
}

TEST(switch_sim, logs_nothing_when_told_not_to) {
    const sim_run run =
        run_sim("no_logging", {"--no-logging", "--log-delay", "0"}, {"set", "100", "3"});
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    EXPECT_FALSE(has_chunk(read_transcript(run.transcript), '>', "%LINK")) << run.transcript;
}

// A rack of four in one simulator, the fourth refusing the login, and four kestrin runs at once
// on its links: three switches end as asked, the fourth as it started, with kestrin's message.
TEST(switch_sim_rack, four_consoles_four_runs_at_once) {
    const std::string dir = std::string(TEST_SCRATCH_DIR) + "/rack-" + std::to_string(getpid());
    const std::string json = dir + ".json";
    mkdir(dir.c_str(), 0700);
    const char script[] =
        "for n in 1 2 3 4; do SW_TTY=$SW_RACK/sw$n \"$0\" set 10$n $n $((n + 1))t "
        "2>\"$SW_RACK/err$n\" & "
        "pids=\"$pids $!\"; done; status=0; for p in $pids; do wait $p || status=$?; done; exit "
        "$status";
    const child_result result =
        run(switch_sim_path(), {"kestrin-switch-sim", "--consoles", "4", "--link-dir", dir,
                                "--fault-console", "4", "--refuse-login", "--rate", "115200",
                                "--json", json, "--", "/bin/sh", "-c", script, kestrin_path()});
    EXPECT_EQ(result.status, 1) << result.err;
    const std::string text = slurp(json);
    const json_value state = state_of(text);
    EXPECT_EQ(state.keys, (std::vector<std::string>{"sw1", "sw2", "sw3", "sw4"})) << text;
    for (int n = 1; n <= 3; ++n) {
        const json_value& mine = state.member("sw" + std::to_string(n));
        EXPECT_EQ(vlans_of(mine), (std::vector<int>{1, 100 + n})) << text;
        EXPECT_EQ(port_of(mine, n), (port_state{n, true, false, 100 + n, all_vlans}));
        EXPECT_EQ(port_of(mine, n + 1), (port_state{n + 1, true, true, 1, all_vlans}));
        EXPECT_EQ(slurp(dir + "/err" + std::to_string(n)), "");
    }
    EXPECT_EQ(vlans_of(state.member("sw4")), std::vector<int>{1}) << text;
    EXPECT_EQ(slurp(dir + "/err4"), dir + "/sw4: login refused (% Login invalid), give up...\n");
    struct stat gone {};
    EXPECT_NE(lstat((dir + "/sw1").c_str(), &gone), 0) << "a link outlived the rack";
    for (int n = 1; n <= 4; ++n) std::remove((dir + "/err" + std::to_string(n)).c_str());
    rmdir(dir.c_str());
    std::remove(json.c_str());
}

// Every output option does for a rack what it does for one console: each console's transcript
// and screen in FILE.swN, and a rack of one with files and a link of its own name.
TEST(switch_sim_rack, writes_every_file_a_console_of_its_own_writes) {
    const std::string dir =
        std::string(TEST_SCRATCH_DIR) + "/rack-files-" + std::to_string(getpid());
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    const std::string files = dir + "/out";
    const child_result two =
        run(switch_sim_path(),
            {"kestrin-switch-sim", "--consoles", "2", "--link-dir", dir, "--transcript", files,
             "--screen", files + ".screen", "--usage", files + ".usage", "--json", files + ".json",
             "--", "/bin/sh", "-c", "SW_TTY=$SW_RACK/sw2 exec \"$0\" set 100 3", kestrin_path()});
    EXPECT_EQ(two.status, 0) << two.err;
    EXPECT_NE(slurp(files + ".screen.sw2").find("Switch(config-if)#"), std::string::npos);
    EXPECT_EQ(slurp(files + ".screen.sw1"), "");  // nothing came to the first
    EXPECT_TRUE(has_chunk(read_transcript(slurp(files + ".sw2")), '<', "vlan 100\r"));
    EXPECT_NE(slurp(files + ".usage"), "");
    const json_value state = state_of(slurp(files + ".json"));
    EXPECT_EQ(state.keys, (std::vector<std::string>{"sw1", "sw2"}));
    EXPECT_EQ(vlans_of(state.member("sw2")), (std::vector<int>{1, 100}));
    EXPECT_EQ(port_of(state.member("sw2"), 3).access_vlan, 100);
    EXPECT_EQ(vlans_of(state.member("sw1")), std::vector<int>{1});

    const std::string link = dir + "/only";
    const child_result one =
        run(switch_sim_path(),
            {"kestrin-switch-sim", "--consoles", "1", "--link", link, "--screen", files + ".one",
             "--", "/bin/sh", "-c", "SW_TTY=$1 exec \"$0\" set 100 3", kestrin_path(), link});
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_NE(slurp(files + ".one").find("Switch(config-if)#"), std::string::npos);
    struct stat gone {};
    EXPECT_NE(lstat(link.c_str(), &gone), 0) << "the link outlived the rack";
    EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
}

// Line noise for one console of a rack: the other console's line is clean.
TEST(switch_sim_rack, faults_for_one_console_alone) {
    const std::string dir =
        std::string(TEST_SCRATCH_DIR) + "/rack-faults-" + std::to_string(getpid());
    const std::string json = dir + ".json";
    const std::string transcript = dir + ".transcript";
    mkdir(dir.c_str(), 0700);
    const child_result result =
        run(switch_sim_path(),
            {"kestrin-switch-sim", "--consoles", "2", "--link-dir", dir, "--fault-console", "2",
             "--line-noise", "1e-3,9", "--json", json, "--transcript", transcript, "--", "/bin/sh",
             "-c", "for n in 1 2; do SW_TTY=$SW_RACK/sw$n \"$0\" set 100 3 2>/dev/null; done; true",
             kestrin_path()});
    EXPECT_EQ(result.status, 0) << result.err;
    const std::string text = slurp(json);
    EXPECT_EQ(vlans_of(state_of(text).member("sw1")), (std::vector<int>{1, 100})) << text;
    const std::string clean = slurp(transcript + ".sw1");
    const std::string noisy = slurp(transcript + ".sw2");
    EXPECT_FALSE(has_chunk(read_transcript(clean), '!', "")) << clean;
    EXPECT_TRUE(has_chunk(read_transcript(noisy), '!', "")) << noisy;
    for (const std::string& file : {json, transcript + ".sw1", transcript + ".sw2"})
        std::remove(file.c_str());
    rmdir(dir.c_str());
}

// What a rack prints at the end: under its name, as a rack always has, the table of each switch
// that is not as it started, then one line that names the rest; with --report all every
// switch's table, and a rack of one or a console of its own as they always have.
struct report_case {
    const char* name;
    long consoles;  // 0: a console of its own
    std::vector<std::string> options;
    std::vector<int>
        configured;  // the consoles that kestrin sets port 3 in VLAN 100 on (0: its own)
    std::string out;
};

void PrintTo(const report_case& c, std::ostream* out) {
    *out << c.name;
}

// The tables of a switch of four ports, as a console of its own has always printed them.
const std::string rows_as_started =
    "port  state  mode    access  trunk allowed\n"
    "gi1   down   access  1       -\n"
    "gi2   down   access  1       -\n"
    "gi3   down   access  1       -\n"
    "gi4   down   access  1       -\n";
const std::string table_as_started =
    "VLANs: 1\n\n" + rows_as_started +
    "\nRunning configuration: saved (the same as the startup configuration).\n";
const std::string table_configured =
    "VLANs: 1, 100\n\n"
    "port  state  mode    access  trunk allowed\n"
    "gi1   down   access  1       -\n"
    "gi2   down   access  1       -\n"
    "gi3   up     access  100     -\n"
    "gi4   down   access  1       -\n"
    "\nRunning configuration: not saved. Startup configuration:\n"
    "VLANs (startup): 1\n\n" +
    rows_as_started;

std::string under(const char* name, const std::string& table) {
    return std::string(name) + ":\n" + table + "\n";
}

class rack_report : public testing::TestWithParam<report_case> {};

TEST_P(rack_report, shows_the_changed_switches_then_names_the_rest) {
    const report_case& c = GetParam();
    std::vector<std::string> argv = {"kestrin-switch-sim", "--ports", "4"};
    const std::string dir =
        std::string(TEST_SCRATCH_DIR) + "/report-" + c.name + "-" + std::to_string(getpid());
    if (c.consoles > 0) {
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        argv.insert(argv.end(), {"--consoles", std::to_string(c.consoles), "--link-dir", dir});
    }
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    std::string script = "true";
    for (const int n : c.configured) {
        const std::string device = n == 0 ? "" : "SW_TTY=$SW_RACK/sw" + std::to_string(n) + " ";
        script += " && " + device + "\"$0\" set 100 3";
    }
    argv.insert(argv.end(), {"--", "/bin/sh", "-c", script, kestrin_path()});
    const child_result result = run(switch_sim_path(), argv);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, c.out);
    if (c.consoles > 0) rmdir(dir.c_str());
}

// The rows: name, consoles, options, the consoles configured, what the simulator prints.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    all, rack_report,
    testing::Values(
        report_case{"one_changed_of_four", 4, {}, {3},
            under("sw3", table_configured) +
            "3 of 4 switches are as they started: sw1, sw2, sw4.\n"},
        report_case{"none_changed", 4, {}, {},
            "4 of 4 switches are as they started: sw1-sw4.\n"},
        report_case{"all_changed", 4, {}, {1, 2, 3, 4},
            under("sw1", table_configured) + under("sw2", table_configured) +
            under("sw3", table_configured) + under("sw4", table_configured)},
        // Configured out of the rack's order: the report keeps the rack's.
        report_case{"one_as_it_started", 4, {}, {4, 1, 2},
            under("sw1", table_configured) + under("sw2", table_configured) +
            under("sw4", table_configured) +
            "1 of 4 switches is as it started: sw3.\n"},
        // Three or more in a row are a range; two in a row are two names.
        report_case{"the_rest_in_ranges", 7, {}, {1, 5},
            under("sw1", table_configured) + under("sw5", table_configured) +
            "5 of 7 switches are as they started: sw2-sw4, sw6, sw7.\n"},
        report_case{"changed_asked_for", 4, {"--report", "changed"}, {3},
            under("sw3", table_configured) +
            "3 of 4 switches are as they started: sw1, sw2, sw4.\n"},
        report_case{"all_asked_for", 4, {"--report", "all"}, {3},
            under("sw1", table_as_started) + under("sw2", table_as_started) +
            under("sw3", table_configured) + under("sw4", table_as_started)},
        report_case{"rack_of_one_as_it_started", 1, {}, {}, under("sw1", table_as_started)},
        report_case{"rack_of_one_changed", 1, {}, {1}, under("sw1", table_configured)},
        report_case{"console_of_its_own_as_it_started", 0, {}, {}, table_as_started},
        report_case{"console_of_its_own_changed", 0, {}, {0}, table_configured}),
    [](const testing::TestParamInfo<report_case>& info) { return std::string(info.param.name); });
// clang-format on

// When each line (up to its carriage return) came, from a transcript.
std::vector<double> line_times(const std::string& transcript) {
    std::vector<double> times;
    for (const transcript_line& line : read_transcript(transcript)) {
        if (line.direction == '<' && !line.bytes.empty() && line.bytes.back() == '\r')
            times.push_back(line.at);
    }
    return times;
}

// The reply delay and logging synchronous for one console of a rack: the other answers at once,
// and its log messages bring no prompt back.
TEST(switch_sim_rack, reply_delay_and_logging_synchronous_for_one_console) {
    const std::string dir =
        std::string(TEST_SCRATCH_DIR) + "/rack-slow-" + std::to_string(getpid());
    const std::string transcript = dir + ".transcript";
    mkdir(dir.c_str(), 0700);
    const child_result result =
        run(switch_sim_path(),
            {"kestrin-switch-sim",
             "--consoles",
             "2",
             "--link-dir",
             dir,
             "--fault-console",
             "2",
             "--reply-delay",
             "150",
             "--logging-synchronous",
             "--log-delay",
             "0",
             "--start",
             "privileged",
             "--transcript",
             transcript,
             "--",
             "/bin/sh",
             "-c",
             "for n in 1 2; do SW_TTY=$SW_RACK/sw$n \"$0\" set 100 3 || exit; done; " +
                 until_transcribed(transcript + ".sw2", {"changed state to up"}),
             kestrin_path()});
    EXPECT_EQ(result.status, 0) << result.err;
    const std::string quick = slurp(transcript + ".sw1");
    const std::string slow = slurp(transcript + ".sw2");
    // kestrin's next line comes once the answer to its last has: on the slow console no sooner
    // than the delay; on the other the whole run is over before nine delays would be.
    const std::vector<double> quick_lines = line_times(quick);
    const std::vector<double> slow_lines = line_times(slow);
    ASSERT_GE(quick_lines.size(), 9U) << quick;
    ASSERT_GE(slow_lines.size(), 9U) << slow;
    EXPECT_LT(quick_lines.back() - quick_lines.front(), 9 * 0.15) << quick;
    for (std::size_t i = 1; i < slow_lines.size(); ++i)
        EXPECT_GE(slow_lines[i] - slow_lines[i - 1], 0.149) << slow;
    // What follows a message in its write.
    const auto after_message = [](const std::string& transcript) {
        const std::string logged = "changed state to up\r\n";
        const std::vector<transcript_line> lines = read_transcript(transcript);
        const std::size_t at = find_chunk(lines, '>', logged);
        if (at == lines.size()) return std::string("(no message)");
        const std::string& chunk = lines[at].bytes;
        return chunk.substr(chunk.find(logged) + logged.size());
    };
    EXPECT_EQ(after_message(quick), "") << quick;
    EXPECT_TRUE(after_message(slow).starts_with("Switch(")) << slow;
    std::remove((transcript + ".sw1").c_str());
    std::remove((transcript + ".sw2").c_str());
    rmdir(dir.c_str());
}

TEST(switch_sim, prints_the_state_table_and_keeps_the_password_out_of_the_transcript) {
    const sim_run run =
        run_sim("table", {"--password", "hunter2"}, {"set", "100", "3", "5t"}, {"SW_PASS=hunter2"});
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    EXPECT_NE(run.result.out.find("VLANs: 1, 100\n"), std::string::npos) << run.result.out;
    EXPECT_NE(run.result.out.find("gi3   up     access  100     -\n"), std::string::npos);
    EXPECT_NE(run.result.out.find("gi5   up     trunk   1       1-4094\n"), std::string::npos);
    EXPECT_NE(run.result.out.find("gi4   down   access  1       -\n"), std::string::npos);
    const std::vector<transcript_line> lines = read_transcript(run.transcript);
    EXPECT_TRUE(has_chunk(lines, '<', "vlan 100\r")) << run.transcript;
    EXPECT_TRUE(has_chunk(lines, '<', "*******\r")) << run.transcript;
    EXPECT_EQ(run.transcript.find("hunter2"), std::string::npos);  // in any form, anywhere
}

TEST(switch_sim, passes_on_the_command_status_and_its_failures) {
    const sim_run hung_up = run_sim("hang_up", {"--hang-up-after", "4"}, {"set", "100", "3"});
    EXPECT_TRUE(ended_by_hang_up(hung_up.result, pts_device_of(hung_up.result.err)));
    EXPECT_EQ(vlans_of(state_of(hung_up.json)), std::vector<int>{1}) << hung_up.json;

    const sim_run missing = run_sim("missing", {}, {"--no-such-binary"});
    EXPECT_EQ(missing.result.status, 1) << missing.result.err;
}

TEST(switch_sim, a_link_names_the_console_while_it_runs) {
    const std::string link = std::string(TEST_SCRATCH_DIR) + "/console link";
    const std::string json = link + ".json";
    std::remove(link.c_str());
    std::remove(json.c_str());
    ASSERT_EQ(symlink("/nonexistent", link.c_str()), 0);  // left by a run that was killed
    const child_result result =
        run(switch_sim_path(),
            {"kestrin-switch-sim", "--link", link, "--json", json, "--", "/bin/sh", "-c",
             "test -c \"$1\" && SW_TTY=$1 exec \"$2\" set 100 3", "sh", link, kestrin_path()});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(port_of(state_of(slurp(json)), 3), (port_state{3, true, false, 100, all_vlans}));
    std::remove(json.c_str());
    struct stat gone {};
    EXPECT_NE(lstat(link.c_str(), &gone), 0) << "the link outlived the simulator";

    // Anything but a link at the path is left alone.
    close(open(link.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    const child_result refused =
        run(switch_sim_path(), {"kestrin-switch-sim", "--link", link, "--", "/bin/true"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err,
              "kestrin-switch-sim: couldn't make the link " + link + ": File exists\n");
    EXPECT_EQ(lstat(link.c_str(), &gone), 0);
    EXPECT_TRUE(S_ISREG(gone.st_mode));
    std::remove(link.c_str());
}

// The message says what the console showed, and the way out, so that the host name is the first
// thing checked; the login goes, nothing after it.
struct other_host_case {
    const char* name;
    std::string hostname;  // the simulator's
    std::vector<std::string> env;
    std::string last;  // the prompt the message quotes
};

void PrintTo(const other_host_case& c, std::ostream* out) {
    *out << c.name;
}

class another_host_name : public testing::TestWithParam<other_host_case> {};

TEST_P(another_host_name, is_not_recognised_after_the_login) {
    const other_host_case& c = GetParam();
    const sim_run run = run_sim(std::string("hostname_") + c.name, {"--hostname", c.hostname},
                                {"set", "100", "3"}, c.env);
    EXPECT_EQ(run.result.status, 1);
    const std::string device = pts_device_of(run.result.err);
    EXPECT_EQ(run.result.err, device + ": no known prompt (last \"" + c.last +
                                  "\"), set SW_HOSTNAME, give up...\n");
    const std::vector<transcript_line> lines = read_transcript(run.transcript);
    EXPECT_TRUE(has_chunk(lines, '<', "*****\r")) << run.transcript;
    EXPECT_FALSE(has_chunk(lines, '<', "enable\r")) << run.transcript;
}

INSTANTIATE_TEST_SUITE_P(
    all, another_host_name,
    testing::Values(
        other_host_case{"without_sw_hostname", "lab-sw3", {}, "lab-sw3>"},
        other_host_case{"sw_hostname_of_another", "lab-sw3", {"SW_HOSTNAME=core-2"}, "lab-sw3>"},
        other_host_case{"sw_hostname_where_the_switch_is_unnamed",
                        "Switch",
                        {"SW_HOSTNAME=lab-sw3"},
                        "Switch>"},
        // Shown whole: a prompt as long as the longest name's.
        other_host_case{
            "longest_without_sw_hostname", longest_host_name(), {}, longest_host_name() + ">"}),
    [](const testing::TestParamInfo<other_host_case>& info) {
        return std::string(info.param.name);
    });

// One rule for the names that kestrin's SW_HOSTNAME and the simulator's --hostname take: a bad
// one ends kestrin's run before the device is opened, with the reason, and the simulator's at
// its option; a good one does the job through a simulator of that name.
struct host_name_case {
    const char* name;
    std::string value;
    std::string why;  // empty: a good name
};

void PrintTo(const host_name_case& c, std::ostream* out) {
    *out << c.name;
}

class host_name : public testing::TestWithParam<host_name_case> {};

TEST_P(host_name, is_taken_alike_by_kestrin_and_the_simulator) {
    const host_name_case& c = GetParam();
    const child_result sim =
        run(switch_sim_path(), {"kestrin-switch-sim", "--hostname", c.value, "--", "/bin/true"});
    if (!c.why.empty()) {
        scripted_console console;
        const child_result result =
            run_kestrin({"set", "100", "3"}, console.path(), {"SW_HOSTNAME=" + c.value});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "bad SW_HOSTNAME: " + c.why + "\n");
        EXPECT_EQ(console.take_all(300), "");
        EXPECT_EQ(sim.status, 2);
        EXPECT_TRUE(sim.err.starts_with("kestrin-switch-sim: --hostname wants ")) << sim.err;
        return;
    }
    EXPECT_EQ(sim.status, 0) << sim.err;
    const sim_run job = run_sim(std::string("host_name_") + c.name, {"--hostname", c.value},
                                {"set", "100", "3"}, {"SW_HOSTNAME=" + c.value});
    EXPECT_EQ(job.result.status, 0) << job.result.err;
    EXPECT_EQ(port_of(state_of(job.json), 3), (port_state{3, true, false, 100, all_vlans}));
}

std::string not_in_a_name(char c) {
    return '"' + std::string(1, c) + "\" is not a letter, digit, \"-\", \"_\" or \".\"";
}

INSTANTIATE_TEST_SUITE_P(
    all, host_name,
    testing::Values(host_name_case{"one_letter", "a", ""},
                    host_name_case{"every_kind_of_character", "Core_2.lab-sw3", ""},
                    host_name_case{"empty", "", "empty"},
                    host_name_case{"one_too_long", longest_host_name() + "x", "too long"},
                    host_name_case{"a_space", "lab sw3", not_in_a_name(' ')},
                    host_name_case{"the_prompt_itself", "lab-sw3#", not_in_a_name('#')},
                    host_name_case{"a_mode_in_it", "lab-sw3(config)", not_in_a_name('(')},
                    host_name_case{"a_carriage_return", "lab\rsw3", "control character"},
                    host_name_case{"an_escape_sequence", "\x1b[2Jlab", "control character"},
                    host_name_case{"a_delete", "lab\x7f", "control character"},
                    host_name_case{"not_ascii", "s\xc3\xa4ntis", "not ASCII"}),
    [](const testing::TestParamInfo<host_name_case>& info) {
        return std::string(info.param.name);
    });
// SW_SAVE=yes: "write memory" once the job is done, before the logout, and no nudge while the
// switch writes its flash; a refusal, a save without "[OK]" and a question end the run, and a bad
// value ends it before the device is opened. Unset or "no", nothing is saved.
struct save_case {
    const char* name;
    std::vector<std::string> sim_args;
    std::vector<std::string> env;
    int status;
    std::string message;  // PATH stands for the console's device
    bool saved;           // the JSON's "saved"
    const char* answer;   // what the console shows in answer to "write memory" (nullptr: none goes)
    const char* then;     // kestrin's next line after that answer (nullptr: not looked at)
    bool opened = true;   // kestrin opened the console and did the job
};

void PrintTo(const save_case& c, std::ostream* out) {
    *out << c.name;
}

class saving : public testing::TestWithParam<save_case> {};

TEST_P(saving, writes_memory_once_as_asked_and_waits_for_its_answer) {
    const save_case& c = GetParam();
    const sim_run run =
        run_sim(std::string("save-") + c.name, c.sim_args, one_untagged_one_tagged, c.env);
    std::string message = c.message;
    if (message.rfind("PATH", 0) == 0) message.replace(0, 4, pts_device_of(run.result.err));
    EXPECT_EQ(run.result.status, c.status) << run.result.err;
    EXPECT_EQ(run.result.err, message);
    const json_value state = state_of(run.json);
    EXPECT_EQ(state.member("saved").boolean, c.saved) << run.json;
    const std::vector<int> vlans = c.opened ? std::vector<int>{1, 100} : std::vector<int>{1};
    EXPECT_EQ(vlans_of(state), vlans) << run.json;
    if (c.status == 0) {
        EXPECT_FALSE(state.member("logged_in").boolean) << run.json;
    }
    const std::vector<transcript_line> lines = read_transcript(run.transcript);
    if (!c.opened) {
        EXPECT_EQ(find_chunk(lines, '<', ""), lines.size()) << run.transcript;
    }
    const std::size_t written = find_chunk(lines, '<', "write memory\r");
    if (c.answer == nullptr) {
        EXPECT_EQ(written, lines.size()) << run.transcript;
        return;
    }
    ASSERT_LT(written, lines.size()) << run.transcript;
    EXPECT_EQ(find_chunk(lines, '<', "write memory", written + 1), lines.size()) << run.transcript;
    // Nothing at all from kestrin until the console has answered.
    const std::size_t answered = find_chunk(lines, '>', c.answer, written + 1);
    ASSERT_LT(answered, lines.size()) << run.transcript;
    EXPECT_EQ(find_chunk(lines, '<', "", written + 1), find_chunk(lines, '<', "", answered))
        << run.transcript;
    if (c.then == nullptr) return;
    const std::size_t next = find_chunk(lines, '<', "", answered);
    ASSERT_LT(next, lines.size()) << run.transcript;
    EXPECT_EQ(lines[next].bytes, c.then) << run.transcript;
}

constexpr char overwrite[] = "Overwrite the previous NVRAM configuration?[confirm]";
constexpr char no_room[] = "%Error writing nvram:startup-config (No space left on device)";
const std::vector<std::string> save = {"SW_SAVE=yes"};
const std::string bad_save = "bad SW_SAVE: neither yes nor no\n";

INSTANTIATE_TEST_SUITE_P(
    all, saving,
    testing::Values(
        save_case{"saved", {}, save, 0, "", true, "Switch#", "exit\r"},
        // The flash takes longer than the two seconds after which a nudge would go.
        save_case{"slow_flash_gets_no_nudge",
                  {"--save-delay", "4000"},
                  save,
                  0,
                  "",
                  true,
                  "Switch#",
                  "exit\r"},
        save_case{"refused",
                  {"--save-refusal", no_room},
                  save,
                  1,
                  std::string("PATH: write memory failed (") + no_room + "), give up...\n",
                  false,
                  "Switch#",
                  nullptr},
        save_case{"no_ok_before_the_prompt",
                  {"--save-refusal", "Configuration locked by another session"},
                  save,
                  1,
                  "PATH: write memory failed (no [OK]), give up...\n",
                  false,
                  "Switch#",
                  nullptr},
        save_case{"asked",
                  {"--save-question", overwrite},
                  save,
                  1,
                  std::string("PATH: \"write memory\" asked \"") + overwrite + "\", give up...\n",
                  false,
                  "[confirm]",
                  "n"},
        save_case{"not_asked", {}, {"SW_SAVE=no"}, 0, "", false, nullptr, nullptr},
        save_case{"unset", {}, {}, 0, "", false, nullptr, nullptr},
        save_case{"capitals", {}, {"SW_SAVE=YES"}, 1, bad_save, true, nullptr, nullptr, false},
        save_case{"empty", {}, {"SW_SAVE="}, 1, bad_save, true, nullptr, nullptr, false},
        save_case{
            "a_space_after", {}, {"SW_SAVE=yes "}, 1, bad_save, true, nullptr, nullptr, false},
        save_case{"true", {}, {"SW_SAVE=true"}, 1, bad_save, true, nullptr, nullptr, false}),
    [](const testing::TestParamInfo<save_case>& info) { return std::string(info.param.name); });

struct bad_option {
    const char* name;
    std::vector<std::string> args;
    const char* message;
};

void PrintTo(const bad_option& c, std::ostream* out) {
    *out << c.name;
}

class switch_sim_options : public testing::TestWithParam<bad_option> {};

TEST_P(switch_sim_options, reject_a_bad_value_clearly) {
    const bad_option& c = GetParam();
    std::vector<std::string> argv = {"kestrin-switch-sim"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const child_result result = run(switch_sim_path(), argv);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err.substr(0, result.err.find('\n') + 1), c.message);
    EXPECT_EQ(result.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    all, switch_sim_options,
    testing::Values(
        bad_option{
            "rate_not_a_number",
            {"--rate", "fast", "--", "/bin/true"},
            "kestrin-switch-sim: --rate wants a whole number from 0 to 4000000, not 'fast'\n"},
        bad_option{"no_ports",
                   {"--ports", "0", "--", "/bin/true"},
                   "kestrin-switch-sim: --ports wants a whole number from 1 to 18, not '0'\n"},
        bad_option{"too_many_ports",
                   {"--ports", "19", "--", "/bin/true"},
                   "kestrin-switch-sim: --ports wants a whole number from 1 to 18, not '19'\n"},
        bad_option{
            "negative_delay",
            {"--reply-delay", "-1", "--", "/bin/true"},
            "kestrin-switch-sim: --reply-delay wants a whole number from 0 to 60000, not '-1'\n"},
        bad_option{"unknown_mode",
                   {"--start", "enabled", "--", "/bin/true"},
                   "kestrin-switch-sim: unknown --start mode: enabled\n"},
        bad_option{"empty_host_name",
                   {"--hostname", "", "--", "/bin/true"},
                   "kestrin-switch-sim: --hostname wants a name\n"},
        bad_option{"empty_link",
                   {"--link", "", "--", "/bin/true"},
                   "kestrin-switch-sim: --link wants a path\n"},
        bad_option{"trunk_list_that_is_no_list",
                   {"--trunk-allowed", "1-x", "--", "/bin/true"},
                   "kestrin-switch-sim: --trunk-allowed wants all, none or a VLAN list, not 1-x\n"},
        bad_option{"cable_in_a_port_the_switch_lacks",
                   {"--cables", "1,19", "--", "/bin/true"},
                   "kestrin-switch-sim: --cables wants all, none or a list of ports, not 1,19\n"},
        bad_option{"empty_port_line_refusal",
                   {"--refuse-port-line", "", "--", "/bin/true"},
                   "kestrin-switch-sim: --refuse-port-line wants words\n"},
        bad_option{"empty_enable_secret",
                   {"--enable-secret", "", "--", "/bin/true"},
                   "kestrin-switch-sim: --enable-secret wants a word\n"},
        bad_option{"line_noise_of_one",
                   {"--line-noise", "1", "--", "/bin/true"},
                   "kestrin-switch-sim: --line-noise wants a probability below 1 and maybe a seed "
                   "(1e-4,7), not 1\n"},
        bad_option{"line_noise_seed_that_is_no_number",
                   {"--line-noise", "1e-4,x", "--", "/bin/true"},
                   "kestrin-switch-sim: --line-noise wants a probability below 1 and maybe a seed "
                   "(1e-4,7), not 1e-4,x\n"},
        bad_option{"refusal_text_without_words",
                   {"--refuse-port-line", ":Command authorization failed.", "--", "/bin/true"},
                   "kestrin-switch-sim: --refuse-port-line wants words\n"},
        bad_option{"unknown_option",
                   {"--colour", "--", "/bin/true"},
                   "kestrin-switch-sim: unknown option: --colour\n"},
        bad_option{"missing_value", {"--rate"}, "kestrin-switch-sim: missing value for --rate\n"},
        // Options given where they do not apply.
        bad_option{"fault_console_without_a_rack",
                   {"--fault-console", "1", "--", "/bin/true"},
                   "kestrin-switch-sim: --fault-console is for a rack: it wants --consoles N\n"},
        bad_option{"fault_console_past_the_rack",
                   {"--consoles", "2", "--fault-console", "5", "--", "/bin/true"},
                   "kestrin-switch-sim: --fault-console wants a whole number from 1 to 2, not "
                   "'5'\n"},
        bad_option{"link_dir_without_a_rack",
                   {"--link-dir", "/tmp", "--", "/bin/true"},
                   "kestrin-switch-sim: --link-dir is for a rack: it wants --consoles N\n"},
        bad_option{"one_link_for_a_rack",
                   {"--consoles", "2", "--link", "/tmp/sw", "--", "/bin/true"},
                   "kestrin-switch-sim: --link names one console: a rack's are in --link-dir\n"},
        bad_option{"report_without_a_rack",
                   {"--report", "all", "--", "/bin/true"},
                   "kestrin-switch-sim: --report is for a rack: it wants --consoles N\n"},
        bad_option{"report_of_another_kind",
                   {"--consoles", "2", "--report", "some", "--", "/bin/true"},
                   "kestrin-switch-sim: --report wants changed or all, not some\n"},
        bad_option{"usage_without_a_command",
                   {"--usage", "/tmp/usage"},
                   "kestrin-switch-sim: --usage is for a COMMAND: it wants -- COMMAND\n"}),
    [](const testing::TestParamInfo<bad_option>& info) { return std::string(info.param.name); });

// kestrin-switch-sim always ends with its table: when a client that leaves the line cooked goes,
// its output unread (at once when its own command was that client, a second after its output stops
// moving when it has none), and on a stop signal, even while its output is stuck.
struct ending_case {
    const char* name;
    bool own_command;  // the client is kestrin-switch-sim's command, not another process
    bool client;       // a client leaves output unread
    int stop_signal;   // sent once the client is done (0: none)
    int status;
    bool stall_reported;
    double within;  // seconds from the start
};

class switch_sim_ends : public testing::TestWithParam<ending_case> {};

constexpr char unread_client[] =
    "stty -F \"$1\" sane -echo && { echo 'terminal length 0'; i=0; while [ $i -lt 200 ]; do "
    "echo 'show running-config'; i=$((i+1)); done; } > \"$1\"";

TEST_P(switch_sim_ends, with_its_table) {
    const ending_case& c = GetParam();
    const std::string link =
        std::string(TEST_SCRATCH_DIR) + "/ending-" + c.name + "-" + std::to_string(getpid());
    std::remove(link.c_str());
    const std::string json = link + ".json";
    std::remove(json.c_str());
    std::vector<std::string> argv = {
        "kestrin-switch-sim", "--start", "privileged", "--link", link, "--json", json};
    if (c.own_command) argv.insert(argv.end(), {"--", "/bin/sh", "-c", unread_client, "sh", link});
    const double started = monotonic_seconds();
    child_process sim = spawn(switch_sim_path(), argv);
    if (!c.own_command) {
        struct stat device {};
        for (int tries = 0; tries < 500 && stat(link.c_str(), &device) != 0; ++tries) usleep(10000);
        if (c.client) {
            EXPECT_EQ(run("/bin/sh", {"sh", "-c", unread_client, "sh", link}).status, 0);
        }
    }
    if (c.stop_signal != 0) kill(sim.pid, c.stop_signal);
    const child_result result = finish(sim, 20);
    const double took = monotonic_seconds() - started;
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_NE(result.out.find("VLANs: 1\n"), std::string::npos) << result.out;
    // It ends by itself within c.within seconds; a loaded two-core machine gets eight more.
    EXPECT_LT(took, c.within + 8.0);
    EXPECT_EQ(
        result.err.find("nothing has read the console's output for a second") != std::string::npos,
        c.stall_reported)
        << result.err;
    // However it ends, its JSON is written and its link is gone.
    const std::string text = slurp(json);
    const json_value state = state_of(text);
    EXPECT_EQ(vlans_of(state), std::vector<int>{1}) << text;
    EXPECT_EQ(state.member("ports").items.size(), 18u) << text;
    EXPECT_TRUE(state.member("saved").boolean) << text;
    struct stat gone {};
    EXPECT_NE(lstat(link.c_str(), &gone), 0) << "the link outlived the simulator";
    std::remove(json.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    all, switch_sim_ends,
    testing::Values(ending_case{"its_command_left_output_unread", true, true, 0, 0, false, 1.0},
                    ending_case{"a_client_left_output_unread", false, true, 0, 1, true, 1.8},
                    ending_case{"sigterm_while_output_is_stuck", false, true, SIGTERM, 0, false,
                                1.0},
                    ending_case{"sigint_while_idle", false, false, SIGINT, 0, false, 1.0},
                    ending_case{"sighup_while_idle", false, false, SIGHUP, 0, false, 1.0}),
    [](const testing::TestParamInfo<ending_case>& info) { return std::string(info.param.name); });

// A start that fails leaves no link behind, and no path that was there is replaced.
struct failed_start {
    const char* name;
    const char* in_the_way;  // what is at DIR/sw2 before the start: "file", "folder", "link" or ""
    const char* at;          // where it is, in DIR
    int descriptor_limit;    // ulimit -n (0: as it is)
    std::vector<std::string> args;  // after the simulator's name; DIR stands for the folder
    const char* message;            // what stderr holds; DIR stands for the folder
};

void PrintTo(const failed_start& c, std::ostream* out) {
    *out << c.name;
}

class switch_sim_failed_start : public testing::TestWithParam<failed_start> {};

std::string with_folder(std::string text, const std::string& dir) {
    for (std::size_t at = text.find("DIR"); at != std::string::npos; at = text.find("DIR", at))
        text.replace(at, 3, dir);
    return text;
}

TEST_P(switch_sim_failed_start, leaves_no_link) {
    const failed_start& c = GetParam();
    const std::string dir =
        std::string(TEST_SCRATCH_DIR) + "/failed-start-" + c.name + "-" + std::to_string(getpid());
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    const std::string blocker = dir + "/" + c.at;
    const std::string in_the_way = c.in_the_way;
    if (in_the_way == "file") close(open(blocker.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    if (in_the_way == "folder") {
        ASSERT_EQ(mkdir(blocker.c_str(), 0700), 0);
    }
    if (in_the_way == "link") {
        ASSERT_EQ(symlink("/dev/null", blocker.c_str()), 0);
    }
    const std::string limit =
        c.descriptor_limit > 0 ? "ulimit -n " + std::to_string(c.descriptor_limit) + " && " : "";
    std::vector<std::string> argv = {"sh", "-c", limit + "exec \"$0\" \"$@\"", switch_sim_path()};
    for (const std::string& arg : c.args) argv.push_back(with_folder(arg, dir));
    const child_result result = run("/bin/sh", argv);
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_EQ(result.err, with_folder(c.message, dir));
    struct stat left {};
    EXPECT_NE(lstat((dir + "/sw1").c_str(), &left), 0) << "a link outlived a failed start";
    if (in_the_way == "link") {
        char target[64] = {};
        EXPECT_EQ(readlink(blocker.c_str(), target, sizeof target - 1), 9);
        EXPECT_STREQ(target, "/dev/null");
    } else if (!in_the_way.empty()) {
        EXPECT_EQ(lstat(blocker.c_str(), &left), 0);
        EXPECT_FALSE(S_ISLNK(left.st_mode));
    }
    EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
}

INSTANTIATE_TEST_SUITE_P(
    all, switch_sim_failed_start,
    testing::Values(
        failed_start{"a_file_at_the_second_link",
                     "file",
                     "sw2",
                     0,
                     {"--consoles", "2", "--link-dir", "DIR", "--", "/bin/true"},
                     "kestrin-switch-sim: couldn't make the link DIR/sw2: File exists\n"},
        failed_start{"a_live_link_at_the_second_link",
                     "link",
                     "sw2",
                     0,
                     {"--consoles", "2", "--link-dir", "DIR", "--", "/bin/true"},
                     "kestrin-switch-sim: couldn't make the link DIR/sw2: File exists\n"},
        failed_start{"a_live_link_at_the_link",
                     "link",
                     "sw2",
                     0,
                     {"--link", "DIR/sw2", "--", "/bin/true"},
                     "kestrin-switch-sim: couldn't make the link DIR/sw2: File exists\n"},
        failed_start{
            "the_second_transcript_unwritable",
            "folder",
            "t.sw2",
            0,
            {"--consoles", "2", "--link-dir", "DIR", "--transcript", "DIR/t", "--", "/bin/true"},
            "kestrin-switch-sim: couldn't write DIR/t.sw2: Is a directory\n"},
        failed_start{"too_few_descriptors",
                     "",
                     "",
                     64,
                     {"--consoles", "40", "--link-dir", "DIR", "--", "/bin/true"},
                     "kestrin-switch-sim: 40 consoles need 96 open files, and the limit is 64 "
                     "(ulimit -n)\n"}),
    [](const testing::TestParamInfo<failed_start>& info) { return std::string(info.param.name); });

// A command that outlives the SIGTERM its simulator passes on is killed 5 s later, and the
// simulator still ends with its table.
TEST(switch_sim, kills_a_command_that_outlives_sigterm) {
    const std::string link =
        std::string(TEST_SCRATCH_DIR) + "/stubborn-" + std::to_string(getpid());
    const std::string ready = link + ".ready";
    std::remove(link.c_str());
    std::remove(ready.c_str());
    // The signal must come after the trap is set, not merely after the link is there.
    child_process sim =
        spawn(switch_sim_path(), {"kestrin-switch-sim", "--link", link, "--", "/bin/sh", "-c",
                                  "trap '' TERM; : >\"$1\"; exec sleep 120", "sh", ready});
    struct stat made {};
    for (int tries = 0; tries < 1000 && stat(ready.c_str(), &made) != 0; ++tries) usleep(10000);
    ASSERT_EQ(stat(ready.c_str(), &made), 0) << "the command never set its trap";
    std::remove(ready.c_str());
    const double signalled = monotonic_seconds();
    kill(sim.pid, SIGTERM);
    const child_result result = finish(sim, 60);
    EXPECT_EQ(result.status, 128 + SIGKILL) << result.err;
    EXPECT_GE(monotonic_seconds() - signalled, 4.9);
    EXPECT_NE(result.out.find("VLANs: 1\n"), std::string::npos) << result.out;
}

}  // namespace
