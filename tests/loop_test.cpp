// The receive loop in time of its own: its poll, read, clock and writes go through the link-time
// seams, so that a wait of a second costs nothing and a case that spans a minute of the loop's
// time runs in microseconds. The console here is a small script that answers what kestrin
// writes; the real kernel tty layer is exercised by the pseudo-terminal cases elsewhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/request.h"
#include "console/receive.h"
#include "fuzz/seams.h"

namespace {

constexpr char device[] = "/dev/loop-console";
// kestrin's first write: EOT, then Ctrl-E and Ctrl-U to clear a line left typed.
constexpr char kestrin_wake[] = "\x04\x05\x15";

struct written_line {
    std::string text;
    double at_s;  // the loop's clock when it was written
};

struct loop_result {
    int status = -1;  // 0 when the loop returned: the job is done
    std::string message;
    std::vector<written_line> lines;
};

// The console's side, as seam events: text in reads of at most 128 bytes, waits that time out,
// and waits that end with input just short of a second later.
class loop_console {
  public:
    // What the console says after kestrin writes a line; nothing by default.
    std::function<std::string(const std::string& line)> answer = [](const std::string&) {
        return std::string();
    };

    void say(const std::string& text) {
        for (std::size_t at = 0; at < text.size(); at += 128) {
            const std::string piece = text.substr(at, 128);
            input_.push_back(static_cast<std::uint8_t>(piece.size() - 1));
            input_.insert(input_.end(), piece.begin(), piece.end());
        }
    }
    void silence(int waits = 1) { input_.insert(input_.end(), waits, event_timeout); }
    void step_the_clock() { input_.push_back(event_clock_step); }
    void slowly(const std::string& text) {
        input_.push_back(event_slow);
        say(text);
    }

    loop_result run(const vlan_request& request) {
        input_.reserve(1 << 20);  // answers are added while the loop reads: no reallocation
        result_ = {};
        current_ = this;
        seams = fuzz_seams{};
        seams.events = input_.data();
        seams.events_left = input_.size();
        seams.on_line = &on_line;
        seams.clock_steps = true;
        seams.active = true;
        if (setjmp(seams.ended) == 0) {
            run_receive_loop(7, device, request);
            result_.status = 0;
        } else {
            result_.status = seams.status;
            result_.message = seams.message;
        }
        seams.active = false;
        current_ = nullptr;
        return result_;
    }

  private:
    static void on_line(const char* line) {
        loop_console& self = *current_;
        self.result_.lines.push_back(
            {line, static_cast<double>(seams.now_ns) / static_cast<double>(second_ns)});
        const std::size_t read_so_far = static_cast<std::size_t>(seams.events - self.input_.data());
        const std::size_t before = self.input_.size();
        self.say(self.answer(line));
        seams.events = self.input_.data() + read_so_far;
        seams.events_left += self.input_.size() - before;
    }

    static inline loop_console* current_ = nullptr;
    std::vector<std::uint8_t> input_;
    loop_result result_;
};

// An IOS-style console in a few lines: it echoes what it takes (the password aside) and shows
// the prompt of the mode the line leads to.
std::function<std::string(const std::string&)> switch_console() {
    struct state {
        std::string prompt = "Username: ";
    };
    auto at = std::make_shared<state>();
    return [at](const std::string& written) {
        std::string line = written;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == kestrin_wake || line.empty()) return "\r\n" + at->prompt;
        const bool secret = at->prompt == "Password: ";
        std::string& p = at->prompt;
        if (p == "Username: ") {
            p = "Password: ";
        } else if (p == "Password: ") {
            p = "Switch>";
        } else if (line == "enable") {
            p = "Switch#";
        } else if (line == "config") {
            p = "Switch(config)#";
        } else if (line.rfind("vlan ", 0) == 0) {
            p = "Switch(config-vlan)#";
        } else if (line.rfind("interface ", 0) == 0) {
            p = "Switch(config-if)#";
        } else if (line == "exit") {
            p = p == "Switch#" || p == "Switch>" ? "Username: "
                : p == "Switch(config)#"         ? "Switch#"
                                                 : "Switch(config)#";
        }
        return (secret ? std::string() : line) + "\r\n" + p;
    };
}

vlan_request request_for(std::vector<const char*> args) {
    args.insert(args.begin(), "set");
    args.insert(args.begin(), "kestrin");
    return parse_request(static_cast<int>(args.size()), const_cast<char**>(args.data()));
}

std::vector<double> nudge_times(const loop_result& result) {
    std::vector<double> times;
    for (const written_line& line : result.lines) {
        if (line.text == "\r") times.push_back(line.at_s);
    }
    return times;
}

constexpr char flapping[] = "%LINK-3-UPDOWN: Interface gi7, changed state to up\r\n";

// The credentials kestrin types, set for each case and gone after it.
class with_credentials : public testing::Test {
  protected:
    void SetUp() override {
        setenv("SW_USER", "admin", 1);
        setenv("SW_PASS", "pw", 1);
    }
    void TearDown() override {
        unsetenv("SW_USER");
        unsetenv("SW_PASS");
    }
};

class receive_loop_in_its_time : public with_credentials {
  protected:
    loop_console console;
    int console_ports_done = 0;  // ports whose membership line the console has had
};

TEST_F(receive_loop_in_its_time, nudges_a_silent_console_four_times_then_gives_up) {
    console.silence(5);
    const loop_result result = console.run(request_for({"100", "3"}));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.message, std::string(device) + " doesn't reply, give up...\n");
    EXPECT_EQ(nudge_times(result), (std::vector<double>{1, 2, 3, 4}));
}

TEST_F(receive_loop_in_its_time, text_without_a_prompt_does_not_reset_the_silence_count) {
    console.silence(2);
    console.say("\r\nSwitch starting up, please wait\r\n");
    console.silence(3);
    const loop_result result = console.run(request_for({"100", "3"}));
    EXPECT_EQ(result.message, std::string(device) + " doesn't reply, give up...\n");
    EXPECT_EQ(nudge_times(result).size(), 4u);
}

TEST_F(receive_loop_in_its_time, a_prompt_resets_the_silence_count) {
    console.silence(3);
    console.say("Switch>");
    console.silence(3);
    console.say("Switch#");
    const loop_result result = console.run(request_for({"100", "3"}));
    std::vector<std::string> lines;
    for (const written_line& line : result.lines) lines.push_back(line.text);
    EXPECT_EQ(lines, (std::vector<std::string>{kestrin_wake, "\r", "\r", "\r", "enable\r", "\r",
                                               "\r", "\r", "config\r"}));
    EXPECT_EQ(result.message, std::string(device) + ": unexpectedly closed\n");
}

// A console that talks without end and never shows a prompt (a port that flaps, a login prompt
// that scrolled past): the first nudge goes one wait after the EOT whatever comes, and then the
// talk counts as silence once it has gone on for ten seconds.
TEST_F(receive_loop_in_its_time, a_console_that_never_stops_talking_ends_the_run) {
    for (int line = 0; line < 80; ++line) console.slowly(flapping);
    const loop_result result = console.run(request_for({"100", "3"}));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.message,
              std::string(device) + " keeps talking without a prompt, give up...\n");
    const std::vector<double> nudges = nudge_times(result);
    ASSERT_EQ(nudges.size(), 4u);
    EXPECT_EQ(nudges[0], 1.0);
    for (std::size_t at = 1; at < nudges.size(); ++at) {
        EXPECT_GE(nudges[at] - nudges[at - 1], 10.0);
        EXPECT_LT(nudges[at] - nudges[at - 1], 11.0);  // within one more wait
    }
    EXPECT_LE(static_cast<double>(seams.now_ns) / second_ns, 45.0);
}

