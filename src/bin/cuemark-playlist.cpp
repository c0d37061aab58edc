// cuemark-playlist: the operator's view of a playlist file, offline. It reads the file as the
// server does and prints what the server would make of it; it writes no file.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/files.h"
#include "system/diagnostics.h"
#include "system/file.h"
#include "tool/day_picture.h"
#include "tool/report.h"

#ifndef CUEMARK_VERSION
#define CUEMARK_VERSION "unknown"
#endif

namespace cuemark {
namespace {

constexpr const char* PROGRAM = "cuemark-playlist";
constexpr int EXIT_FAULT = 1;
constexpr int EXIT_USAGE = 2;

constexpr std::string_view MAIN_HELP =
    "Usage: cuemark-playlist check [FILE]\n"
    "       cuemark-playlist schedule [--json | --svg [--at HH:MM:SS[.mmm]]] [FILE]\n"
    "       cuemark-playlist at HH:MM:SS[.mmm] [FILE]\n"
    "       cuemark-playlist --help | --version\n"
    "\n"
    "Shows offline what cuemark-test-server-basic makes of a playlist. FILE is\n"
    "playlist.json in the working directory unless given. It is read as the server\n"
    "reads it; nothing is written.\n"
    "\n"
    "  check     one line per problem, with the item's index\n"
    "  schedule  the day as \"/init\" lays it out, one row per item, or drawn as\n"
    "            an SVG image\n"
    "  at        the reply \"/init\" sends at a local time of day, and the index it\n"
    "            stores\n"
    "\n"
    "Exit status: 0 fine, 1 the server would refuse a request or stop because of\n"
    "the file, 2 a usage error. 'cuemark-playlist COMMAND --help' tells more.\n";

constexpr std::string_view CHECK_HELP =
    "Usage: cuemark-playlist check [FILE]\n"
    "\n"
    "Reports, one line each (\"FILE: item N: error: ...\"), what in the playlist FILE\n"
    "(default playlist.json) makes the server refuse a request or stop (errors) and\n"
    "what makes \"/init\" pass items over or fall back to item 0 (warnings). The last\n"
    "line gives the total length.\n"
    "\n"
    "Errors: the file cannot be read or is malformed, the playlist is empty,\n"
    "\"/init\" reaches an item without \"frames\" (from the time given on).\n"
    "Warnings: \"frames\" of a kind that counts as 0 ms, zero and negative lengths,\n"
    "items without \"path\", items \"/init\" never chooses, a playlist that ends before\n"
    "24:00:00.000.\n"
    "\n"
    "Exit status: 1 with any error, 0 otherwise (warnings alone do not fail),\n"
    "2 a usage error.\n";

constexpr std::string_view SCHEDULE_HELP =
    "Usage: cuemark-playlist schedule [--json | --svg [--at HH:MM:SS[.mmm]]] [FILE]\n"
    "\n"
    "Prints the day as \"/init\" lays out the playlist FILE (default playlist.json)\n"
    "from local midnight, one row per item: its index, start and end, \"frames\" and\n"
    "\"path\" as JSON text (\"-\" when absent), and \"never chosen\" on the items that\n"
    "\"/init\" never chooses. Times are HH:MM:SS.mmm; lengths may carry them past\n"
    "24:00:00.000 or, with a leading '-', before midnight. Past an item without\n"
    "\"frames\" the layout stops, and start and end show as \"-\".\n"
    "\n"
    "  --json  the same rows as a JSON array of objects, one to a line\n"
    "  --svg   the same day drawn as an SVG image: a time axis from 00:00 to 24:00,\n"
    "          a bar per item where \"/init\" chooses it, the items it never\n"
    "          chooses, zero and negative lengths, the item without \"frames\",\n"
    "          the rest of the day after the playlist, and a legend; items\n"
    "          narrower than a pixel share a mark whose tooltip names them\n"
    "  --at HH:MM:SS[.mmm]\n"
    "          with --svg, a marker at that local time of day naming the reply\n"
    "          \"/init\" gives then (as 'cuemark-playlist at' prints it)\n"
    "\n"
    "Exit status: 1 when the file cannot be read or is malformed, 0 otherwise,\n"
    "2 a usage error.\n";

constexpr std::string_view AT_HELP =
    "Usage: cuemark-playlist at HH:MM:SS[.mmm] [FILE]\n"
    "\n"
    "Prints the reply body \"/init\" sends at that local time of day (00:00:00 to\n"
    "23:59:59.999, one to three digits after the point) for the playlist FILE\n"
    "(default playlist.json), byte for byte, and on a second line the index it\n"
    "would store in index.txt.\n"
    "\n"
    "Exit status: 1 when \"/init\" would get no reply at that time, or the file\n"
    "cannot be read or is malformed; 0 otherwise; 2 a usage error.\n";

enum class Command { check, schedule, at };

struct Arguments {
    Command command = Command::check;
    bool json = false;
    bool svg = false;
    bool marker = false;  // "schedule --at", whose time is `time` as for "at"
    std::string time;
    std::string file = PLAYLIST_FILE;
};

// Writes `text` to standard output; a failed write ends the program.
void output(std::string_view text) {
    if (const int error = write_all(1, text); error != 0) {
        warn(std::string(PROGRAM) +
             ": couldn't write to standard output: " + std::string(error_text(error)));
        std::exit(EXIT_FAULT);
    }
}

[[noreturn]] void usage_error(const std::string& problem, std::string_view command) {
    std::string hint = std::string(PROGRAM);
    if (!command.empty()) hint += " " + std::string(command);
    warn(std::string(PROGRAM) + ": " + problem);
    warn("Try '" + hint + " --help'.");
    std::exit(EXIT_USAGE);
}

[[noreturn]] void fail(const std::string& problem) {
    warn(std::string(PROGRAM) + ": " + problem);
    std::exit(EXIT_FAULT);
}

std::string_view help_of(Command command) {
    switch (command) {
        case Command::check: return CHECK_HELP;
        case Command::schedule: return SCHEDULE_HELP;
        case Command::at: return AT_HELP;
    }
    return MAIN_HELP;
}

// The command line, or the end of the program for --help, --version and usage errors.
Arguments parse_arguments(int argc, char** argv) {
    if (argc < 2) usage_error("no command given (check, schedule or at)", "");
    const std::string_view first = argv[1];
    if (first == "--help" || first == "-h") {
        output(MAIN_HELP);
        std::exit(EXIT_SUCCESS);
    }
    if (first == "--version") {
        output(std::string(PROGRAM) + " " + CUEMARK_VERSION + "\n");
        std::exit(EXIT_SUCCESS);
    }
    Arguments arguments;
    if (first == "check") {
        arguments.command = Command::check;
    } else if (first == "schedule") {
        arguments.command = Command::schedule;
    } else if (first == "at") {
        arguments.command = Command::at;
    } else {
        usage_error("unknown command '" + std::string(first) + "' (check, schedule or at)", "");
    }
    std::vector<std::string_view> operands;
    bool options_end = false;
    for (int k = 2; k < argc; ++k) {
        const std::string_view argument = argv[k];
        if (options_end || argument.size() < 2 || argument[0] != '-') {
            operands.push_back(argument);
        } else if (argument == "--") {
            options_end = true;
        } else if (argument == "--help" || argument == "-h") {
            output(help_of(arguments.command));
            std::exit(EXIT_SUCCESS);
        } else if (argument == "--json" && arguments.command == Command::schedule) {
            arguments.json = true;
        } else if (argument == "--svg" && arguments.command == Command::schedule) {
            arguments.svg = true;
        } else if (argument == "--at" && arguments.command == Command::schedule) {
            if (k + 1 == argc) {
                usage_error("schedule: --at needs a time of day (HH:MM:SS[.mmm])", first);
            }
            arguments.marker = true;
            arguments.time = argv[++k];
        } else {
            usage_error(std::string(first) + ": unknown option '" + std::string(argument) + "'",
                        first);
        }
    }
    if (arguments.json && arguments.svg) {
        usage_error("schedule: --json and --svg exclude each other", first);
    }
    if (arguments.marker && !arguments.svg) usage_error("schedule: --at goes with --svg", first);
    if (arguments.command == Command::at) {
        if (operands.empty()) usage_error("at: no time of day given (HH:MM:SS[.mmm])", first);
        arguments.time = operands.front();
        operands.erase(operands.begin());
    }
    if (operands.size() > 1) {
        usage_error(
            std::string(first) + ": more than one file given ('" + std::string(operands[1]) + "')",
            first);
    }
    if (!operands.empty()) arguments.file = operands.front();
    return arguments;
}

int run_check(const PlaylistRead& read, const std::string& file) {
    bool failed = false;
    std::string out;
    for (const Finding& finding : check_playlist(read, file)) {
        failed = failed || finding.severity == Severity::error;
        out += format_finding(file, finding) + "\n";
    }
    output(out);
    return failed ? EXIT_FAULT : EXIT_SUCCESS;
}

int run_schedule(const PlaylistRead& read, const Arguments& arguments,
                 std::optional<std::int64_t> time_of_day) {
    const DayPlan plan = plan_day(read.items);
    if (arguments.svg) {
        std::optional<DayMarker> marker;
        if (time_of_day) {
            marker = DayMarker{*time_of_day, init_answer_at(read.items, *time_of_day)};
        }
        output(day_picture_svg(plan, marker));
    } else {
        output(arguments.json ? schedule_json(plan) : schedule_table(plan));
    }
    return EXIT_SUCCESS;
}

int run_at(const PlaylistRead& read, const Arguments& arguments, std::int64_t time_of_day) {
    const InitAnswer answer = init_answer_at(read.items, time_of_day);
    if (!answer.body) {
        fail(arguments.file + ": \"/init\" gets no reply at " + format_time_of_day(time_of_day) +
             ": " + answer.refusal);
    }
    output(*answer.body + "\nindex.txt would hold " + std::to_string(answer.stored_index) + "\n");
    return EXIT_SUCCESS;
}

int run(int argc, char** argv) {
    const Arguments arguments = parse_arguments(argc, argv);
    std::optional<std::int64_t> time_of_day;
    if (arguments.command == Command::at || arguments.marker) {
        const std::string_view command = arguments.command == Command::at ? "at" : "schedule";
        time_of_day = parse_time_of_day(arguments.time);
        if (!time_of_day) {
            usage_error(std::string(command) + ": '" + arguments.time +
                            "' is no time of day (HH:MM:SS or HH:MM:SS.mmm, from 00:00:00 to "
                            "23:59:59.999)",
                        command);
        }
    }
    PlaylistReader reader;
    const PlaylistRead read = reader.read(arguments.file.c_str());
    // "check" reports an unusable file as its finding; the others have nothing to show.
    if (arguments.command != Command::check && read.outcome != PlaylistOutcome::read) {
        fail(arguments.file + ": " + describe_unusable(read, arguments.file));
    }
    switch (arguments.command) {
        case Command::check: return run_check(read, arguments.file);
        case Command::schedule: return run_schedule(read, arguments, time_of_day);
        case Command::at: return run_at(read, arguments, *time_of_day);
    }
    return EXIT_FAULT;
}

}  // namespace
}  // namespace cuemark

int main(int argc, char** argv) { return cuemark::run(argc, argv); }
