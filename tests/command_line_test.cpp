// The command line: every accepted option form, the help request and each
// diagnostic, in-process; then the listing, status and silence of the real
// process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_line.h"
#include "tool_process.h"

namespace {

using outcome = command_line::outcome;

// One row of the parse table. The defaults let a plain run row give just its arguments and
// outcome, while an error row has to spell out both flags to reach the message. A row without a
// message demands an empty one, for run and help alike.
struct parse_case {
    std::vector<const char*> args;  // after the program's name
    outcome result;
    bool pprint = false;
    bool divert = false;
    std::string message = "";
};

// Brackets around each argument keep empty ones and embedded blanks visible in a failure trace: an
// empty argument followed by -p comes out as [][-p].
std::string describe(const std::vector<const char*>& args)
{
    std::string s;
    for (const char* a : args)
        s += std::string("[") + a + "]";
    return s;
}

TEST(CommandLine, ParseTable)
{
    // Arguments take effect from left to right, and the first one that settles the outcome ends
    // the scan. So -p -h -x is help, the unknown -x never being reached, while -x -h is an error
    // about -x. Likewise -d -- -x runs with divert set, since -- ends the options before -x. Rows
    // that repeat or reorder arguments pin this down.
    const parse_case cases[] = {
        {{}, outcome::run},
        {{"-p", "-d"}, outcome::run, true, true},
        {{"-d", "-p"}, outcome::run, true, true},
        {{"--p", "--d"}, outcome::run, true, true},
        {{"-p=true", "-d=1"}, outcome::run, true, true},
        {{"-p=t", "-d=T"}, outcome::run, true, true},
        {{"-p=TRUE", "--d=True"}, outcome::run, true, true},
        {{"-p=false"}, outcome::run},
        {{"-p=0"}, outcome::run},
        {{"-p", "-p=f", "-d=F", "-d=FALSE", "-d=False"}, outcome::run},
        {{"-p=0", "-p"}, outcome::run, true},   // the later one wins
        {{"-p", "false"}, outcome::run, true},  // false is positional
        {{"input.log", "-p"}, outcome::run},
        {{"--", "-p"}, outcome::run},
        {{"-", "-p"}, outcome::run},
        {{"", "-p"}, outcome::run},
        {{"-d", "--", "-x"}, outcome::run, false, true},
        {{"-h"}, outcome::help},
        {{"-help"}, outcome::help},
        {{"--h"}, outcome::help},
        {{"--help"}, outcome::help},
        {{"-help=1"}, outcome::help},
        {{"-p", "-h", "-x"}, outcome::help},
        {{"-pd"}, outcome::error, false, false, "flag provided but not defined: -pd"},
        {{"-x=1"}, outcome::error, false, false, "flag provided but not defined: -x"},
        {{"-P"}, outcome::error, false, false, "flag provided but not defined: -P"},
        {{"-H"}, outcome::error, false, false, "flag provided but not defined: -H"},
        {{"-x", "-h"}, outcome::error, false, false, "flag provided but not defined: -x"},
        {{"---p"}, outcome::error, false, false, "bad flag syntax: ---p"},
        {{"-=1"}, outcome::error, false, false, "bad flag syntax: -=1"},
        {{"--=p"}, outcome::error, false, false, "bad flag syntax: --=p"},
        {{"-p=yes"},
         outcome::error,
         false,
         false,
         "invalid boolean value \"yes\" for -p: parse error"},
        {{"-p="}, outcome::error, false, false, "invalid boolean value \"\" for -p: parse error"},
        {{"--d=a\"b\\c"},
         outcome::error,
         false,
         false,
         "invalid boolean value \"a\\\"b\\\\c\" for -d: parse error"},
        {{"-d=\t\n\x01\x7f\xc3\xa9"},
         outcome::error,
         false,
         false,
         "invalid boolean value \"\\t\\n\\x01\\x7f\\xc3\\xa9\" for -d: parse error"},
        {{"-p=\a\b\f\n\r\t\v\x1b\x1f "},
         outcome::error,
         false,
         false,
         "invalid boolean value \"\\a\\b\\f\\n\\r\\t\\v\\x1b\\x1f \" for -p: parse error"},
        {{"-p=1=2"},
         outcome::error,
         false,
         false,
         "invalid boolean value \"1=2\" for -p: parse error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c.args));
        // The parser takes its arguments as main does, so the program's name fills slot 0 and is
        // counted: -p -d makes a count of 3. No null pointer follows the last argument here, so
        // the parser must go by the count alone.
        std::vector<const char*> argv{"prog"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        command_line got = parse_command_line(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(got.result, c.result);
        EXPECT_EQ(got.message, c.message);
        // The flags are compared for a run only. In -p -h -x the -p comes before the help request,
        // and the table makes no claim about what pprint holds then.
        if (c.result == outcome::run) {
            EXPECT_EQ(got.pprint, c.pprint);
            EXPECT_EQ(got.divert, c.divert);
        }
    }
}

TEST(CommandLine, UsageListing)
{
    // The name is expected back exactly as passed, path included, and the whole text is compared,
    // down to the tabs and the final newline.
    EXPECT_EQ(usage_text("./x"), "Usage of ./x:\n"
                                 "  -d\tDivert log head to stderr\n"
                                 "  -p\tPretty print JSON output\n");
}

// The process: status 2, the listing (after the message for an error) on
// standard error under the name it was invoked by, nothing on standard
// output, and no input read.
TEST(CommandLine, ProcessRejectsBeforeReading)
{
    // Starts at the colon so that each row can put its own program name in front.
    const std::string listing =
        ":\n  -d\tDivert log head to stderr\n  -p\tPretty print JSON output\n";
    struct {
        std::vector<std::string> args;
        // The name the child is started under. The usage line must repeat it whole, directories
        // and blanks included, as the row with "some tool" shows.
        const char* argv0;
        bool empty_argv;
        // Serves three times: as the expected text, as the trace label and as the measure of how
        // much to read.
        std::string err;
    } cases[] = {
        {{"-h"}, "./x", false, "Usage of ./x" + listing},
        {{"--help", "-p"}, "/usr/bin/some tool", false, "Usage of /usr/bin/some tool" + listing},
        {{"-pd"}, "vlf", false, "flag provided but not defined: -pd\nUsage of vlf" + listing},
        {{"-p=yes"},
         "vlf",
         false,
         "invalid boolean value \"yes\" for -p: parse error\nUsage of vlf" + listing},
        {{"---p"}, "vlf", false, "bad flag syntax: ---p\nUsage of vlf" + listing},
        // An empty program name: the tool names itself.
        {{"-h"}, "", false, "Usage of vorn-log-fmt" + listing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        tool_child child = start_tool({.args = c.args, .argv0 = c.argv0});
        // Standard input stays open and unwritten: a tool that read it would
        // hang here until the time limit.
        tool_result r;
        // Asking for one byte more than expected makes surplus output show up as a mismatch
        // instead of being cut off at the expected length.
        r.err = read_for(child.err, c.err.size() + 1, 10);
        // A single byte is enough to disprove silence, so one is all that is asked for, with a
        // short limit because the usual result is none.
        r.out = read_for(child.out, 1, 0.1);
        // The wait must come before standard input is closed. Closing it first would give a tool
        // that wrongly reads its input an end of file, and it could then exit instead of hanging.
        wait_tool(child.pid, r, 10);
        close(child.in);
        close(child.out);
        close(child.err);
        EXPECT_EQ(r.exit_status, 2);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
}

// With no program name at all there are no options either, so the tool must filter its input with
// both switched off rather than reject the command line.
TEST(CommandLine, EmptyArgumentVector)
{
    if (emulated())
        GTEST_SKIP() << "the emulator cannot start a program with an empty argument vector";
    tool_result r = run_tool({.input = "T {\"a\":1}\n", .empty_argv = true});
    EXPECT_EQ(r.exit_status, 0);
    // Without -p the payload keeps its compact form, and the head "T " does not appear on standard
    // output.
    EXPECT_EQ(r.out, "{\"a\":1}\n");
}

}  // namespace