// A console whose last run left it behind a screen of log lines: the first nudge, one wait after
// the EOT, brings its prompt back.
TEST_F(receive_loop_in_its_time, a_nudge_brings_back_a_prompt_that_scrolled_past) {
    for (int line = 0; line < 11; ++line) console.slowly(flapping);
    const auto course = switch_console();
    console.answer = [&](const std::string& line) {
        return line == kestrin_wake ? std::string() : course(line);
    };
    const loop_result result = console.run(request_for({"100", "3", "5t"}));
    EXPECT_EQ(result.status, 0) << result.message;
    EXPECT_EQ(nudge_times(result), std::vector<double>{1.0});
}

// Log messages after a line of the job, one a second short of each second, as a console busy
// with its ports prints them: short of the talk limit before the prompt, no nudge; with the
// prompt scrolled past, the talk counts as a silent wait once it has gone on for ten seconds,
// and the nudge brings the prompt back.
struct talk_case {
    const char* name;
    int logs;
    bool prompt_after_the_logs;  // otherwise only the nudge brings it
    std::size_t nudges;
};

void PrintTo(const talk_case& c, std::ostream* out) {
    *out << c.name;
}

class talk_after_a_line : public receive_loop_in_its_time,
                          public testing::WithParamInterface<talk_case> {};

TEST_P(talk_after_a_line, is_nudged_only_past_the_talk_limit) {
    const talk_case& c = GetParam();
    const auto course = switch_console();
    double config_at = -1;
    console.answer = [&](const std::string& line) {
        if (line == kestrin_wake) return std::string("\r\nUsername: ");
        if (line != "config\r") return course(line);
        config_at = static_cast<double>(seams.now_ns) / second_ns;
        console.say("config\r\n");
        for (int log = 0; log < c.logs; ++log) console.slowly(flapping);
        const std::string prompt = course(line).substr(std::string("config\r\n").size());
        return c.prompt_after_the_logs ? prompt : std::string();
    };
    const loop_result result = console.run(request_for({"100", "3", "5t"}));
    EXPECT_EQ(result.status, 0) << result.message;
    const std::vector<double> nudges = nudge_times(result);
    ASSERT_EQ(nudges.size(), c.nudges);
    ASSERT_GE(config_at, 0);
    if (c.nudges == 0) {
        EXPECT_GE(static_cast<double>(seams.now_ns) / second_ns - config_at, c.logs - 1.0);
    } else {
        EXPECT_GE(nudges[0] - config_at, 10.0);
        EXPECT_LT(nudges[0] - config_at, 11.0);  // within one more log line
    }
}

INSTANTIATE_TEST_SUITE_P(
    all, talk_after_a_line,
    testing::Values(talk_case{"nine_seconds_of_it_before_the_prompt", 9, true, 0},
                    talk_case{"eleven_seconds_of_it_with_the_prompt_scrolled_past", 11, false, 1}),
    [](const testing::TestParamInfo<talk_case>& info) { return std::string(info.param.name); });

// A console that shows "Switch>" every ten seconds amid log lines, whatever it is typed, gets
// far fewer than 32 prompts in five minutes: the bound in time ends it.
TEST_F(receive_loop_in_its_time, a_run_that_gets_no_further_for_five_minutes_ends) {
    for (int prompt = 0; prompt < 40; ++prompt) {
        console.silence(3);
        for (int log = 0; log < 7; ++log) console.slowly("%LINK-3-UPDOWN: gi7 up\r\n");
        console.say("\r\nSwitch>");
    }
    const loop_result result = console.run(request_for({"100", "3"}));
    EXPECT_EQ(result.message,
              std::string(device) + ": no progress in 5 minutes at \"enable\", give up...\n");
    EXPECT_GE(seams.now_ns, 300 * second_ns);
    EXPECT_LT(seams.now_ns, 310 * second_ns);
}

// Under "logging synchronous" a log message brings the prompt back, and the message can land
// anywhere around kestrin's write: the redrawn prompt answers nothing kestrin sent, whatever
// part of the message came before the write and however the rest is cut into reads. Before the
// loop read a message begun before its write whole, a message cut there had its tail taken for
// the console's answer: the next line went twice and the run went on a prompt behind.
struct redraw_case {
    const char* name;
    std::size_t before_the_write;  // bytes of the message in the read with the prompt
    bool echo_apart;               // the echo in a read of its own after the rest
    int messages = 1;              // messages, each with its redrawn prompt
};

void PrintTo(const redraw_case& c, std::ostream* out) {
    *out << c.name;
}

class redrawn_prompt : public with_credentials, public testing::WithParamInterface<redraw_case> {};

std::vector<std::string> texts_of(const loop_result& result) {
    std::vector<std::string> texts;
    for (const written_line& line : result.lines) texts.push_back(line.text);
    return texts;
}

// The job that every case of the two tables below runs.
vlan_request one_access_one_trunk() {
    return request_for({"200", "1", "2t"});
}

// What kestrin writes for that job on a console that answers each line at once, with nothing
// else to say: the lines the same job must write whatever else the console does.
std::vector<std::string> lines_on_a_quiet_console() {
    loop_console quiet;
    const auto course = switch_console();
    quiet.answer = [course](const std::string& line) {
        return line == kestrin_wake ? std::string("\r\nUsername: ") : course(line);
    };
    const loop_result result = quiet.run(one_access_one_trunk());
    EXPECT_EQ(result.status, 0) << result.message;
    return texts_of(result);
}

TEST_P(redrawn_prompt, answers_nothing_wherever_the_message_lands) {
    const redraw_case& c = GetParam();
    const std::string message =
        "\r\n%LINK-3-UPDOWN: Interface GigabitEthernet1, changed state to up\r\nSwitch(config-if)#";
    const std::vector<std::string> expected = lines_on_a_quiet_console();
    loop_console console;
    const auto course = switch_console();
    std::string rest;
    console.answer = [&](const std::string& line) {
        if (line == kestrin_wake) return std::string("\r\nUsername: ");
        std::string out = course(line);
        if (line == "switchport mode access\r") {
            std::string all;
            for (int n = 0; n < c.messages; ++n) all += message;
            const std::size_t cut = std::min(c.before_the_write, all.size());
            out += all.substr(0, cut);
            rest = all.substr(cut);
        } else if (!rest.empty()) {
            if (c.echo_apart) {
                console.say(rest);
            } else {
                out = rest + out;
            }
            rest.clear();
        }
        return out;
    };
    const loop_result result = console.run(one_access_one_trunk());
    EXPECT_EQ(result.status, 0) << result.message;
    EXPECT_EQ(texts_of(result), expected);
}

