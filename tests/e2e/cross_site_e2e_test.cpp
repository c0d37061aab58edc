// The real server and what browsers send for pages: refusals, the 403 and its diagnostic, the
// preflight's 204, and the page's origin named in the replies of "/step" and "/init".
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "harness.h"
#include "server_text.h"

namespace cuemark::testing {
namespace {

const std::string TWO_ITEMS =
    R"([{"path": "a.webm", "frames": 250}, {"path": "b.webm", "frames": 500}])";
const std::string A_BODY = R"({"frames":250,"index":0,"path":"a.webm","seek":0.0})";
const std::string B_BODY = R"({"frames":500,"index":1,"path":"b.webm","seek":0.0})";

std::set<std::string> names_in(const std::filesystem::path& directory) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

class CrossSiteTest : public ::testing::Test {
protected:
    void start() {
        server_.emplace(dir_.path());
        ASSERT_TRUE(server_->banner_seen()) << server_->errors();
    }
    Server& server() { return *server_; }

    TempDir dir_;
    std::optional<Server> server_;
};

// Files that would stop the server at once if a route touched them: no index.txt for "/step",
// a malformed playlist for "/init". Every refusal leaves them and the server as they were.
TEST_F(CrossSiteTest, RefusalsGetTheForbiddenReplyAndTouchNoFile) {
    dir_.write("playlist.json", "[{\"path\": \"a.webm\",}]");
    start();
    struct Case {
        std::string request;
        std::string error;  // the diagnostic after "Refused \"<path>\": "
    };
    const Case cases[] = {
        {"GET /step HTTP/1.1\r\nHost: rebind.example:7878\r\nSec-Fetch-Site: same-origin\r\n\r\n",
         R"(Host "rebind.example:7878" names no IP address, localhost or name ending in )"
         ".localhost"},
        {"HEAD /init HTTP/1.1\r\nhost: 127.0.0.1.evil.example\r\n\r\n",
         R"(Host "127.0.0.1.evil.example" names no IP address, localhost or name ending in )"
         ".localhost"},
        {"POST /step HTTP/1.1\r\nHost: 127.0.0.1:7878\r\nOrigin: http://evil.example\r\n"
         "Content-Type: text/plain\r\nContent-Length: 3\r\n\r\nx=1",
         R"(Origin "http://evil.example" is not a loopback origin)"},
        {"GET /init HTTP/1.1\r\nOrigin: null\r\n\r\n", R"(Origin "null" is not a loopback origin)"},
        {"GET /init HTTP/1.1\r\nOrigin: http://localhost:80/\r\n\r\n",
         R"(Origin "http://localhost:80/" is not a loopback origin)"},
        {"GET /step HTTP/1.1\r\nOrigin: http://localhost:1\r\nOrigin: http://localhost:2\r\n\r\n",
         R"(a second Origin "http://localhost:2" differs from the first)"},
        {"GET /step HTTP/1.1\r\nHost: 127.0.0.1:7878\r\nSec-Fetch-Site: cross-site\r\n"
         "Sec-Fetch-Mode: no-cors\r\nSec-Fetch-Dest: image\r\n\r\n",
         R"(Sec-Fetch-Site "cross-site" without an Origin: only none and same-origin are served)"},
        {"OPTIONS /step HTTP/1.1\r\nAccess-Control-Request-Method: GET\r\n\r\n",
         "a preflight (OPTIONS with Access-Control-Request-Method) without an Origin"},
        {"OPTIONS /init HTTP/1.1\r\nAccess-Control-Request-Method: GET\r\n"
         "Origin: https://evil.example\r\n\r\n",
         R"(Origin "https://evil.example" is not a loopback origin)"},
    };
    std::string out = SERVER_BANNER;
    std::string err;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(exchange(c.request), FORBIDDEN);
        const std::string path = c.request.substr(c.request.find(' ') + 1, 5);
        out += "\"" + path + "\"\n";
        err += "Refused \"" + path + "\": " + c.error + "\n";
        EXPECT_EQ(server().output(), out);
        EXPECT_EQ(server().errors(), err);
    }
    // Other paths keep their 404, whatever the headers.
    EXPECT_EQ(exchange("GET /step/ HTTP/1.1\r\nHost: evil.example\r\nOrigin: null\r\n\r\n"),
              NOT_FOUND);
    EXPECT_EQ(exchange("OPTIONS /x HTTP/1.1\r\nAccess-Control-Request-Method: GET\r\n"
                       "Origin: http://localhost\r\n\r\n"),
              NOT_FOUND);
    EXPECT_EQ(server().output(), out + "\"/step/\"\n\"/x\"\n");
    EXPECT_EQ(server().errors(), err);
    EXPECT_TRUE(server().running());
    EXPECT_EQ(names_in(dir_.path()), std::set<std::string>{"playlist.json"});
    EXPECT_EQ(dir_.read("playlist.json"), "[{\"path\": \"a.webm\",}]");
}

TEST_F(CrossSiteTest, PagesOnLoopbackGetTheirOriginNamed) {
    dir_.write("playlist.json", TWO_ITEMS);
    start();
    // A preflight runs no route: without index.txt, "/step" would stop the server.
    EXPECT_EQ(exchange("OPTIONS /step HTTP/1.1\r\nHost: 127.0.0.1:7878\r\n"
                       "Access-Control-Request-Method: GET\r\n"
                       "Access-Control-Request-Headers: x-player\r\n"
                       "Origin: http://localhost:5173\r\nSec-Fetch-Site: cross-site\r\n\r\n"),
              "HTTP/1.1 204 NO CONTENT\r\nAccess-Control-Allow-Origin: http://localhost:5173\r\n"
              "Access-Control-Allow-Methods: GET, HEAD\r\nAccess-Control-Allow-Headers: *\r\n"
              "Connection: close\r\n\r\n");
    EXPECT_FALSE(dir_.read("index.txt"));
    dir_.write("index.txt", "0");

    // The fetch that follows it, as Chromium sends it from a page on localhost.
    EXPECT_EQ(exchange("GET /step HTTP/1.1\r\nHost: 127.0.0.1:7878\r\nX-Player: 1\r\n"
                       "Origin: http://localhost:5173\r\nSec-Fetch-Site: cross-site\r\n"
                       "Sec-Fetch-Mode: cors\r\n\r\n"),
              ok_response(A_BODY, "http://localhost:5173"));
    EXPECT_EQ(dir_.read("index.txt"), "1");
    EXPECT_EQ(
        exchange("HEAD /step HTTP/1.1\r\nHost: localhost:7878\r\nOrigin: http://[::1]:8000\r\n"
                 "\r\n"),
        ok_head(B_BODY, "http://[::1]:8000"));
    EXPECT_EQ(dir_.read("index.txt"), "0");
    // OPTIONS without Access-Control-Request-Method is routed like GET.
    EXPECT_EQ(exchange("OPTIONS /step HTTP/1.1\r\nOrigin: https://app.localhost\r\n\r\n"),
              ok_response(A_BODY, "https://app.localhost"));
    EXPECT_EQ(dir_.read("index.txt"), "1");
    std::filesystem::remove(dir_.path() / "playlist.json");
    EXPECT_EQ(exchange("GET /init HTTP/1.1\r\nOrigin:  http://127.0.0.1:8000 \r\n\r\n"),
              ok_response("{}", "http://127.0.0.1:8000"));
    // Clients that send no Origin get the reply as before: curl, a URL typed into the browser.
    dir_.write("playlist.json", TWO_ITEMS);
    EXPECT_EQ(exchange("GET /step HTTP/1.1\r\nHost: 127.0.0.1:7878\r\nUser-Agent: curl/7.88.1\r\n"
                       "Accept: */*\r\n\r\n"),
              ok_response(B_BODY));
    EXPECT_EQ(exchange("GET /step HTTP/1.1\r\nHost: 127.0.0.1:7878\r\nSec-Fetch-Site: none\r\n"
                       "Sec-Fetch-Mode: navigate\r\n\r\n"),
              ok_response(A_BODY));

    EXPECT_EQ(server().output(), SERVER_BANNER +
                                     "\"/step\"\n\"/step\"\n\"/step\"\n\"/step\"\n\"/init\"\n"
                                     "PLAYLIST FILE NOT FOUND: playlist.json\n\"/step\"\n"
                                     "\"/step\"\n");
    EXPECT_EQ(server().errors(), "");
    EXPECT_TRUE(server().running());
}

}  // namespace
}  // namespace cuemark::testing
