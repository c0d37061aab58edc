// The notes "check" gives on the days the clocks change: which items "/init" does not choose that
// day, chooses only in part, or chooses twice, in named zones and POSIX values, for changes of an
// hour and of half an hour, changes across midnight and a day that does not exist; and the days
// they are looked for on.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "clock_changes.h"
#include "parsed_playlist.h"
#include "schedule.h"
#include "zone.h"

namespace cuemark {
namespace {

std::string example_playlist() {
    std::ifstream in(CUEMARK_EXAMPLE_PLAYLIST, std::ios::binary);
    EXPECT_TRUE(in) << "missing " << CUEMARK_EXAMPLE_PLAYLIST;
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Items around 02:00 to 03:00: 1 runs into the hour, 2 and 4 lie within it (with 3 of zero length
// between them), 5 runs out of it.
const std::string AROUND_TWO = R"([
  {"path": "night.mp4", "frames": 270000},
  {"path": "a.mp4", "frames": 135000},
  {"path": "b.mp4", "frames": 75000},
  {"path": "z.mp4", "frames": 0},
  {"path": "c.mp4", "frames": 30000},
  {"path": "d.mp4", "frames": 120000},
  {"path": "e.mp4", "frames": 3690000}
])";

// Item 1 runs from 01:00 to 04:00, over the whole hour.
const std::string OVER_TWO = R"([{"frames": 180000}, {"frames": 540000}, {"frames": 3600000}])";

// The playlist ends at 01:00; from then on "/init" answers item 0 from its start.
const std::string ENDS_AT_ONE = R"([{"path": "one", "frames": 180000}])";

std::vector<std::string> notes_in(const std::string& zone, const std::string& playlist,
                                  const CivilDate& first, std::int64_t days) {
    use_time_zone(zone);
    const ParsedPlaylist parsed(playlist);
    return clock_change_notes(plan_day(parsed.items), first, days, zone);
}

TEST(ClockChangeNotes, ItemsSkippedCutShortAndChosenTwice) {
    struct Case {
        const char* what;
        std::string zone;
        std::string playlist;
        std::vector<std::string> notes;
    };
    const std::string berlin = "Europe/Berlin";
    const std::string forward =
        "on 2024-03-31 the clocks in Europe/Berlin go forward from 02:00:00.000 to 03:00:00.000 "
        "(UTC+01:00 CET to UTC+02:00 CEST): that day \"/init\" ";
    const std::string back =
        "on 2024-10-27 the clocks in Europe/Berlin go back from 03:00:00.000 to 02:00:00.000 "
        "(UTC+02:00 CEST to UTC+01:00 CET): that day \"/init\" ";
    const Case cases[] = {
        {"within, into and out of the hour",
         berlin,
         AROUND_TWO,
         {forward +
              "does not choose items 2, 4 (02:15:00.000 to 02:50:00.000), chooses item 1 only "
              "until 02:00:00.000 and chooses item 5 only from 03:00:00.000",
          back + "chooses items 2, 4 (02:15:00.000 to 02:50:00.000) twice, chooses item 1 twice "
                 "from 02:00:00.000 to 02:15:00.000 and chooses item 5 twice from 02:50:00.000 "
                 "to 03:00:00.000"}},
        {"over the hour",
         berlin,
         OVER_TWO,
         {forward + "does not choose item 1 from 02:00:00.000 to 03:00:00.000",
          back + "chooses item 1 twice from 02:00:00.000 to 03:00:00.000"}},
        {"after the end of the playlist", berlin, ENDS_AT_ONE, {}},
        {"the same rules as a POSIX value",
         "CET-1CEST,M3.5.0,M10.5.0/3",
         OVER_TWO,
         {"on 2024-03-31 the clocks in CET-1CEST,M3.5.0,M10.5.0/3 go forward from 02:00:00.000 to "
          "03:00:00.000 (UTC+01:00 CET to UTC+02:00 CEST): that day \"/init\" does not choose "
          "item 1 from 02:00:00.000 to 03:00:00.000",
          "on 2024-10-27 the clocks in CET-1CEST,M3.5.0,M10.5.0/3 go back from 03:00:00.000 to "
          "02:00:00.000 (UTC+02:00 CEST to UTC+01:00 CET): that day \"/init\" chooses item 1 "
          "twice from 02:00:00.000 to 03:00:00.000"}},
        {"New York's hours",
         "America/New_York",
         example_playlist(),
         {"on 2024-03-10 the clocks in America/New_York go forward from 02:00:00.000 to "
          "03:00:00.000 (UTC-05:00 EST to UTC-04:00 EDT): that day \"/init\" does not choose "
          "item 2 (02:00:00.000 to 03:00:00.000)",
          "on 2024-11-03 the clocks in America/New_York go back from 02:00:00.000 to "
          "01:00:00.000 (UTC-04:00 EDT to UTC-05:00 EST): that day \"/init\" chooses item 1 "
          "(01:00:00.000 to 02:00:00.000) twice"}},
        {"half an hour",
         "Australia/Lord_Howe",
         example_playlist(),
         {"on 2024-04-07 the clocks in Australia/Lord_Howe go back from 02:00:00.000 to "
          "01:30:00.000 (UTC+11:00 +11 to UTC+10:30 +1030): that day \"/init\" chooses item 1 "
          "twice from 01:30:00.000 to 02:00:00.000",
          "on 2024-10-06 the clocks in Australia/Lord_Howe go forward from 02:00:00.000 to "
          "02:30:00.000 (UTC+10:30 +1030 to UTC+11:00 +11): that day \"/init\" chooses item 2 "
          "only from 02:30:00.000"}},
        {"forward across midnight, back before it",
         "AAA-1BBB,M3.5.0/23:30,M10.5.0/23:30",
         example_playlist(),
         {"on 2024-03-31 the clocks in AAA-1BBB,M3.5.0/23:30,M10.5.0/23:30 go forward from "
          "23:30:00.000 to 2024-04-01T00:30:00.000 (UTC+01:00 AAA to UTC+02:00 BBB): that day "
          "\"/init\" chooses item 23 only until 23:30:00.000",
          "on 2024-04-01 the clocks in AAA-1BBB,M3.5.0/23:30,M10.5.0/23:30 go forward from "
          "2024-03-31T23:30:00.000 to 00:30:00.000 (UTC+01:00 AAA to UTC+02:00 BBB): that day "
          "\"/init\" chooses item 0 only from 00:30:00.000",
          "on 2024-10-27 the clocks in AAA-1BBB,M3.5.0/23:30,M10.5.0/23:30 go back from "
          "23:30:00.000 to 22:30:00.000 (UTC+02:00 BBB to UTC+01:00 AAA): that day \"/init\" "
          "chooses item 22 twice from 22:30:00.000 to 23:00:00.000 and chooses item 23 twice "
          "from 23:00:00.000 to 23:30:00.000"}},
        {"no daylight saving time", "XXX-08:26:57", example_playlist(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(notes_in(c.zone, c.playlist, CivilDate{2024, 1, 1}, 366), c.notes);
    }
}

TEST(ClockChangeNotes, ADayThatDoesNotExist) {
    // Samoa went from UTC-10 to UTC+14 at the end of 2011-12-29: the 30th never came.
    EXPECT_EQ(notes_in("Pacific/Apia", example_playlist(), CivilDate{2011, 12, 1}, 31),
              std::vector<std::string>{
                  "on 2011-12-30 the clocks in Pacific/Apia go forward from 00:00:00.000 to "
                  "2011-12-31T00:00:00.000 (UTC-10:00 -10 to UTC+14:00 +14): that day \"/init\" "
                  "does not choose items 0 to 23 (00:00:00.000 to 24:00:00.000)"});
}

TEST(ClockChangeNotes, OnlyTheDaysAskedFor) {
    const std::string zone = "AAA-1BBB,M3.5.0/23:30,M10.5.0/23:30";
    struct Case {
        CivilDate first;
        std::int64_t days;
        std::vector<std::string> dates;  // of the notes
    };
    const Case cases[] = {
        {{2024, 3, 31}, 1, {"2024-03-31"}},
        {{2024, 4, 1}, 1, {"2024-04-01"}},
        {{2024, 3, 30}, 1, {}},
        {{2024, 4, 2}, 208, {}},  // up to 2024-10-26
        {{2024, 4, 2}, 209, {"2024-10-27"}},
        {{2023, 10, 30}, 154, {"2024-03-31"}},  // up to 2024-03-31
        {{2024, 1, 1}, 366, {"2024-03-31", "2024-04-01", "2024-10-27"}},
        {{2024, 1, 1},
         731,
         {"2024-03-31", "2024-04-01", "2024-10-27", "2025-03-30", "2025-03-31", "2025-10-26"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(format_date(c.first) + " for " + std::to_string(c.days));
        std::vector<std::string> dates;
        for (const std::string& note : notes_in(zone, example_playlist(), c.first, c.days)) {
            dates.push_back(note.substr(3, 10));
        }
        EXPECT_EQ(dates, c.dates);
    }
}

}  // namespace
}  // namespace cuemark