// A console slow to answer, or whose prompts end with a space: the text after the prompt kestrin
// answered (its space, or the line end that a reply a second late sends first) is no line begun
// before the write. Taken for one, it hid the password's line end and the echoes, and the run
// nudged and went a prompt behind.
struct pace_case {
    const char* name;
    bool late;    // each reply's first line end at once, the rest after a silent wait
    bool spaced;  // every prompt ends with a space
};

void PrintTo(const pace_case& c, std::ostream* out) {
    *out << c.name;
}

class slow_or_spaced : public with_credentials, public testing::WithParamInterface<pace_case> {};

TEST_P(slow_or_spaced, gets_each_line_once_without_a_nudge) {
    const pace_case& c = GetParam();
    const std::vector<std::string> expected = lines_on_a_quiet_console();
    loop_console console;
    const auto course = switch_console();
    console.answer = [&](const std::string& line) {
        std::string out = line == kestrin_wake ? std::string("\r\nUsername: ") : course(line);
        if (c.spaced && (out.back() == '#' || out.back() == '>')) out += ' ';
        if (!c.late || line == kestrin_wake) return out;
        const std::size_t end = out.find("\r\n") + 2;
        console.say(out.substr(0, end));
        console.silence(1);
        return out.substr(end);
    };
    const loop_result result = console.run(one_access_one_trunk());
    EXPECT_EQ(result.status, 0) << result.message;
    EXPECT_EQ(texts_of(result), expected);
}

INSTANTIATE_TEST_SUITE_P(all, slow_or_spaced,
                         testing::Values(pace_case{"every_reply_a_second_late", true, false},
                                         pace_case{"prompts_end_with_a_space", false, true},
                                         pace_case{"both", true, true}),
                         [](const testing::TestParamInfo<pace_case>& info) {
                             return std::string(info.param.name);
                         });

// What a console puts around its prompts and echoes that is no text: XON and XOFF (kestrin does
// not honour them), BEL, colour, a window title (which a BEL ends), cut into reads anywhere. The
// job goes as on a quiet console; before they were read past, no prompt was seen at all.
struct dressing_case {
    const char* name;
    const char* before;       // before each prompt, in the read with the line end before it
    const char* before_next;  // then, in the read with the prompt (none: one read)
    const char* after;        // after each prompt
    const char* in_echo;      // in the middle of each echo, and of each empty line before a prompt
};

void PrintTo(const dressing_case& c, std::ostream* out) {
    *out << c.name;
}

class dressed_console : public with_credentials,
                        public testing::WithParamInterface<dressing_case> {};

TEST_P(dressed_console, gets_the_job_done_as_a_plain_one) {
    const dressing_case& c = GetParam();
    const std::vector<std::string> expected = lines_on_a_quiet_console();
    loop_console console;
    const auto course = switch_console();
    console.answer = [&](const std::string& line) {
        const std::string out = line == kestrin_wake ? std::string("\r\nUsername: ") : course(line);
        const std::size_t end = out.rfind("\r\n");
        std::string echo = out.substr(0, end);
        // The user name's echo stays plain: it shows that the console echoes.
        if (line != "admin\r") echo.insert(echo.size() / 2, c.in_echo);
        const std::string shown = echo + "\r\n" + c.before;
        std::string prompt = c.before_next + out.substr(end + 2) + c.after;
        if (c.before_next[0] == '\0') return shown + prompt;
        console.say(shown);
        return prompt;
    };
    const loop_result result = console.run(one_access_one_trunk());
    EXPECT_EQ(result.status, 0) << result.message;
    EXPECT_EQ(texts_of(result), expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    all, dressed_console,
    testing::Values(
        dressing_case{"xoff_and_xon_around_each_prompt", "\x13", "", "\x11", ""},
        dressing_case{"xoff_and_xon_in_each_echo", "", "", "", "\x13\x11"},
        dressing_case{"xon_in_a_read_of_its_own", "", "\x11", "", ""},
        dressing_case{"bel_before_each_prompt_and_in_each_echo", "\a", "", "", "\a"},
        dressing_case{"coloured_prompts", "\x1b[1;32m", "", "\x1b[0m", ""},
        dressing_case{"coloured_prompts_cut_in_the_colour", "\x1b[1;3", "2m", "\x1b[0m", ""},
        dressing_case{"a_window_title_before_each_prompt", "\x1b]0;lab-sw3\a", "", "", ""},
        dressing_case{"a_window_title_cut_before_its_bel", "\x1b]0;lab-sw3", "\a", "", ""},
        dressing_case{"all_at_once", "\x13\x1b]0;lab-sw3", "\a\x1b[1m", "\x1b[0m\x11", "\a\x13"}),
    [](const testing::TestParamInfo<dressing_case>& info) { return std::string(info.param.name); });
// clang-format on

// A refusal printed on the password prompt's own line, after its space, is still the console's
// word on the password.
TEST_F(receive_loop_in_its_time, a_refusal_on_the_password_prompts_line_is_reported) {
    console.answer = [](const std::string& line) {
        if (line == kestrin_wake) return std::string("\r\nUsername: ");
        if (line == "admin\r") return std::string("admin\r\nPassword: ");
        if (line == "pw\r") return std::string("% Authentication failed\r\n\r\nUsername: ");
        return std::string();
    };
    const loop_result result = console.run(request_for({"200", "1"}));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.message,
              std::string(device) + ": login refused (% Authentication failed), give up...\n");
}

INSTANTIATE_TEST_SUITE_P(
    all, redrawn_prompt,
    testing::Values(redraw_case{"whole_with_the_prompt", std::string::npos, false},
                    redraw_case{"whole_after_the_write", 0, false},
                    redraw_case{"whole_after_the_write_echo_apart", 0, true},
                    redraw_case{"cut_between_cr_and_lf", 1, true},
                    redraw_case{"cut_in_the_message", 12, true},
                    redraw_case{"cut_in_the_message_echo_with_it", 12, false},
                    redraw_case{"cut_in_the_redrawn_prompt", 80, true},
                    redraw_case{"two_the_first_before_the_write", 86, true, 2}),
    [](const testing::TestParamInfo<redraw_case>& info) { return std::string(info.param.name); });

// A console that checks logins with a central server: the line end at once, the prompt seconds
// later. Once the console has shown it took the line, no carriage return goes (it would be an
// empty password, or the password typed at "Username:"), for up to 30 seconds.
struct login_case {
    const char* name;
    int silent_waits;   // after the line end, before the prompt
    bool slow = false;  // and then most of one more wait
};

void PrintTo(const login_case& c, std::ostream* out) {
    *out << c.name;
}

class slow_login : public with_credentials, public testing::WithParamInterface<login_case> {};

bool logs_in(const std::string& line) {
    return line == "admin\r" || line == "pw\r" || line == "enable\r";
}

TEST_P(slow_login, sends_no_carriage_return_while_it_waits) {
    const login_case& c = GetParam();
    const std::vector<std::string> expected = lines_on_a_quiet_console();
    loop_console console;
    const auto course = switch_console();
    console.answer = [&](const std::string& line) {
        std::string out = line == kestrin_wake ? std::string("\r\nUsername: ") : course(line);
        if (!logs_in(line)) return out;
        const std::size_t end = out.find("\r\n") + 2;
        console.say(out.substr(0, end));
        console.silence(c.silent_waits);
        if (c.slow) {
            console.slowly(out.substr(end));
            return std::string();
        }
        return out.substr(end);
    };
    const loop_result result = console.run(one_access_one_trunk());
    EXPECT_EQ(result.status, 0) << result.message;
    EXPECT_EQ(texts_of(result), expected);
}

