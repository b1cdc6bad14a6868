// The web client against the scripted local server (scripted_server.py) and the
// reference rewriting service; run_web_client_tests.sh starts them and passes
// their ports in the environment.
#include "web/htmltotxtTosrc.h"

#include <winsock2.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/tests/Repeat.h"
#include "capture/PageTitle.h"
#include "web/PercentEncode.h"

namespace {

using namespace std::string_literals;
using testing::AllOf;
using testing::ElementsAre;
using testing::EndsWith;
using testing::IsEmpty;
using testing::StartsWith;

// Repeats the client's own constant, which is local to its source file, so a change to the form
// sent there has to be made here as well.
constexpr char kFormPrefix[] = "js=n&prev=_t&hl=zh-CN&ie=UTF-8&layout=2&eotf=1&text=";
constexpr char kFailurePrefix[] = "改写服务请求失败: ";

// An unset variable reads as "", since a std::string must not be built from a null pointer;
// callers test for it with empty().
std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The body of a page fetch as the link capture makes it: until the title has ended.
FetchedPage FetchTitled(const std::string& url) { return FetchPage(url, HoldsTitleEnd); }
std::string FetchBody(const std::string& url) { return FetchTitled(url).body; }

// A query value with every byte escaped, so that it survives any nesting.
std::string Escaped(std::string_view value) { return PercentEncode(value); }

// A request as the scripted server received it.
struct RecordedRequest {
    std::string line;  // "POST /drelmont.php HTTP/1.1"
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    std::string Method() const { return line.substr(0, line.find(' ')); }
    // What lies between the first and the last space of the request line: "GET /page?body=x
    // HTTP/1.1" gives "/page?body=x". A proxied request has an absolute URL here.
    std::string Target() const {
        const std::size_t start = line.find(' ') + 1;
        return line.substr(start, line.rfind(' ') - start);
    }
    // Without a "?" find returns npos, and substr then keeps the whole target.
    std::string Path() const { return Target().substr(0, Target().find('?')); }
    std::string MethodAndPath() const { return Method() + " " + Path(); }

    // The values of every header of that name (names compared without case).
    std::vector<std::string> Values(std::string_view name) const {
        std::vector<std::string> values;
        for (const auto& [headerName, value] : headers) {
            if (_stricmp(headerName.c_str(), std::string(name).c_str()) == 0)
                values.push_back(value);
        }
        return values;
    }
};

// Expects a complete head, ended by an empty line. In the loop pos stands at the CR LF that ends
// the line just read; after the last header that is headEnd itself, which ends the loop. A request
// without headers starts there and skips it. The parts are copied, so the result does not depend
// on raw.
RecordedRequest ParseRequest(std::string_view raw) {
    RecordedRequest request;
    const std::size_t headEnd = raw.find("\r\n\r\n");
    request.body = std::string(raw.substr(headEnd + 4));
    std::size_t pos = raw.find("\r\n");
    request.line = std::string(raw.substr(0, pos));
    while (pos < headEnd) {
        const std::size_t start = pos + 2;
        pos = raw.find("\r\n", start);
        const std::string_view field = raw.substr(start, pos - start);
        const std::size_t colon = field.find(':');
        std::string_view value = field.substr(colon + 1);
        // For a value that is empty or all spaces the search returns npos; the min turns that into
        // removing the whole value, as remove_prefix may not go past the end.
        value.remove_prefix(std::min(value.find_first_not_of(' '), value.size()));
        request.headers.emplace_back(field.substr(0, colon), value);
    }
    return request;
}

// One plain TCP exchange with the scripted server: the request out, the answer
// up to the server's close.
class ControlConnection {
public:
    explicit ControlConnection(u_short port) : socket_(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        if (connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error("the scripted server does not answer");
        }
    }
    ~ControlConnection() { closesocket(socket_); }
    ControlConnection(const ControlConnection&) = delete;
    ControlConnection& operator=(const ControlConnection&) = delete;

