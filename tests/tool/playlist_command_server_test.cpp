// "cuemark-playlist at" and "schedule" against the real server's "/init" for the same playlist:
// with a time zone that puts the server's local time near noon; with the server's clock stopped
// by libfaketime at the milliseconds around each change of a zone's offset; and in the zones that
// "zone-for" gives, where the server's day starts at the time asked for.
#include <gtest/gtest.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "command_runner.h"
#include "harness.h"
#include "json.h"
#include "report_text.h"

namespace cuemark::testing {
namespace {

struct InitRequest {
    std::string body;
    std::int64_t earliest = 0;  // local time of day just before the request
    std::int64_t latest = 0;    // and just after the reply
};

InitRequest request_init(const NoonZone& zone) {
    InitRequest request;
    timespec before{}, after{};
    ::clock_gettime(CLOCK_REALTIME, &before);
    request.body = body_of(get("/init"));
    ::clock_gettime(CLOCK_REALTIME, &after);
    request.earliest = local_ms_in(zone, before);
    request.latest = local_ms_in(zone, after);
    return request;
}

const json::Value* member(const json::Value& object, std::string_view name) {
    const json::Object& members = std::get<json::Object>(object.data);
    const auto found = members.find(name);
    return found == members.end() ? nullptr : &found->second;
}

TEST(CommandAgainstServer, AtGivesTheBodyAndIndexOfInit) {
    // Item 3 spans 11:00 to 13:00 but plays only from 11:06:40, where item 0 ends; the seek at
    // noon is over an hour, a value single precision cannot hold exactly.
    TempDir dir;
    dir.write("playlist.json", R"([
      {"path": "morning", "frames": 2000000},
      {"path": "back", "frames": -20000},
      {"path": "nothing", "frames": 1.5e3},
      {"path": {"url": "rtmp://noon", "muted": true}, "frames": 360000, "title": "noon"},
      {"path": "evening", "frames": 2000000}
    ])");
    const NoonZone zone = zone_near_noon();
    Server server(dir.path(), {"TZ=" + zone.tz});
    ASSERT_TRUE(server.banner_seen()) << server.errors();
    const InitRequest init = request_init(zone);
    ASSERT_TRUE(init.body.starts_with(R"({"frames":360000,"index":3,"path":{"muted":true,)"))
        << init.body;
    const std::string stored = dir.read("index.txt").value_or("?");
    ASSERT_LT(init.latest - init.earliest, 5000) << "the request took too long to compare";

    // The reply was computed at one millisecond of the window; "at" must give it there.
    std::string answers;
    bool found = false;
    for (std::int64_t t = init.earliest; t <= init.latest && !found; ++t) {
        const CommandRun at = run_playlist_command(dir.path(), {"at", format_time_of_day(t)});
        ASSERT_EQ(at.status, 0) << at.err;
        found = at.out == init.body + "\nindex.txt would hold " + stored + "\n";
        answers += at.out;
    }
    EXPECT_TRUE(found) << "server: " << init.body << " stored " << stored << "\nat:\n" << answers;