INSTANTIATE_TEST_SUITE_P(
    all, slow_login,
    testing::Values(login_case{"one_and_a_half_seconds", 1, true},
                    login_case{"two_seconds_and_more", 2, true}, login_case{"three_seconds", 3},
                    login_case{"five_seconds", 5}, login_case{"twenty_nine_seconds", 29}),
    [](const testing::TestParamInfo<login_case>& info) { return std::string(info.param.name); });

TEST_F(receive_loop_in_its_time, a_login_that_never_answers_ends_after_thirty_seconds) {
    console.answer = [&](const std::string& line) {
        if (line == kestrin_wake) return std::string("\r\nUsername: ");
        if (line == "admin\r") return std::string("admin\r\nPassword: ");
        if (line == "pw\r") {
            console.say("\r\n");
            console.silence(40);
        }
        return std::string();
    };
    const loop_result result = console.run(request_for({"200", "1"}));
    EXPECT_EQ(result.message,
              std::string(device) + ": no answer to the password in 30 s, give up...\n");
    EXPECT_EQ(texts_of(result), (std::vector<std::string>{kestrin_wake, "admin\r", "pw\r"}));
    EXPECT_GE(seams.now_ns, 30 * second_ns);
    EXPECT_LT(seams.now_ns, 32 * second_ns);
}

// After a line whose echo came, the console is at work on it: the first nudge waits two seconds,
// and the prompt it brings, coming after the answer, is no answer to the next line.
TEST_F(receive_loop_in_its_time, a_nudge_after_an_echo_waits_two_seconds) {
    const auto course = switch_console();
    double written_at = 0;
    loop_result result;
    console.answer = [&](const std::string& line) {
        std::string out = line == kestrin_wake ? std::string("\r\nUsername: ") : course(line);
        if (line != "vlan 200\r") return out;
        written_at = static_cast<double>(seams.now_ns) / second_ns;
        console.say("vlan 200\r\n");
        console.silence(3);
        console.slowly(out.substr(out.find("\r\n") + 2));
        return std::string();
    };
    result = console.run(one_access_one_trunk());
    EXPECT_EQ(result.status, 0) << result.message;
    const std::vector<double> nudges = nudge_times(result);
    ASSERT_FALSE(nudges.empty());
    EXPECT_GE(nudges[0] - written_at, 2.0 - 1e-9);  // what a double keeps of the nanoseconds
    std::vector<std::string> lines = texts_of(result);
    lines.erase(std::remove(lines.begin(), lines.end(), "\r"), lines.end());
    EXPECT_EQ(lines, lines_on_a_quiet_console());
}

// A question is never confirmed: before the first line it is declined and the run goes on; asked
// about a line it ends the run; after the logout it is declined and the run is done.
struct question_case {
    const char* name;
    const char* after;     // the line it is asked after: "" for the EOT, "logout" for the logout
    const char* question;  // shown with nothing after it
    const char* decline;
    int status;
    const char* message;
};

void PrintTo(const question_case& c, std::ostream* out) {
    *out << c.name;
}

class question : public with_credentials, public testing::WithParamInterface<question_case> {};

TEST_P(question, is_declined) {
    const question_case& c = GetParam();
    loop_console console;
    const auto course = switch_console();
    bool asked = false;
    console.answer = [&](const std::string& line) {
        if (line == kestrin_wake) {
            if (c.after[0] != '\0') return std::string("\r\nUsername: ");
            asked = true;
            return std::string("\r\n") + c.question;
        }
        if (line == c.decline) return std::string("\r\nUsername: ");
        std::string out = course(line);
        const bool logout = out == "exit\r\nUsername: ";
        const bool ask =
            std::string(c.after) == "logout" ? logout : line == c.after + std::string("\r");
        if (asked || !ask) return out;
        asked = true;
        return out.substr(0, out.find("\r\n") + 2) + c.question;
    };
    const loop_result result = console.run(one_access_one_trunk());
    EXPECT_TRUE(asked);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.message, c.message[0] == '\0' ? "" : std::string(device) + c.message);
    const std::vector<std::string> lines = texts_of(result);
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.decline), lines.end());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "y"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    all, question,
    testing::Values(
        question_case{"confirm_before_the_first_line", "", "Proceed with reload? [confirm]", "n", 0,
                      ""},
        question_case{
            "yes_or_no_before_the_first_line", "",
            "Would you like to enter the initial configuration dialog? [yes/no]: ", "no\r", 0, ""},
        question_case{"asked_about_a_line", "vlan 200", "Proceed with the change? [y/n]", "n", 1,
                      ": \"vlan 200\" asked \"Proceed with the change? [y/n]\", give up...\n"},
        question_case{"after_the_logout", "logout", "Save the configuration? [confirm]", "n", 0,
                      ""}),
    [](const testing::TestParamInfo<question_case>& info) { return std::string(info.param.name); });

// SW_SAVE=yes: while the switch writes its flash after "write memory", no carriage return goes
// for the save's whole wait; an answer within it is the save's, and none ends the run there.
struct slow_save_case {
    const char* name;
    int silent_waits;     // seconds of silence after "Building configuration..."
    bool answers;         // then "[OK]" and the prompt
    const char* message;  // after the device ("": the job is done)
};

void PrintTo(const slow_save_case& c, std::ostream* out) {
    *out << c.name;
}

class slow_save : public with_credentials, public testing::WithParamInterface<slow_save_case> {
  protected:
    void SetUp() override {
        with_credentials::SetUp();
        setenv("SW_SAVE", "yes", 1);
    }
    void TearDown() override {
        unsetenv("SW_SAVE");
        with_credentials::TearDown();
    }
    loop_console console;
};

TEST_P(slow_save, sends_no_carriage_return_while_the_flash_is_written) {
    const slow_save_case& c = GetParam();
    const auto course = switch_console();
    std::int64_t written_ns = -1;
    console.answer = [&](const std::string& line) {
        if (line != "write memory\r") return course(line);
        written_ns = seams.now_ns;
        console.say("write memory\r\nBuilding configuration...\r\n");
        console.silence(c.silent_waits);
        if (c.answers) console.say("[OK]\r\nSwitch#");
        return std::string();
    };
    const loop_result result = console.run(one_access_one_trunk());
    const std::string message = c.message[0] == '\0' ? "" : device + std::string(c.message);
    EXPECT_EQ(result.message, message);
    EXPECT_EQ(result.status, message.empty() ? 0 : 1);
    ASSERT_GE(written_ns, 0) << "no write memory";
    for (const double at : nudge_times(result))
        EXPECT_LT(at * 1e9, static_cast<double>(written_ns)) << "a nudge during the save";
    if (c.answers) {
        EXPECT_EQ(result.lines.back().text, "exit\r");
    } else {
        EXPECT_EQ(result.lines.back().text, "write memory\r");
        // After the message, the way out waits its own bound for the save's answer.
        EXPECT_GE(seams.now_ns - written_ns, save_wait_ns);
        EXPECT_LT(seams.now_ns - written_ns, save_wait_ns + leave_wait_ns + second_ns);
    }
}

