// "cuemark-playlist media" on clips that ffmpeg makes here with known lengths: one exact, one a
// frame long, one a second short, one missing, one that is no media at all; its table, its JSON,
// the corrected playlist and the report on it, where relative paths lie, and its exit statuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "command_runner.h"
#include "harness.h"
#include "json.h"

namespace cuemark::testing {
namespace {

// Makes `name` in `dir`: `frames` video frames at 50 a second, so `frames` x 20 ms long.
void make_clip(const std::filesystem::path& dir, const std::string& name, int frames) {
    const CommandRun run =
        run_program({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                     "testsrc=size=32x32:rate=50", "-frames:v", std::to_string(frames), "-c:v",
                     "mpeg4", (dir / name).string()},
                    dir, 60s);
    ASSERT_NE(run.status, 127) << "ffmpeg is not on PATH (.ci/run installs it)";
    ASSERT_EQ(run.status, 0) << "ffmpeg failed to make " << name << ": " << run.err;
}

const std::string CLIPS = R"([
  {"path": "clips/exact.mp4", "frames": 100, "title": "two seconds"},
  {"path": "clips/long.mp4", "frames": 100},
  {"path": "clips/short.mp4",
   "frames":  100},
  {"path": "clips/gone.mp4", "frames": 100},
  {"path": "clips/notes.mp4", "frames": 100},
  {"path": "http://127.0.0.1:9/remote.mp4", "frames": 100},
  {"path": {"url": "rtmp://example/live"}, "frames": 100}
]
)";

class MediaCommand : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir_.path() / "clips");
        std::filesystem::create_directories(dir_.path() / "elsewhere");
        make_clip(dir_.path() / "clips", "exact.mp4", 100);
        make_clip(dir_.path() / "clips", "long.mp4", 101);
        make_clip(dir_.path() / "clips", "short.mp4", 50);
        dir_.write("clips/notes.mp4", "these are notes, not media\n");
        dir_.write("clips.json", CLIPS);
    }

    // Runs media from a directory of its own, on the playlist one level up: relative paths lie
    // beside the playlist, not in the working directory.
    CommandRun media(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "media");
        return run_playlist_command(dir_.path() / "elsewhere", arguments);
    }

    TempDir dir_;
};

