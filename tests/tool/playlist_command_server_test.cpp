// "cuemark-playlist at" and "schedule" against the real server's "/init" for the same playlist,
// with a time zone that puts the server's local time near noon.
#include <gtest/gtest.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "command_runner.h"
#include "harness.h"
#include "json.h"
#include "tool/report.h"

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

}  // namespace
}  // namespace cuemark::testing