INSTANTIATE_TEST_SUITE_P(
    all, slow_save,
    testing::Values(slow_save_case{"answered_within_the_wait", 119, true, ""},
                    slow_save_case{"never_answered", 130, false,
                                   ": no answer to \"write memory\" in 120 s, give up...\n"}),
    [](const testing::TestParamInfo<slow_save_case>& info) {
        return std::string(info.param.name);
    });

// A console kestrin itself logged out last time waits at "Press RETURN": it gets its carriage
// return at once, and the user-mode prompt after the logout gets one more "exit" even alone.
TEST_F(receive_loop_in_its_time, press_return_gets_its_carriage_return_at_once) {
    const auto course = switch_console();
    console.answer = [&](const std::string& line) {
        if (line == kestrin_wake) return std::string("\r\n\r\nPress RETURN to get started.\r\n");
        return course(line);
    };
    const loop_result result = console.run(request_for({"200", "1"}));
    EXPECT_EQ(result.status, 0) << result.message;
    ASSERT_GE(result.lines.size(), 3u);
    EXPECT_EQ(result.lines[1].text, "\r");
    EXPECT_EQ(result.lines[1].at_s, 0.0);
    EXPECT_EQ(result.lines[2].text, "admin\r");
}

TEST_F(receive_loop_in_its_time, a_user_mode_prompt_alone_after_the_logout_gets_another_exit) {
    const auto course = switch_console();
    int exits_at_privileged = 0;
    console.answer = [&](const std::string& line) {
        if (line == kestrin_wake) return std::string("\r\nUsername: ");
        std::string out = course(line);
        if (line == "exit\r" && out == "exit\r\nUsername: " && exits_at_privileged++ == 0) {
            console.say("exit\r\n");
            return std::string("Switch>");
        }
        return out;
    };
    const loop_result result = console.run(request_for({"200", "1"}));
    EXPECT_EQ(result.status, 0) << result.message;
    // The port's exit, configuration mode's, the logout and the one more at "Switch>".
    const std::vector<std::string> lines = texts_of(result);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end()),
              (std::vector<std::string>(4, "exit\r")));
}

// A console that shows another line than the one typed, every time: the line goes again twice,
// then the run ends saying what the console showed.
TEST_F(receive_loop_in_its_time, a_line_echoed_otherwise_goes_twice_more_then_the_run_ends) {
    const auto course = switch_console();
    console.answer = [&](const std::string& line) {
        if (line == kestrin_wake) return std::string("\r\nUsername: ");
        if (line == "interface gi11\r") return std::string("interface gi1\r\nSwitch(config-if)#");
        return course(line);
    };
    const loop_result result = console.run(request_for({"200", "11"}));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.message, std::string(device) +
                                  ": \"interface gi11\" echoed as \"interface gi1\", give up...\n");
    const std::vector<std::string> lines = texts_of(result);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "interface gi11\r"), 3);
}

// Prompts that answer nothing count for nothing: a console that only ever draws its prompt again
// after log messages, and never echoes the line, ends the run as one that talks without a prompt.
TEST_F(receive_loop_in_its_time, redrawn_prompts_reset_no_count) {
    const auto course = switch_console();
    console.answer = [&](const std::string& line) {
        if (line == kestrin_wake) return std::string("\r\nUsername: ");
        if (line != "vlan 200\r") return course(line);
        for (int redraw = 0; redraw < 400; ++redraw)
            console.slowly(
                "\r\n%LINK-3-UPDOWN: Interface gi7, changed state to up\r\nSwitch(config)#");
        return std::string();
    };
    const loop_result result = console.run(one_access_one_trunk());
    EXPECT_EQ(result.message,
              std::string(device) + " keeps talking without a prompt, give up...\n");
    EXPECT_LT(seams.now_ns, 70 * second_ns);
}

// An hour in which the process was stopped counts for at most one turn of the time bound.
TEST_F(receive_loop_in_its_time, a_step_of_the_clock_costs_nothing) {
    const auto course = switch_console();
    console.answer = [&](const std::string& line) {
        if (line == kestrin_wake) return std::string("\r\nUsername: ");
        if (line == "config\r") console.step_the_clock();
        return course(line);
    };
    const loop_result result = console.run(one_access_one_trunk());
    EXPECT_EQ(result.status, 0) << result.message;
    EXPECT_GE(seams.now_ns, 3600 * second_ns);
}

// After the logout a login prompt ends the run at once: no wait for the silence after it.
TEST_F(receive_loop_in_its_time, a_login_prompt_after_the_logout_ends_the_run_at_once) {
    const auto course = switch_console();
    double logged_out_at = -1;
    console.answer = [&](const std::string& line) {
        if (line == kestrin_wake) return std::string("\r\nUsername: ");
        std::string out = course(line);
        if (out != "exit\r\nUsername: ") return out;
        logged_out_at = static_cast<double>(seams.now_ns) / second_ns;
        console.say(out);
        console.silence(3);
        return std::string();
    };
    const loop_result result = console.run(request_for({"200", "1"}));
    EXPECT_EQ(result.status, 0) << result.message;
    ASSERT_GE(logged_out_at, 0);
    EXPECT_LT(static_cast<double>(seams.now_ns) / second_ns - logged_out_at, 0.5);
}

// What a console shows that kestrin must still read right: a banner whose first line starts with
// prompt text and comes in two reads; a log message right after a password's line end on a slow
// login; lines ended by a carriage return alone on a slow login; "Press RETURN" with no line end.
TEST_F(receive_loop_in_its_time, a_banner_line_that_starts_with_prompt_text_is_no_prompt) {
    const auto course = switch_console();
    console.answer = [&](const std::string& line) {
        if (line != kestrin_wake) return course(line);
        console.say("\r\nPassword:");
        console.say(" rotate every 90 days.\r\nAuthorised access only.\r\n\r\nUsername: ");
        return std::string();
    };
    const loop_result result = console.run(request_for({"200", "1"}));
    EXPECT_EQ(result.status, 0) << result.message;
    const std::vector<std::string> lines = texts_of(result);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], "admin\r");
}

TEST_F(receive_loop_in_its_time, a_log_message_after_a_slow_passwords_line_end_brings_no_nudge) {
    const auto course = switch_console();
    console.answer = [&](const std::string& line) {
        std::string out = line == kestrin_wake ? std::string("\r\nUsername: ") : course(line);
        if (line != "pw\r") return out;
        console.say("\r\n");
        console.say("%SYS-6-LOGGINGHOST_STARTSTOP: Logging to host 10.0.0.1 started\r\n");
        console.silence(3);
        return out.substr(2);
    };
    const loop_result result = console.run(request_for({"200", "1"}));
    EXPECT_EQ(result.status, 0) << result.message;
    EXPECT_TRUE(nudge_times(result).empty());
}