    // Reads until recv reports the close (0) or an error (negative). No length is parsed, so a
    // server that kept the connection open would block the test here.
    std::string Exchange(const std::string& request) const {
        send(socket_, request.data(), static_cast<int>(request.size()), 0);
        std::string answer;
        char buffer[4096];
        for (int got; (got = recv(socket_, buffer, sizeof buffer, 0)) > 0;)
            answer.append(buffer, got);
        return answer;
    }

private:
    SOCKET socket_;
};

// The scripted server's control paths, over plain sockets so that the checks
// never depend on the client under test.
class ScriptedServer {
public:
    // Winsock has to be started before a ControlConnection opens its socket; those live only
    // within Control(), so this object's lifetime covers them.
    ScriptedServer() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~ScriptedServer() { WSACleanup(); }
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    std::string Host() const { return "127.0.0.1:" + Env("TALVOREN_WEB_TEST_PORT"); }
    std::string Url(std::string_view target) const {
        return "http://" + Host() + std::string(target);
    }

    void Reset() const { Control("/_control/reset"); }
    // The answer of the next "/drelmont.php" requests (see scripted_server.py).
    void Arm(std::string_view query) const { Control("/_control/arm?" + std::string(query)); }

    // The log is a run of records, each a decimal length, a newline and that many raw bytes, so
    // bodies may hold newlines themselves. In "5\nhello3\nabc" the first newline is at 1 and the
    // length 5, which puts the next record at 1 + 1 + 5 = 7. The tests' exact counts rely on
    // control requests not being recorded.
    std::vector<RecordedRequest> Log() const {
        const std::string log = Control("/_control/log");
        std::vector<RecordedRequest> requests;
        for (std::size_t pos = 0; pos < log.size();) {
            const std::size_t newline = log.find('\n', pos);
            const std::size_t length = std::stoul(log.substr(pos, newline - pos));
            requests.push_back(ParseRequest(std::string_view(log).substr(newline + 1, length)));
            pos = newline + 1 + length;
        }
        return requests;
    }

    std::vector<std::string> Requests() const {
        std::vector<std::string> lines;
        for (const RecordedRequest& request : Log()) lines.push_back(request.MethodAndPath());
        return lines;
    }

private:
    // Opens a new connection for each command and returns what follows the answer's empty line.
    // HTTP/1.0 closes after the answer by default, which is the end that Exchange() waits for.
    std::string Control(const std::string& target) const {
        const ControlConnection connection(
            static_cast<u_short>(std::stoi(Env("TALVOREN_WEB_TEST_PORT"))));
        const std::string answer = connection.Exchange("GET " + target + " HTTP/1.0\r\n\r\n");
        return answer.substr(answer.find("\r\n\r\n") + 4);
    }
};

// The user's proxy settings as the system's Internet options keep them, for the
// life of the object; what was there before is put back afterwards.
class UserProxySettings {
public:
    // Bits that are combined with "|" into the flags field: direct plus named proxy is 3.
    enum : DWORD { kDirect = 1, kNamedProxy = 2, kScript = 4 };

    UserProxySettings(DWORD flags, std::string_view proxy, std::string_view scriptUrl) {
        RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                        &key_, nullptr);
        DWORD size = 0;
        // The first query asks only for the size. When the value does not exist saved_ stays
        // unset, which is different from a value that exists but is empty.
        if (RegQueryValueExA(key_, kValue, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
            saved_.emplace(size, '\0');
            RegQueryValueExA(key_, kValue, nullptr, nullptr,
                             reinterpret_cast<BYTE*>(saved_->data()), &size);
        }
        std::string settings;
        // Appends the number's four bytes as they lie in memory, so 3 is stored as 03 00 00 00.
        const auto field = [&settings](DWORD number) {
            settings.append(reinterpret_cast<const char*>(&number), sizeof number);
        };
        const auto text = [&](std::string_view value) {
            field(static_cast<DWORD>(value.size()));
            settings.append(value);
        };
        field(0x46);  // the layout's version
        field(0);     // change counter
        field(flags);
        text(proxy);
        text("");  // bypass list
        text(scriptUrl);
        settings.append(32, '\0');
        Store(settings);
    }

    // Also runs when a failed ASSERT leaves the test early, so the next test sees the former
    // settings.
    ~UserProxySettings() {
        if (saved_) {
            Store(*saved_);
        } else {
            // There was no value before, so removing it restores that state; storing an empty one
            // would not.
            RegDeleteValueA(key_, kValue);
        }
        RegCloseKey(key_);
    }