    // The schedule's row for the chosen item holds the time of the request.
    const CommandRun schedule = run_playlist_command(dir.path(), {"schedule", "--json"});
    const json::ReadResult rows = json::read(schedule.out);
    ASSERT_TRUE(rows.ok) << schedule.out;
    const json::Value& row = std::get<json::Array>(rows.value.data).at(3);
    EXPECT_TRUE(json::same_value(*member(row, "chosen"), json::Value(true)));
    EXPECT_LE(std::get<std::uint64_t>(member(row, "start_ms")->data),
              static_cast<std::uint64_t>(init.earliest));
    EXPECT_GT(std::get<std::uint64_t>(member(row, "end_ms")->data),
              static_cast<std::uint64_t>(init.latest));
    EXPECT_EQ(server.output(), "Listening on http://127.0.0.1:7878\n\"/init\"\n");
}

TEST(CommandAgainstServer, AtFailsWhereInitGetsNoReply) {
    TempDir dir;
    dir.write("playlist.json", R"([{"frames": 50}, {"path": "no length"}, {"frames": 1}])");
    dir.write("index.txt", "2");
    const NoonZone zone = zone_near_noon();
    Server server(dir.path(), {"TZ=" + zone.tz});
    ASSERT_TRUE(server.banner_seen()) << server.errors();
    const InitRequest init = request_init(zone);
    EXPECT_EQ(init.body, "");
    EXPECT_EQ(dir.read("index.txt"), "2");
    const CommandRun at =
        run_playlist_command(dir.path(), {"at", format_time_of_day(init.earliest)});
    EXPECT_EQ(at.status, 1);
    EXPECT_EQ(at.out, "");
    EXPECT_EQ(at.err, "cuemark-playlist: playlist.json: \"/init\" gets no reply at " +
                          format_time_of_day(init.earliest) + ": item 1 has no \"frames\"\n");
    const CommandRun check = run_playlist_command(dir.path(), {"check"});
    EXPECT_EQ(check.status, 1);
    EXPECT_NE(check.out.find("playlist.json: item 1: error: no \"frames\"; \"/init\" fails from "
                             "00:00:01.000 on\n"),
              std::string::npos)
        << check.out;
}

// A day of 15-minute items, so that the answers differ within each hour.
std::string quarter_hours() {
    std::string text = "[\n";
    for (int k = 0; k < 96; ++k) {
        char item[80];
        std::snprintf(item, sizeof item, "  {\"path\": \"q%02d.mp4\", \"frames\": 45000}%s\n", k,
                      k < 95 ? "," : "");
        text += item;
    }
    return text + "]\n";
}

// "1711846799.999": an instant in milliseconds as seconds since the epoch.
std::string seconds_text(std::int64_t instant_ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(instant_ms / 1000),
                  static_cast<long long>(instant_ms % 1000));
    return text;
}

// The environment that stops the server's clock at `instant_ms` with libfaketime. An ASan build
// checks that its runtime comes first among the libraries loaded; the preload comes before it,
// which is harmless here (libfaketime intercepts only the clock), so that check is turned off and
// the test runs under the sanitizers too.
std::vector<std::string> stopped_clock(std::int64_t instant_ms) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    return {
        "LD_PRELOAD=" + std::string(CUEMARK_LIBFAKETIME), "FAKETIME_FMT=%s",
        "FAKETIME=" + seconds_text(instant_ms), "FAKETIME_DONT_FAKE_MONOTONIC=1",
        "ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0"};
}