TEST_F(receive_loop_in_its_time, line_ends_of_a_carriage_return_alone_on_a_slow_login) {
    const auto course = switch_console();
    console.answer = [&](const std::string& line) {
        std::string out = line == kestrin_wake ? std::string("\r\nUsername: ") : course(line);
        if (line != "admin\r" && line != "pw\r") return out;
        const std::size_t end = out.find("\r\n");
        console.say(out.substr(0, end) + "\r");
        console.silence(3);
        return out.substr(end + 2);
    };
    const loop_result result = console.run(request_for({"200", "1"}));
    EXPECT_EQ(result.status, 0) << result.message;
    EXPECT_TRUE(nudge_times(result).empty());
}

TEST_F(receive_loop_in_its_time, press_return_with_no_line_end_gets_its_carriage_return_at_once) {
    const auto course = switch_console();
    console.answer = [&](const std::string& line) {
        if (line != kestrin_wake) return course(line);
        console.say("\r\n\r\nPress RETURN to get started.");
        console.silence(1);
        return std::string();
    };
    const loop_result result = console.run(request_for({"200", "1"}));
    EXPECT_EQ(result.status, 0) << result.message;
    ASSERT_GE(result.lines.size(), 3u);
    EXPECT_EQ(result.lines[1].text, "\r");
    EXPECT_EQ(result.lines[1].at_s, 0.0);
}

// A switch that restarts while kestrin waits after a credential: its boot text, and then "Press
// RETURN" (which gets its carriage return at once), the login prompt at once, or nothing until a
// key. Each ends the wait: the login goes again, and no credential or carriage return goes into a
// login prompt that does not ask for it. The restart is no refused login (the login after it is
// refused once, and the run still ends with status 0), and a restart before configuration mode
// was reached counts toward no restart limit. Before, the login prompt after the boot text
// counted as a refused login, and a boot text with no prompt was waited on for 30 s.
struct restart_case {
    const char* name;
    const char* after;  // the credential whose line the restart follows
    const char* shown;  // what the console shows after the boot text, until a carriage return
    bool waits_for_a_key;
    int restarts;  // how many times the console restarts so
};

void PrintTo(const restart_case& c, std::ostream* out) {
    *out << c.name;
}

class restart_after_a_credential : public with_credentials,
                                   public testing::WithParamInterface<restart_case> {};

constexpr char boot_text[] =
    "\r\n\r\nSystem restarting...\r\n\r\nBooting S3500-IPBASEK9-M...\r\nLoading "
    "\"flash:s3500-ipbasek9-mz.150-2.SE11.bin\"...done\r\n\r\n";

TEST_P(restart_after_a_credential, logs_in_again_and_counts_no_refusal) {
    const restart_case& c = GetParam();
    loop_console console;
    auto course = switch_console();
    int restarts = 0;
    bool refused = false;
    bool waiting = false;  // the console waits for a carriage return
    std::string prompt;    // the login prompt the console shows last, if it is one
    std::vector<std::string> into_a_login_prompt;
    double restarted_at = -1;
    double key_at = -1;
    const auto now_s = [] { return static_cast<double>(seams.now_ns) / second_ns; };
    console.answer = [&](const std::string& line) {
        std::string out;
        if (line == kestrin_wake) {
            out = "\r\nUsername: ";
        } else if (waiting) {
            if (line != "\r") into_a_login_prompt.push_back(line);
            waiting = false;
            key_at = now_s();
            course = switch_console();
            out = "\r\n\r\nUser Access Verification\r\n\r\nUsername: ";
        } else if (line == "\r" && !prompt.empty()) {
            into_a_login_prompt.push_back(prompt + "<CR>");
            out = course(line);
        } else if (line == c.after && restarts < c.restarts) {
            ++restarts;
            restarted_at = now_s();
            const std::string echo = line == "pw\r" ? "" : line.substr(0, line.size() - 1);
            out = echo + boot_text + c.shown;
            waiting = c.waits_for_a_key;
            if (!waiting) course = switch_console();
            if (waiting && c.shown[0] == '\0') {
                console.say(out);
                console.silence(1);
                return std::string();
            }
        } else if (line == "pw\r" && restarts == c.restarts && !refused) {
            refused = true;
            course = switch_console();
            out = "\r\n% Login invalid\r\n\r\nUsername: ";
        } else {
            out = course(line);
        }
        const std::size_t end = out.rfind('\n');
        const std::string last = end == std::string::npos ? out : out.substr(end + 1);
        prompt = last == "Username: " || last == "Password: " ? last : std::string();
        return out;
    };
    const loop_result result = console.run(request_for({"200", "1"}));
    EXPECT_EQ(result.status, 0) << result.message;
    EXPECT_EQ(restarts, c.restarts);
    EXPECT_TRUE(refused);
    EXPECT_TRUE(into_a_login_prompt.empty()) << into_a_login_prompt.front();
    if (c.waits_for_a_key) {
        ASSERT_GE(key_at, 0);
        // "Press RETURN" at once; a console that shows nothing, at the first silent wait.
        EXPECT_LE(key_at - restarted_at, c.shown[0] == '\0' ? 1.0 : 0.0);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    all, restart_after_a_credential,
    testing::Values(
        restart_case{"after_the_password_press_return", "pw\r",
                     "\r\n\r\nPress RETURN to get started!\r\n", true, 1},
        restart_case{"after_the_user_name_press_return", "admin\r",
                     "\r\n\r\nPress RETURN to get started!\r\n", true, 1},
        restart_case{"after_the_password_the_login_at_once", "pw\r",
                     "\r\nUser Access Verification\r\n\r\nUsername: ", false, 1},
        restart_case{"after_the_user_name_the_login_at_once", "admin\r",
                     "\r\nUser Access Verification\r\n\r\nUsername: ", false, 1},
        restart_case{"after_the_password_nothing_until_a_key", "pw\r", "", true, 1},
        restart_case{"twice_before_configuration_mode", "pw\r",
                     "\r\nUser Access Verification\r\n\r\nUsername: ", false, 2}),
    [](const testing::TestParamInfo<restart_case>& info) { return std::string(info.param.name); });
// clang-format on

// After a credential a banner can come, and a console server can split it: prompt text at the
// end of a read ("Switch#" of "Switch# is in the lab") waits for the quiet, and the rest of its
// line shows that it is none. Answered at once, "config" went to the user prompt.
TEST_F(receive_loop_in_its_time, prompt_text_at_a_reads_end_after_a_credential_waits_for_quiet) {
    const std::vector<std::string> expected = lines_on_a_quiet_console();
    const auto course = switch_console();
    console.answer = [&](const std::string& line) {
        std::string out = line == kestrin_wake ? std::string("\r\nUsername: ") : course(line);
        if (line != "pw\r") return out;
        console.say("\r\nSwitch#");
        console.slowly(" is in the lab, ask netops first.\r\n" + out);
        return std::string();
    };
    const loop_result result = console.run(one_access_one_trunk());
    EXPECT_EQ(result.status, 0) << result.message;
    EXPECT_EQ(texts_of(result), expected);
}

// A log message that cuts a garbled start of the echo, its CR and its LF in two reads: the CR
// waits for what follows it, so the prompt drawn again after the message is still no answer and
// the line goes once. Taken for a line end at once, the CR left the LF an empty line of its own,
// which hid the message from the prompt after it.
TEST_F(receive_loop_in_its_time, a_redraw_after_a_message_whose_cr_and_lf_are_apart_is_no_answer) {
    const std::vector<std::string> expected = lines_on_a_quiet_console();
    const auto course = switch_console();
    console.answer = [&](const std::string& line) {
        std::string out = line == kestrin_wake ? std::string("\r\nUsername: ") : course(line);
        if (line != "switchport access vlan 200\r") return out;
        console.say("M\n%LINK-3-UPDOWN: Interface GigabitEthernet1, changed state to up\r");
        console.slowly("\nSwitch(config-if)#");
        return out;
    };
    const loop_result result = console.run(one_access_one_trunk());
    EXPECT_EQ(result.status, 0) << result.message;
    EXPECT_EQ(texts_of(result), expected);
}

// A refusal that comes after the next line, "exit", was echoed: the exit reached configuration
// mode, so the refusal was the line before it, and the port is configured again.
TEST_F(receive_loop_in_its_time, a_refusal_with_the_exits_answer_has_the_port_done_again) {
    const auto course = switch_console();
    bool refused = false;
    std::string before;
    console.answer = [&](const std::string& line) {
        if (line == kestrin_wake) return std::string("\r\nUsername: ");
        std::string out = course(line);
        const bool after_the_port = before == "switchport access vlan 200\r";
        before = line;
        if (line == "exit\r" && after_the_port && !refused) {
            refused = true;
            return std::string("exit\r\n% Error: VLAN 200 is not allowed here\r\nSwitch(config)#");
        }
        return out;
    };
    const loop_result result = console.run(request_for({"200", "1"}));
    EXPECT_EQ(result.status, 0) << result.message;
    const std::vector<std::string> lines = texts_of(result);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "interface gi1\r"), 2);
}