    UserProxySettings(const UserProxySettings&) = delete;
    UserProxySettings& operator=(const UserProxySettings&) = delete;

private:
    static constexpr char kKey[] =
        "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
    static constexpr char kValue[] = "DefaultConnectionSettings";

    // The size is passed explicitly because the data contains zero bytes.
    void Store(const std::string& settings) const {
        RegSetValueExA(key_, kValue, 0, REG_BINARY, reinterpret_cast<const BYTE*>(settings.data()),
                       static_cast<DWORD>(settings.size()));
    }

    HKEY key_ = nullptr;
    // The former value's raw bytes; unset when there was none.
    std::optional<std::string> saved_;
};

class WebClient : public testing::Test {
protected:
    // The fatal assertion comes first because Reset() converts the port with stoi, which throws on
    // an empty string. A fatal failure here also keeps the test body from running. Reset() then
    // empties the log, so that a test counts its own requests.
    void SetUp() override {
        ASSERT_FALSE(Env("TALVOREN_WEB_TEST_PORT").empty())
            << "run through web/tests/run_web_client_tests.sh, which starts the scripted server";
        server.Reset();
    }

    ScriptedServer server;
};

// ---------------------------------------------------------------- ConvertText

using fixtures::Repeat;

// The text is in the system code page, as ConvertText takes it, and encoded is its escaped UTF-8.
// The printer cuts at 60 characters because the largest case is 250000 * 21 = 5250000 characters
// long.
struct BodyCase {
    std::string text;
    std::string encoded;
    friend void PrintTo(const BodyCase& c, std::ostream* os) { *os << c.encoded.substr(0, 60); }
};

class ConvertTextBody : public WebClient, public testing::WithParamInterface<BodyCase> {};

// With "echo=1" the server answers with the body it received, so the form is compared twice: as it
// came back through the client's reading and as the server logged it. The two must agree with the
// expected text in full.
TEST_P(ConvertTextBody, SendsTheFormWithTheTextInEscapedUtf8) {
    server.Arm("echo=1");
    const std::string body = kFormPrefix + GetParam().encoded;
    EXPECT_EQ(ConvertText(GetParam().text, server.Host()), body);
    const auto log = server.Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].body, body);
}

// The sizes follow from the client's limits. "正文." is 5 bytes in GBK, so 40000 of them make 200000
// bytes, more than three pieces of 65536. A cut at exactly 65536 would split a character, as 13107
// repeats end at 65535 and the next character takes two bytes; the piece has to end at 65537.
// 250000 repeats make 1250000 bytes, beyond the 1048576 whose conversion is kept.
INSTANTIATE_TEST_SUITE_P(
    Texts, ConvertTextBody,
    testing::Values(BodyCase{"", ""}, BodyCase{"abc", "%61%62%63"}, BodyCase{"\t", "%09"},
                    BodyCase{"中", "%E4%B8%AD"},  // GBK D6 D0: three UTF-8 bytes
                    BodyCase{"a b+&=", "%61%20%62%2B%26%3D"},
                    BodyCase{"正文.", "%E6%AD%A3%E6%96%87%2E"},
                    // Larger than the pieces the body goes out in.
                    BodyCase{Repeat("正文.", 40000), Repeat("%E6%AD%A3%E6%96%87%2E", 40000)},
                    // Larger than the part converted only once: the rest is converted again.
                    BodyCase{Repeat("正文.", 250000), Repeat("%E6%AD%A3%E6%96%87%2E", 250000)}));

TEST_F(WebClient, ConvertTextSendsItsThreeHeaders) {
    server.Arm("body=ok");
    EXPECT_EQ(ConvertText("abc", server.Host()), "ok");
    const auto log = server.Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].line, "POST /drelmont.php HTTP/1.1");
    EXPECT_THAT(log[0].Values("Accept"), ElementsAre("text/html,*/*"));
    EXPECT_THAT(log[0].Values("Content-Type"), ElementsAre("application/x-www-form-urlencoded"));
    EXPECT_THAT(log[0].Values("User-Agent"),
                ElementsAre("Mozilla/4.0 (compatible; MSIE 6.00; Windows 2000"));
    // The client announces a length counted before it writes the body, so this compares the count
    // with the bytes that arrived: 52 for the prefix and 9 for "%61%62%63", 61 in all.
    EXPECT_THAT(log[0].Values("Content-Length"), ElementsAre(std::to_string(log[0].body.size())));
    EXPECT_THAT(log[0].Values("Host"), ElementsAre(server.Host()));
    // No connection outlives its call.
    EXPECT_THAT(log[0].Values("Connection"), ElementsAre("close"));
}