TEST(CommandAgainstServer, AtAgreesWithTheServerAroundEachChangeOfOffset) {
    ASSERT_TRUE(std::filesystem::is_regular_file(CUEMARK_LIBFAKETIME))
        << "libfaketime not found (" << CUEMARK_LIBFAKETIME
        << "; Debian package libfaketime, which .ci/run installs with faketime)";
    TempDir dir;
    dir.write("playlist.json", quarter_hours());
    struct Change {
        const char* zone;
        std::int64_t at;     // the first second of the new offset
        std::int64_t shift;  // by how much the clocks go forward or back, in seconds
    };
    const Change changes[] = {
        {"Europe/Berlin", 1'711'846'800, 3600},
        {"Europe/Berlin", 1'729'990'800, 3600},
        {"America/New_York", 1'710'054'000, 3600},
        {"America/New_York", 1'730'613'600, 3600},
        {"Australia/Lord_Howe", 1'712'415'600, 1800},
        {"Australia/Lord_Howe", 1'728'142'200, 1800},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1'711'846'800, 3600},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1'729'990'800, 3600},
    };
    for (const Change& change : changes) {
        // The milliseconds on both sides of the change, and of the ends of the local readings
        // it skips or repeats.
        for (const std::int64_t second :
             {change.at - change.shift, change.at, change.at + change.shift}) {
            for (const std::int64_t instant : {second * 1000 - 1, second * 1000}) {
                SCOPED_TRACE(std::string(change.zone) + " at " + seconds_text(instant));
                std::filesystem::remove(dir.path() / "index.txt");
                std::string body;
                {
                    std::vector<std::string> environment = stopped_clock(instant);
                    environment.push_back("TZ=" + std::string(change.zone));
                    Server server(dir.path(), environment);
                    ASSERT_TRUE(server.banner_seen()) << server.errors();
                    body = body_of(get("/init"));
                }
                const CommandRun at = run_playlist_command(
                    dir.path(), {"at", "@" + seconds_text(instant), "--zone", change.zone});
                ASSERT_EQ(at.status, 0) << at.err;
                const std::string stored = dir.read("index.txt").value_or("?");
                EXPECT_TRUE(
                    at.out.ends_with("\n" + body + "\nindex.txt would hold " + stored + "\n"))
                    << "server: " << body << " stored " << stored << "\nat: " << at.out;
            }
        }
    }
    // Berlin in spring, as the clocks show it: 01:59:59.999 is the end of item 7 (01:45 to
    // 02:00), and the next millisecond is 03:00, the start of item 12.
    std::vector<std::string> environment = stopped_clock(1'711'846'799'999);
    environment.push_back("TZ=Europe/Berlin");
    {
        Server server(dir.path(), environment);
        EXPECT_EQ(body_of(get("/init")),
                  R"({"frames":45000,"index":7,"path":"q07.mp4","seek":899.9990234375})");
    }
    environment = stopped_clock(1'711'846'800'000);
    environment.push_back("TZ=Europe/Berlin");
    Server server(dir.path(), environment);
    EXPECT_EQ(body_of(get("/init")), R"({"frames":45000,"index":12,"path":"q12.mp4","seek":0.0})");
}

// The offset east of UTC, in seconds, of a value zone-for gives ("XXX-08:26:57" is 8 h 26 min 57 s
// east).
std::int64_t east_of(const std::string& zone) {
    int hours = 0, minutes = 0, seconds = 0;
    char sign = 0;
    EXPECT_EQ(std::sscanf(zone.c_str(), "XXX%c%d:%d:%d", &sign, &hours, &minutes, &seconds), 4)
        << zone;
    const std::int64_t magnitude = hours * 3600 + minutes * 60 + seconds;
    return sign == '-' ? magnitude : -magnitude;
}

TEST(CommandAgainstServer, ZoneForStartsTheServersDayAtTheTimeAsked) {
    TempDir dir;
    dir.write("playlist.json", quarter_hours());
    // 23:59:59 runs on past midnight while the test waits.
    for (const std::string target : {"23:59:50", "08:26:57", "23:59:59"}) {
        SCOPED_TRACE(target);
        const CommandRun zone_for = run_playlist_command(dir.path(), {"zone-for", target});
        ASSERT_EQ(zone_for.status, 0) << zone_for.err;
        ASSERT_TRUE(zone_for.out.ends_with("\n"));
        const std::string zone = zone_for.out.substr(0, zone_for.out.size() - 1);
        // local_ms_in wants the offset east as 0 to 24 h; the same offset modulo a day.
        const NoonZone fixed{zone, (east_of(zone) * 1000 + 86'400'000) % 86'400'000};
        Server server(dir.path(), {"TZ=" + zone});
        ASSERT_TRUE(server.banner_seen()) << server.errors();
        if (target == "23:59:59") {
            while (local_ms_now(fixed) > 12 * 3'600'000) std::this_thread::sleep_for(50ms);
        }
        const InitRequest init = request_init(fixed);
        const std::int64_t asked = *parse_time_of_day(target);
        // The day the server reads is the one asked for, a moment on.
        const std::int64_t since = (init.earliest - asked + 86'400'000) % 86'400'000;
        EXPECT_LT(since, 10'000) << format_time_of_day(init.earliest);
        ASSERT_LT(init.latest - init.earliest, 5000) << "the request took too long to compare";
        // "at" with the instant, in the zone it takes from TZ as the server does, gives the reply
        // at one millisecond of the request.
        const std::string stored = dir.read("index.txt").value_or("?");
        std::string answers;
        bool found = false;
        timespec before{};
        ::clock_gettime(CLOCK_REALTIME, &before);
        const std::int64_t now_ms = before.tv_sec * std::int64_t{1000} + before.tv_nsec / 1'000'000;
        const std::int64_t local_now = local_ms_in(fixed, before);
        for (std::int64_t t = init.earliest; t <= init.latest && !found; ++t) {
            const std::int64_t instant = now_ms - ((local_now - t + 86'400'000) % 86'400'000);
            const CommandRun at = run_playlist_command(
                dir.path(), {"at", "@" + seconds_text(instant)}, {"TZ=" + zone});
            ASSERT_EQ(at.status, 0) << at.err;
            found = at.out.ends_with("\n" + init.body + "\nindex.txt would hold " + stored + "\n");
            answers += at.out;
        }
        EXPECT_TRUE(found) << "server: " << init.body << " stored " << stored << "\nat:\n"
                           << answers;
    }
}

}  // namespace
}  // namespace cuemark::testing