// A switch that restarts near the end of a long job: the second pass, below where the first got,
// starts the no-progress measure again, and the job is done.
TEST_F(receive_loop_in_its_time, a_restart_late_in_a_long_job_starts_the_measure_again) {
    auto course = switch_console();
    bool restarted = false;
    console.answer = [&](const std::string& line) {
        if (line == kestrin_wake) return std::string("\r\nUsername: ");
        if (!restarted && line == "switchport access vlan 200\r" && console_ports_done >= 17) {
            restarted = true;
            course = switch_console();  // back at the login, its configuration gone
            return line.substr(0, line.size() - 1) + "\r\n\r\nUsername: ";
        }
        if (line.rfind("switchport access vlan", 0) == 0 || line.rfind("switchport trunk", 0) == 0)
            ++console_ports_done;
        return course(line);
    };
    std::vector<const char*> ports;
    const char* numbers[] = {"1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",
                             "10", "11", "12", "13", "14", "15", "16", "17", "18"};
    ports.push_back("200");
    for (const char* number : numbers) ports.push_back(number);
    const loop_result result = console.run(request_for(ports));
    EXPECT_TRUE(restarted);
    EXPECT_EQ(result.status, 0) << result.message;
}

}  // namespace
// The logout's "exit" is a line like any other: lost (no echo, no prompt), it goes again; lost
// every time, the run ends saying the console is still logged in, not with status 0.
struct lost_logout_case {
    const char* name;
    int lost;  // logout lines the console loses
    int status;
};

void PrintTo(const lost_logout_case& c, std::ostream* out) {
    *out << c.name;
}

class lost_logout : public with_credentials,
                    public testing::WithParamInterface<lost_logout_case> {};

TEST_P(lost_logout, goes_again_or_ends_the_run_logged_in) {
    const lost_logout_case& c = GetParam();
    loop_console console;
    const auto course = switch_console();
    constexpr int job_exits = 3;  // VLAN mode's, the port's and configuration mode's
    int exits = 0;
    int lost = 0;
    console.answer = [&](const std::string& line) {
        if (line == kestrin_wake) return std::string("\r\nUsername: ");
        if (line == "exit\r" && ++exits > job_exits && lost < c.lost) {
            ++lost;
            console.silence(1);
            return std::string();
        }
        return course(line);
    };
    const loop_result result = console.run(request_for({"200", "1"}));
    EXPECT_EQ(result.status, c.status) << result.message;
    const std::vector<std::string> lines = texts_of(result);
    // The logout, and once more for each lost, two at most.
    const int logouts = c.lost < 2 ? c.lost + 1 : 2;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "exit\r"), job_exits + logouts);
    if (c.status != 0) {
        EXPECT_EQ(result.message, std::string(device) +
                                      ": the job is done, but the console did not log out (last "
                                      "\"Switch#\"), give up...\n");
    }
}

INSTANTIATE_TEST_SUITE_P(all, lost_logout,
                         testing::Values(lost_logout_case{"none", 0, 0},
                                         lost_logout_case{"once", 1, 0},
                                         lost_logout_case{"every_time", 5, 1}),
                         [](const testing::TestParamInfo<lost_logout_case>& info) {
                             return std::string(info.param.name);
                         });

// A console left in a configuration mode kestrin has no line for: "end" first, as a careful
// operator types, then the job from the privileged prompt. The same mode after kestrin's own
// "config" was not asked for (or is a prompt that noise garbled): it gets no answer, and five
// waits without a prompt end the run naming it.
struct other_mode_case {
    const char* name;
    const char* start;  // the prompt the console shows at the EOT
    const char* after;  // the line after which the console shows it instead of its answer
    int status;
};

void PrintTo(const other_mode_case& c, std::ostream* out) {
    *out << c.name;
}

class other_mode : public with_credentials, public testing::WithParamInterface<other_mode_case> {};

TEST_P(other_mode, is_left_with_end_before_the_job) {
    const other_mode_case& c = GetParam();
    loop_console console;
    auto course = switch_console();
    bool in_other_mode = false;
    console.answer = [&](const std::string& line) {
        if (line == kestrin_wake) return std::string("\r\n") + c.start;
        if (line == "end\r") {
            for (const char* login : {"admin\r", "pw\r", "enable\r"}) course(login);
            return std::string("end\r\nSwitch#");  // the course at the privileged prompt
        }
        // Once there, the console stays: every nudge shows the mode's prompt again.
        if (line == std::string(c.after) + "\r" || (in_other_mode && line == "\r")) {
            in_other_mode = true;
            console.say(line.substr(0, line.size() - 1) + "\r\nSwitch(config-if-range)#");
            console.silence(3);  // past the wait after an echo
            return std::string();
        }
        return course(line);
    };
    const loop_result result = console.run(request_for({"200", "1"}));
    EXPECT_EQ(result.status, c.status) << result.message;
    const std::vector<std::string> lines = texts_of(result);
    if (c.status == 0) {
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[1], "end\r");
        EXPECT_EQ(lines[2], "config\r");
    } else {
        EXPECT_EQ(result.message, std::string(device) +
                                      ": no known prompt (last \"Switch(config-if-range)#\"), give "
                                      "up...\n");
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "end\r"), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    all, other_mode,
    testing::Values(other_mode_case{"interface_range", "Switch(config-if-range)#", "-", 0},
                    other_mode_case{"line", "Switch(config-line)#", "-", 0},
                    other_mode_case{"after_its_own_config", "Username: ", "vlan 200", 1}),
    [](const testing::TestParamInfo<other_mode_case>& info) {
        return std::string(info.param.name);
    });