class ConvertTextReply : public WebClient, public testing::WithParamInterface<std::string> {};

TEST_P(ConvertTextReply, IsTheBodyByteForByte) {
    server.Arm("body=" + Escaped(GetParam()));
    EXPECT_EQ(ConvertText("abc", server.Host()), GetParam());
}

// Counting numbers rather than one repeated character make a lost, doubled or swapped stretch of
// the reply show up as a difference.
std::string LargeBody() {
    std::string body;
    for (int i = 0; body.size() < 300000; ++i) body += std::to_string(i) + ",";
    return body;
}

// The s suffix matters for the text with "\0": a plain literal would end at "next" when turned
// into a std::string. The empty body checks that a 2xx answer without data is a success.
INSTANTIATE_TEST_SUITE_P(Bodies, ConvertTextReply,
                         testing::Values("标题正文"s,                              // GBK
                                         "\xE6\xA0\x87\xE9\xA2\x98\xEF\xBC\x9A"s,  // UTF-8
                                         "line\r\nnext\0end\xFF"s, ""s, LargeBody()));

class ConvertTextRedirect : public WebClient, public testing::WithParamInterface<int> {};

// "hops=1" makes the server redirect once, so two requests are expected. The same holds for each
// code, even 303, which in HTTP normally asks for a GET: this client repeats its POST with body
// and headers.
TEST_P(ConvertTextRedirect, ResendsThePostWithItsBody) {
    server.Arm("hops=1&hopcode=" + std::to_string(GetParam()) + "&echo=1");
    const std::string body = kFormPrefix + "%61%62%63"s;
    EXPECT_EQ(ConvertText("abc", server.Host()), body);
    const auto log = server.Log();
    ASSERT_EQ(log.size(), 2u);
    for (const RecordedRequest& request : log) {
        EXPECT_EQ(request.Method(), "POST");
        EXPECT_EQ(request.body, body);
        EXPECT_THAT(request.Values("Content-Type"),
                    ElementsAre("application/x-www-form-urlencoded"));
        EXPECT_THAT(request.Values("Accept"), ElementsAre("text/html,*/*"));
    }
}

INSTANTIATE_TEST_SUITE_P(Codes, ConvertTextRedirect, testing::Values(301, 302, 303, 307, 308));