TEST_F(MediaCommand, ReportsEachClipAsItIs) {
    const CommandRun run = media({"../clips.json"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out,
              "index  frames         media  media_frames  drift          shift  status      path\n"
              "    0  100     00:00:02.000           100      0   00:00:00.000  ok          "
              "\"clips/exact.mp4\"\n"
              "    1  100     00:00:02.020           101     +1   00:00:00.000  drift       "
              "\"clips/long.mp4\"\n"
              "    2  100     00:00:01.000            50    -50  +00:00:00.020  drift       "
              "\"clips/short.mp4\"\n"
              "    3  100                -             -      -  -00:00:00.980  missing     "
              "\"clips/gone.mp4\" (../clips/gone.mp4: No such file or directory)\n"
              "    4  100                -             -      -  -00:00:00.980  unreadable  "
              "\"clips/notes.mp4\" (../clips/notes.mp4: Invalid data found when processing "
              "input)\n"
              "    5  100                -             -      -  -00:00:00.980  missing     "
              "\"http://127.0.0.1:9/remote.mp4\" (../http://127.0.0.1:9/remote.mp4: No such file "
              "or directory)\n"
              "    6  100                -             -      -  -00:00:00.980  skipped     "
              "{\"url\":\"rtmp://example/live\"} (\"path\" is not a string)\n"
              "largest drift -50 frames at item 2; shift at the end of the layout -00:00:00.980; "
              "7 items: 1 ok, 2 drift, 2 missing, 1 unreadable, 1 skipped\n");

    // The same as JSON, one object a line.
    const CommandRun rows = media({"--json", "../clips.json"});
    EXPECT_EQ(rows.status, 1);
    const json::ReadResult parsed = json::read(rows.out);
    ASSERT_TRUE(parsed.has_value()) << rows.out;
    const json::Array& array = std::get<json::Array>(parsed.value().data);
    ASSERT_EQ(array.size(), 7u);
    EXPECT_EQ(rows.out.substr(0, rows.out.find('\n', 2) + 1),
              "[\n"
              R"({"drift_frames":0,"frames":100,"index":0,"media_frames":100,"media_ms":2000,)"
              R"("path":"clips/exact.mp4","shift_ms":0,"status":"ok"},)"
              "\n");
    const char* statuses[] = {"ok",         "drift",   "drift",  "missing",
                              "unreadable", "missing", "skipped"};
    const std::int64_t drifts[] = {0, 1, -50};
    for (std::size_t k = 0; k < array.size(); ++k) {
        SCOPED_TRACE(k);
        const json::Object& row = std::get<json::Object>(array[k].data);
        EXPECT_EQ(std::get<std::string>(row.at("status").data), statuses[k]);
        if (k < 3) {
            const json::Value& drift = row.at("drift_frames");
            EXPECT_EQ(drifts[k] < 0
                          ? std::get<std::int64_t>(drift.data)
                          : static_cast<std::int64_t>(std::get<std::uint64_t>(drift.data)),
                      drifts[k]);
        } else {
            EXPECT_EQ(json::kind_of(row.at("media_ms")), json::Kind::null);
        }
    }
}

TEST_F(MediaCommand, CorrectedFileChangesOnlyTheNumbersAndReadsAsOk) {
    const CommandRun corrected = media({"--corrected", "../clips.json"});
    EXPECT_EQ(corrected.status, 1);  // what it found in the file as given
    EXPECT_EQ(corrected.err, "");
    std::string expected = CLIPS;
    expected.replace(expected.find("100", expected.find("long.mp4")), 3, "101");
    expected.replace(expected.find("100", expected.find("short.mp4")), 3, "50");
    EXPECT_EQ(corrected.out, expected);

    dir_.write("fixed.json", corrected.out);
    const CommandRun after = media({"../fixed.json"});
    EXPECT_EQ(after.status, 1);  // the missing and unreadable items are still there
    EXPECT_NE(after.out.find("largest drift 0 frames at item 0; shift at the end of the layout "
                             "00:00:00.000; 7 items: 3 ok, 0 drift, 2 missing, 1 unreadable, 1 "
                             "skipped\n"),
              std::string::npos)
        << after.out;

    // The three clips alone: every item is ok, and so is the exit status.
    const std::string fixed = corrected.out;
    dir_.write("clips-only.json",
               fixed.substr(0, fixed.find(",\n  {\"path\": \"clips/gone")) + "\n]\n");
    const CommandRun clips = media({"../clips-only.json"});
    EXPECT_EQ(clips.status, 0) << clips.out;
    EXPECT_TRUE(clips.out.ends_with("3 items: 3 ok, 0 drift, 0 missing, 0 unreadable, 0 skipped\n"))
        << clips.out;
}

TEST_F(MediaCommand, MediaDirectoryAndTolerance) {
    // Paths relative to --media instead of the playlist's directory, a name with a colon, a
    // directory, and a tolerance of one frame either way.
    std::filesystem::copy_file(dir_.path() / "clips" / "exact.mp4",
                               dir_.path() / "clips" / "take:2.mp4");
    dir_.write("elsewhere/flat.json", R"([
      {"path": "exact.mp4", "frames": 100},
      {"path": "long.mp4", "frames": 100},
      {"path": "take:2.mp4", "frames": 101},
      {"path": "short.mp4", "frames": 100},
      {"path": ".", "frames": 100}
    ])");
    const std::string clips = (dir_.path() / "clips").string();
    const CommandRun run = media({"--tolerance", "1", "--media", clips, "flat.json"});
    EXPECT_EQ(run.status, 1);
    const std::vector<std::string> expected = {
        "    0  100     00:00:02.000           100      0   00:00:00.000  ok          "
        "\"exact.mp4\"",
        "    1  100     00:00:02.020           101     +1   00:00:00.000  ok          "
        "\"long.mp4\"",
        "    2  101     00:00:02.000           100     -1  +00:00:00.020  ok          "
        "\"take:2.mp4\"",
        "    3  100     00:00:01.000            50    -50   00:00:00.000  drift       "
        "\"short.mp4\"",
        "    4  100                -             -      -  -00:00:01.000  unreadable  \".\" (" +
            clips + "/.: Is a directory)",
    };
    for (const std::string& line : expected) {
        EXPECT_NE(run.out.find(line + "\n"), std::string::npos) << line << "\n" << run.out;
    }
    dir_.write("elsewhere/near.json", R"([{"path": "long.mp4", "frames": 100}])");
    EXPECT_EQ(media({"--media", clips, "--tolerance", "1", "near.json"}).status, 0);
    EXPECT_EQ(media({"--media", clips, "near.json"}).status, 1);
    // A file the server could not read is no report at all.
    const CommandRun missing = media({"nothing.json"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err,
              "cuemark-playlist: nothing.json: cannot be read: No such file or directory; the "
              "server answers {} to \"/init\" and \"/step\"\n");
}

}  // namespace
}  // namespace cuemark::testing