// A console server that turns each carriage return into CR LF: the LF is an empty password, and
// the console has left "Password:" (a refusal, then "Username:") in the time a console server
// takes to hand the rest over. The password is never typed; the login is refused twice.
TEST_F(receive_loop_in_its_time, a_prompt_left_within_the_quiet_gets_no_credential) {
    console.answer = [&](const std::string& line) {
        if (line == kestrin_wake) return std::string("\r\nUsername: ");
        if (line != "admin\r") return std::string("\r\nUsername: ");
        console.say("admin\r\nPassword: ");
        console.slowly("\r\n% Login invalid\r\n\r\nUsername: ");
        return std::string();
    };
    const loop_result result = console.run(request_for({"200", "1"}));
    EXPECT_EQ(result.message,
              std::string(device) + ": login refused (% Login invalid), give up...\n");
    EXPECT_EQ(texts_of(result), (std::vector<std::string>{kestrin_wake, "admin\r", "admin\r"}));
}

// The quiet before the password is a block's time at the speed the line showed: a user name
// echoed at once (a pseudo-terminal) leaves it the least wait, one look at the console; one
// echoed most of a second later, or not echoed at all (a line end shows nothing of the line's
// speed), the whole floor at 115200.
struct block_case {
    const char* name;
    const char* answer;  // to the user name
    bool slow;           // after most of a wait
    double least_s;      // from the user name to the password, at least
    double most_s;       // and at most
};

void PrintTo(const block_case& c, std::ostream* out) {
    *out << c.name;
}

class quiet_by_speed : public with_credentials, public testing::WithParamInterface<block_case> {};

TEST_P(quiet_by_speed, waits_a_block_at_the_speed_shown) {
    const block_case& c = GetParam();
    loop_console console;
    console.answer = [&](const std::string& line) {
        if (line == kestrin_wake) return std::string("\r\nUsername: ");
        if (line != "admin\r") return std::string();
        if (!c.slow) return std::string(c.answer);
        console.slowly(c.answer);
        return std::string();
    };
    const loop_result result = console.run(request_for({"200", "1"}));
    const std::vector<std::string> texts = texts_of(result);
    ASSERT_GE(texts.size(), 3u) << result.message;
    ASSERT_EQ(texts[1], "admin\r");
    ASSERT_EQ(texts[2], "pw\r");
    const double took = result.lines[2].at_s - result.lines[1].at_s;
    EXPECT_GE(took, c.least_s);
    EXPECT_LE(took, c.most_s);
}

constexpr double floor_s = static_cast<double>(quiet_floor_ns) / static_cast<double>(second_ns);
constexpr double least_s = static_cast<double>(quiet_least_ns) / static_cast<double>(second_ns);

INSTANTIATE_TEST_SUITE_P(
    all, quiet_by_speed,
    testing::Values(block_case{"echoed_at_once", "admin\r\nPassword: ", false, least_s, least_s},
                    block_case{"echoed_late", "admin\r\nPassword: ", true, 0.99 + floor_s,
                               1.0 + 2 * floor_s},
                    block_case{"not_echoed", "\r\nPassword: ", false, floor_s, 2 * floor_s}),
    [](const testing::TestParamInfo<block_case>& info) { return std::string(info.param.name); });

// "% Login invalid" on the password prompt's own line and then silence: the console has left
// the prompt, so a nudge goes after a second, not the login's 30 s wait.
TEST_F(receive_loop_in_its_time, a_refusal_and_silence_after_the_password_get_a_nudge) {
    const auto course = switch_console();
    bool refused = false;
    console.answer = [&](const std::string& line) {
        if (line == kestrin_wake) return std::string("\r\nUsername: ");
        if (line == "pw\r" && !refused) {
            refused = true;
            console.say("\r\n% Login invalid\r\n");
            console.silence(1);
            return std::string();
        }
        if (line == "\r") return std::string("\r\nUsername: ");
        if (line == "admin\r" && refused) return std::string("admin\r\nPassword: ");
        return course(line);
    };
    const loop_result result = console.run(request_for({"200", "1"}));
    EXPECT_EQ(result.status, 0) << result.message;
    const std::vector<double> nudges = nudge_times(result);
    ASSERT_EQ(nudges.size(), 1u);
    EXPECT_LT(nudges[0], 2.5);
}

// Echoes that showed another line, each on a line of its own and each mended by its resend, do
// not add up to the end of the run.
TEST_F(receive_loop_in_its_time, wrong_echoes_on_several_lines_do_not_add_up) {
    const auto course = switch_console();
    std::vector<std::string> garbled = {"no shutdown\r", "switchport mode access\r",
                                        "switchport access vlan 200\r"};
    console.answer = [&](const std::string& line) {
        if (line == kestrin_wake) return std::string("\r\nUsername: ");
        std::string out = course(line);
        const auto once = std::find(garbled.begin(), garbled.end(), line);
        if (once == garbled.end()) return out;
        garbled.erase(once);
        out[1] = 'X';  // the echo's second letter
        return out;
    };
    const loop_result result = console.run(request_for({"200", "1"}));
    EXPECT_EQ(result.status, 0) << result.message;
    EXPECT_TRUE(garbled.empty());
}

// The no-progress message quotes the console's last error since the job last got further, none
// from before.
TEST_F(receive_loop_in_its_time, a_no_progress_message_quotes_no_error_from_before_progress) {
    const auto course = switch_console();
    bool refused_once = false;
    console.answer = [&](const std::string& line) {
        if (line == kestrin_wake) return std::string("\r\nUsername: ");
        if (line == "vlan 200\r" && !refused_once) {
            refused_once = true;
            return std::string("vlan 200\r\n% Error: old trouble\r\nSwitch(config)#");
        }
        // The port the switch does not have: the same prompt, no error, for ever.
        if (line == "interface gi1\r") return std::string("interface gi1\r\nSwitch(config)#");
        return course(line);
    };
    const loop_result result = console.run(request_for({"200", "1"}));
    EXPECT_EQ(result.message, std::string(device) +
                                  ": no progress in 32 prompts at \"interface gi1\", give up...\n");
}

// While prompts are still owed to carriage returns written before the line, a silent wait gets
// no carriage return of its own: the console is behind, and another would put it further behind.
TEST_F(receive_loop_in_its_time, no_carriage_return_goes_while_a_prompt_is_owed) {
    const auto course = switch_console();
    bool nudged = false;
    bool exit_late = false;
    console.answer = [&](const std::string& line) {
        if (line == kestrin_wake) return std::string("\r\nUsername: ");
        if (line == "vlan 200\r") {
            course(line);
            console.say("vlan 200\r\n");
            console.silence(2);  // a nudge goes: its prompt is owed
            return std::string();
        }
        if (line == "\r" && !nudged) {
            nudged = true;
            return std::string("Switch(config-vlan)#");  // the vlan line's answer, late
        }
        if (line == "exit\r" && !exit_late) {
            exit_late = true;
            console.silence(1);  // still behind: the nudge's prompt is yet to come
            console.say("\r\nSwitch(config-vlan)#" + course(line));
            return std::string();
        }
        return course(line);
    };
    const loop_result result = console.run(request_for({"200", "1"}));
    EXPECT_EQ(result.status, 0) << result.message;
    EXPECT_EQ(nudge_times(result).size(), 1u);
}