// The reference is resolved against the URL of the request just answered, not the first one.
// "sub/page" leads from /drelmont.php to /sub/page, and the same reference from there, relative to
// the directory /sub/, to /sub/sub/page. A reference that starts with "//" takes over just the
// scheme. Paths are compared without their query, which carries the remaining hops.
TEST_F(WebClient, ConvertTextResolvesEachRedirectAgainstTheUrlItAnswered) {
    const struct {
        std::string hopto;
        int hops;
        std::vector<std::string> paths;
    } cases[] = {
        {"/moved/here", 2, {"/drelmont.php", "/moved/here", "/moved/here"}},
        {"sub/page", 2, {"/drelmont.php", "/sub/page", "/sub/sub/page"}},
        {server.Url("/absolute"), 1, {"/drelmont.php", "/absolute"}},
        {"//" + server.Host() + "/network", 1, {"/drelmont.php", "/network"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hopto);
        server.Reset();
        server.Arm("hops=" + std::to_string(c.hops) + "&hopto=" + Escaped(c.hopto) + "&body=done");
        EXPECT_EQ(ConvertText("abc", server.Host()), "done");
        std::vector<std::string> paths;
        for (const RecordedRequest& request : server.Log()) paths.push_back(request.Path());
        EXPECT_EQ(paths, c.paths);
    }
}

// The limit of 5 allows six POSTs, the first and five repeats. With six hops the sixth POST's
// redirect is no longer followed by Send() and becomes a failure; as it has a Location,
// ExchangeWithService() then sends a GET there. So the log holds six POSTs and one GET.
TEST_F(WebClient, ConvertTextFollowsFiveRedirectsAndFetchesTheSixthLocation) {
    server.Arm("hops=5&body=five");
    EXPECT_EQ(ConvertText("abc", server.Host()), "five");
    EXPECT_EQ(server.Requests(), std::vector<std::string>(6, "POST /drelmont.php"));

    server.Reset();
    server.Arm("hops=6&body=six");
    EXPECT_EQ(ConvertText("abc", server.Host()), "six");
    const auto log = server.Log();
    ASSERT_EQ(log.size(), 7u);
    EXPECT_EQ(log[5].Method(), "POST");
    EXPECT_EQ(log[6].Method(), "GET");
    // The Location counts the hops down in its query. The sixth POST went to a target with
    // "hops=1", so the GET's target must be the same one with "hops=0".
    std::string lastLocation = log[5].Target();
    lastLocation.replace(lastLocation.find("hops=1"), 6, "hops=0");
    EXPECT_EQ(log[6].Target(), lastLocation);
}

// Covers the GET that follows a failed POST. "oops" is missing from the reply because a body is
// read only after a 2xx status. "fb" is resolved against /sub/dir/page, the last URL asked, and
// gives /sub/dir/fb. In the last case "HEAD-" has arrived when the connection closes; both
// requests append to the same string, so the reply is "HEAD-MORE".
TEST_F(WebClient, ConvertTextFetchesTheLocationOfAFailedPost) {
    const struct {
        std::string name;
        std::string armed;
        std::string reply;
        std::vector<std::string> requests;
    } cases[] = {
        {"error status",
         "status=500&body=oops&location=" + Escaped("/fallback?body=FB"),
         "FB",
         {"POST /drelmont.php", "GET /fallback"}},
        {"absolute location",
         "status=404&location=" + Escaped(server.Url("/abs?body=FB")),
         "FB",
         {"POST /drelmont.php", "GET /abs"}},
        {"304 is not a redirect",
         "status=304&location=" + Escaped("/fallback?body=FB"),
         "FB",
         {"POST /drelmont.php", "GET /fallback"}},
        {"relative to the redirected URL",
         "hops=1&hopto=/sub/dir/page&status=500&location=" + Escaped("fb?body=FB"),
         "FB",
         {"POST /drelmont.php", "POST /sub/dir/page", "GET /sub/dir/fb"}},
        {"broken-off body stays in front",
         "body=HEAD-TAIL&part=5&then=close&location=" + Escaped("/more?body=MORE"),
         "HEAD-MORE",
         {"POST /drelmont.php", "GET /more"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.Reset();
        server.Arm(c.armed);
        EXPECT_EQ(ConvertText("abc", server.Host()), c.reply);
        EXPECT_EQ(server.Requests(), c.requests);
    }
}

// An empty Location counts as none, so the POST's failure is passed on without a second request.
// In the last case the GET fails too: its exception leaves ExchangeWithService() and gets the same
// prefix from ConvertText().
TEST_F(WebClient, ConvertTextFailsWithoutALocationOrWhenTheFallbackFails) {
    const struct {
        std::string name;
        std::string armed;
        std::vector<std::string> requests;
    } cases[] = {
        {"error status", "status=500&body=oops", {"POST /drelmont.php"}},
        {"redirect without Location", "status=302", {"POST /drelmont.php"}},
        {"empty Location", "status=500&location=", {"POST /drelmont.php"}},
        {"fallback fails",
         "status=500&location=" + Escaped("/fallback?status=404"),
         {"POST /drelmont.php", "GET /fallback"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.Reset();
        server.Arm(c.armed);
        try {
            ConvertText("abc", server.Host());
            // Reached only if ConvertText returned. It does not end the test, so the requests are
            // still compared below.
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_THAT(error.what(), StartsWith(kFailurePrefix));
        }
        EXPECT_EQ(server.Requests(), c.requests);
    }
}

// No answer means no Location either, so there is nothing to fall back to and the connection error
// itself is reported.
TEST_F(WebClient, ConvertTextFailsWhenTheServiceCannotBeReached) {
    try {
        ConvertText("abc", "127.0.0.1:" + Env("TALVOREN_WEB_TEST_CLOSED_PORT"));
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_THAT(error.what(), StartsWith(kFailurePrefix));
    }
}

// Each worker writes only to its own slot, and the results are compared after the joins, on the
// test's thread. The texts differ in content and length, so an answer handed to the wrong call is
// noticed. The armed echo serves the POSTs; the pages get their body from their own query.
TEST_F(WebClient, CallsOnSeveralThreadsKeepTheirOwnAnswers) {
    server.Arm("echo=1");
    const std::string texts[] = {"a", "bb", "ccc", "dddd"};
    std::string replies[std::size(texts)];
    std::string pages[std::size(texts)];
    std::vector<std::thread> workers;
    for (std::size_t i = 0; i < std::size(texts); ++i) {
        workers.emplace_back([&, i] {
            replies[i] = ConvertText(texts[i], server.Host());
            pages[i] = FetchBody(server.Url("/page?body=" + Escaped(texts[i])));
        });
    }
    for (std::thread& worker : workers) worker.join();
    for (std::size_t i = 0; i < std::size(texts); ++i) {
        EXPECT_EQ(replies[i], kFormPrefix + PercentEncode(texts[i]));
        EXPECT_EQ(pages[i], texts[i]);
    }
}

// Needs the service's port but not the scripted server, hence no WebClient fixture. Without a port
// the test is skipped rather than failed.
TEST(ReferenceService, ConvertsTraditionalToSimplifiedInGbk) {
    const std::string port = Env("TALVOREN_WEB_TEST_SERVICE_PORT");
    if (port.empty()) {
        GTEST_SKIP() << "talvoren-service is not built at "
                     << Env("TALVOREN_WEB_TEST_SERVICE_BINARY")
                     << "; build the native preset to talk to the reference service";
    }
    EXPECT_EQ(ConvertText("標題正文", "127.0.0.1:" + port), "标题正文");
}

// --------------------------------------------------------------------- Proxies

TEST_F(WebClient, RemoteHostsGoThroughTheUsersNamedProxy) {
    const UserProxySettings proxy(UserProxySettings::kDirect | UserProxySettings::kNamedProxy,
                                  server.Host(), "");
    server.Arm("echo=1");
    EXPECT_EQ(FetchBody("http://example.invalid/page?body=proxied"), "proxied");
    EXPECT_EQ(ConvertText("abc", "example.invalid"), kFormPrefix + "%61%62%63"s);
    const auto log = server.Log();
    ASSERT_EQ(log.size(), 2u);
    // A proxy gets the absolute URL in the request line. Start and end are matched separately,
    // which leaves open what stands between host and path, such as a port.
    EXPECT_THAT(log[0].line, AllOf(StartsWith("GET http://example.invalid"),
                                   EndsWith("/page?body=proxied HTTP/1.1")));
    EXPECT_THAT(log[1].line, AllOf(StartsWith("POST http://example.invalid"),
                                   EndsWith("/drelmont.php HTTP/1.1")));
}

TEST_F(WebClient, RemoteHostsGoThroughTheProxyOfTheUsersScript) {
    // The script travels escaped in the query of its own URL, and the scripted server hands it out
    // as the body of /proxy.pac.
    const std::string script =
        "function FindProxyForURL(url, host) { return \"PROXY " + server.Host() + "\"; }";
    const UserProxySettings proxy(UserProxySettings::kDirect | UserProxySettings::kScript, "",
                                  server.Url("/proxy.pac?body=" + Escaped(script)));
    EXPECT_EQ(FetchBody("http://example.invalid/page?body=scripted"), "scripted");
    // Looks at the last request alone, because the download of the script may stand before it in
    // the log.
    EXPECT_THAT(server.Log().back().line, AllOf(StartsWith("GET http://example.invalid"),
                                                EndsWith("/page?body=scripted HTTP/1.1")));
}

// The named proxy is a port that takes no connections. A request sent that way would fail and give
// an empty body, so "direct" shows that the proxy was passed by.
TEST_F(WebClient, LoopbackNeverGoesThroughAProxy) {
    const UserProxySettings proxy(UserProxySettings::kDirect | UserProxySettings::kNamedProxy,
                                  "127.0.0.1:" + Env("TALVOREN_WEB_TEST_CLOSED_PORT"), "");
    EXPECT_EQ(FetchBody(server.Url("/page?body=direct")), "direct");
}

// ------------------------------------------------------------------ FetchPage

struct PageCase {
    // Path and query; the query tells the server how to answer, so these cases need no Arm().
    std::string target;
    std::string page;
    friend void PrintTo(const PageCase& c, std::ostream* os) { *os << c.target; }
};

class FetchPageAnswer : public WebClient, public testing::WithParamInterface<PageCase> {};

// The single logged request also shows that a failed page fetch is not repeated and has no second
// GET, unlike a failed ConvertText.
TEST_P(FetchPageAnswer, IsTheBodyTheLocationOfA304OrWhatArrived) {
    EXPECT_EQ(FetchBody(server.Url(GetParam().target)), GetParam().page);
    EXPECT_THAT(server.Requests(), ElementsAre("GET /page"));
}

// "stall=4500" outlasts the client's wait of 3000 ms before anything has arrived, so the page is
// empty. With "part=6" the six bytes of "first-" are already in the page when the answer stalls or
// closes, and they stay. The bodies of 404 and 500 are not read, and a 304 turns into "location="
// plus its header.
INSTANTIATE_TEST_SUITE_P(
    Answers, FetchPageAnswer,
    testing::Values(PageCase{"/page?body=" + Escaped("<title>标题</title>"), "<title>标题</title>"},
                    PageCase{"/page?body=" + Escaped("\xEF\xBB\xBF<p>\xE6\xA0\x87</p>"),
                             "\xEF\xBB\xBF<p>\xE6\xA0\x87</p>"},
                    PageCase{"/page?status=302&body=moved", ""},  // no Location to follow
                    PageCase{"/page?status=304&location=" + Escaped("http://example.com/new"),
                             "location=http://example.com/new"},
                    PageCase{"/page?status=304", "location="},
                    PageCase{"/page?status=404&body=missing", ""},
                    PageCase{"/page?status=500&body=oops", ""},
                    PageCase{"/page?stall=4500&body=late", ""},
                    PageCase{"/page?body=first-second&part=6&then=stall", "first-"},
                    PageCase{"/page?body=first-second&part=6&then=close", "first-"}));

// Five hops make six requests and still bring the page. With 100 hops the sixth answer is a
// redirect beyond the limit; it becomes a failure that FetchPage swallows, leaving an empty page.
// "next" from /dir/page resolves to /dir/next.
TEST_F(WebClient, FetchPageFollowsUpToFiveRedirects) {
    const std::string title = Escaped("<title>T</title>");
    const std::string absolute = Escaped(server.Url("/other"));
    const struct {
        std::string target;
        std::string body;
        std::vector<std::string> requests;
    } cases[] = {
        {"/page?hops=1&hopcode=301&body=" + title, "<title>T</title>", {"GET /page", "GET /page"}},
        {"/page?hops=2&hopcode=303&body=" + title,
         "<title>T</title>",
         {"GET /page", "GET /page", "GET /page"}},
        {"/page?hops=1&hopcode=307&body=" + title, "<title>T</title>", {"GET /page", "GET /page"}},
        {"/dir/page?hops=1&hopcode=308&hopto=next&body=" + title,
         "<title>T</title>",
         {"GET /dir/page", "GET /dir/next"}},
        {"/page?hops=1&hopto=" + absolute + "&body=" + title,
         "<title>T</title>",
         {"GET /page", "GET /other"}},
        {"/page?hops=5&body=" + title, "<title>T</title>",
         std::vector<std::string>(6, "GET /page")},
        // A loop: the sixth redirect is an answer, and there is no page.
        {"/page?hops=100&body=" + title, "", std::vector<std::string>(6, "GET /page")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        server.Reset();
        EXPECT_EQ(FetchBody(server.Url(c.target)), c.body);
        EXPECT_EQ(server.Requests(), c.requests);
    }
}

TEST_F(WebClient, FetchPageReadsOnlyAsFarAsTheTitleAndNeverBeyondOneMebibyte) {
    constexpr std::size_t kMebibyte = 1 << 20;
    // Upper case, an attribute and a blank before ">" check that the stop rule also knows such
    // forms of the tag.
    const std::string head = "<html><head><TITLE lang=zh>T</TITLE >";
    const std::string early = FetchBody(server.Url("/page?endless=1&body=" + Escaped(head)));
    EXPECT_THAT(early, StartsWith(head));
    // Not an exact size: the rule is asked after each read, so whatever came along with the end
    // tag is kept.
    EXPECT_LT(early.size(), kMebibyte / 4) << "reading went on after the title";

    const std::string titleless =
        FetchBody(server.Url("/page?endless=1&body=" + Escaped("<title>T")));
    // Exact, because the client cuts each read to what is left of the limit. Without an end tag
    // the stop rule does not hold, and the endless body runs up to it.
    EXPECT_EQ(titleless.size(), kMebibyte);
    EXPECT_THAT(titleless, StartsWith("<title>T<p>filler"));

    // Data that keeps trickling in never lets a read wait long enough to fail: only the
    // call's own limit ends it, with what arrived.
    const std::string trickled =
        FetchBody(server.Url("/page?endless=1&trickle=200&body=" + Escaped("<title>T")));
    EXPECT_THAT(trickled, StartsWith("<title>T<p>filler"));
    // A smaller size shows that the time limit ended the read and not the byte limit.
    EXPECT_LT(trickled.size(), kMebibyte);
}

// The header is handed back as sent, charset included. FetchPage sets it only once Send() has
// returned, so after a 404, where Send() throws, it stays empty.
TEST_F(WebClient, FetchPageHandsBackTheContentType) {
    const FetchedPage page =
        FetchTitled(server.Url("/page?type=" + Escaped("text/html; charset=big5") + "&body=x"));
    EXPECT_EQ(page.body, "x");
    EXPECT_EQ(page.contentType, "text/html; charset=big5");
    EXPECT_EQ(FetchTitled(server.Url("/page?status=404&type=text/html")).contentType, "");
}

// The page fetch has a profile of its own: its Accept has a blank after the comma, which the one
// of ConvertText lacks, and it sends a Content-Type although there is no body.
TEST_F(WebClient, FetchPageSendsTheDefaultHeaders) {
    EXPECT_EQ(FetchBody(server.Url("/page?body=x")), "x");
    const auto log = server.Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].line, "GET /page?body=x HTTP/1.1");
    EXPECT_THAT(log[0].Values("Accept"), ElementsAre("text/html, */*"));
    EXPECT_THAT(log[0].Values("User-Agent"), ElementsAre("Mozilla/3.0 (compatible; Indy Library)"));
    EXPECT_THAT(log[0].Values("Content-Type"), ElementsAre("text/html"));
    EXPECT_THAT(log[0].Values("Connection"), ElementsAre("close"));
    EXPECT_THAT(log[0].body, IsEmpty());
}

// The 1000 characters of padding check that a long target arrives uncut, and "#part" that a
// fragment stays with the client.
TEST_F(WebClient, FetchPageSendsTheWholeUrlWithoutItsFragment) {
    const std::string target = "/page?pad=" + std::string(1000, 'a') + "&body=ok";
    EXPECT_EQ(FetchBody(server.Url(target) + "#part"), "ok");
    const auto log = server.Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].Target(), target);
}

// The failures arise at different stages, in connecting, in the certificate check and in taking
// the URL apart, yet each must end as an empty page without an exception. The https URL asks for
// the body "untrusted", so an answer that was let through would be seen.
TEST_F(WebClient, FetchPageIsEmptyWithoutAnAnswer) {
    const std::string urls[] = {
        "http://127.0.0.1:" + Env("TALVOREN_WEB_TEST_CLOSED_PORT") + "/page",
        "https://127.0.0.1:" + Env("TALVOREN_WEB_TEST_TLS_PORT") + "/page?body=untrusted",
        "not a url",
        "ftp://127.0.0.1/page",
        "",
    };
    for (const std::string& url : urls) EXPECT_EQ(FetchBody(url), "") << url;
}

}  // namespace
