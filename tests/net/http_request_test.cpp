// The GET request as it goes on the wire: line order, the Host form, the
// agent texts, when Range and the proxy lines are sent, and what the log
// shows of it.
#include <gtest/gtest.h>
#include <string>

#include "config/proxy_entry.h"
#include "net/cookie_jar.h"
#include "net/http_request.h"
#include "net/url.h"
#include "support/proxy_entries.h"
#include "support/recording_log.h"
#include "support/temp_dir.h"

namespace fetchora {
namespace {

using test::RecordingLog;

UrlEntry url(const std::string& text)
{
    std::optional<UrlEntry> entry = ParseUrl(text);
    EXPECT_TRUE(entry) << text;
    return entry.value_or(UrlEntry{});
}

std::string build(const UrlEntry& entry, HttpRequestInput input = {})
{
    input.url = &entry;
    return BuildHttpRequest(input);
}

ProxyEntry proxy(uint16_t type, uint32_t flags)
{
    return test::proxyEntry(type, "127.0.0.1", 3128, flags, "puser", "ppass");
}

TEST(BuildHttpRequest, DirectRequestHasTheFixedLinesInOrder)
{
    const UrlEntry entry = url("http://Files.Example/dir/a.zip?x=1");
    HttpRequestInput input;
    input.referer = "http://files.example/";
    EXPECT_EQ(build(entry, input),
              "GET /dir/a.zip?x=1 HTTP/1.1\r\n"
              "Host: Files.Example\r\n"
              "Accept: */*\r\n"
              "Referer: http://files.example/\r\n"
              "User-Agent: Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)\r\n"
              "Connection: close\r\n"
              "\r\n");
}

TEST(BuildHttpRequest, RangeIsSentOnlyWhenDueAndHasNoEnd)
{
    const UrlEntry entry = url("http://h/f");
    HttpRequestInput input;
    input.rangeStart = 1000;
    const std::string ranged = build(entry, input);
    EXPECT_NE(ranged.find("User-Agent: Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)\r\nRange: bytes=1000-\r\n"
                          "Connection: close\r\n"),
              std::string::npos)
        << ranged;

    input.rangeStart = 0;
    EXPECT_EQ(build(entry, input).find("Range:"), std::string::npos);
    input.options.alwaysRange = true;
    EXPECT_NE(build(entry, input).find("Range: bytes=0-\r\n"), std::string::npos);

    // A probe of another URL never asks for a range.
    input.probe = true;
    input.rangeStart = 5;
    EXPECT_EQ(build(entry, input).find("Range:"), std::string::npos);
}

TEST(BuildHttpRequest, HostCarriesThePortOnlyWhenItIsNotTheDefault)
{
    EXPECT_NE(build(url("http://h:80/")).find("Host: h\r\n"), std::string::npos);
    EXPECT_NE(build(url("http://h:8080/")).find("Host: h:8080\r\n"), std::string::npos);
    EXPECT_NE(build(url("https://h/")).find("Host: h\r\n"), std::string::npos);
    EXPECT_NE(build(url("https://h:8443/")).find("Host: h:8443\r\n"), std::string::npos);
    EXPECT_NE(build(url("http://[::1]:8080/")).find("Host: [::1]:8080\r\n"), std::string::npos);
    EXPECT_NE(build(url("http://[::1]/")).find("Host: [::1]\r\n"), std::string::npos);
}

TEST(BuildHttpRequest, AgentChoicesGiveTheirTexts)
{
    const UrlEntry entry = url("http://h/");
    HttpRequestInput input;
    input.options.userAgentChoice = 0;
    EXPECT_EQ(build(entry, input).find("User-Agent"), std::string::npos);
    const std::pair<uint32_t, std::string> expected[] = {
        {1, "Fetchora"},
        {2, "Mozilla/2.0 (compatible; MSIE 3.02; Windows 95)"},
        {3, "Mozilla/4.0 (compatible; MSIE 4.01; Windows 98)"},
        {5, "Mozilla/3.04 (Win98; I))"},
        {6, "Mozilla/4.05 [en] (Win98; I))"},
        {7, "MyAgent/1.0"},
        {200, "MyAgent/1.0"},
    };
    input.options.userAgentText = "MyAgent/1.0";
    for (const auto& [choice, text] : expected) {
        input.options.userAgentChoice = choice;
        EXPECT_NE(build(entry, input).find("\r\nUser-Agent: " + text + "\r\n"), std::string::npos) << choice;
    }
    // A probe always says MSIE 5.00, even with no agent chosen.
    input.options.userAgentChoice = 0;
    input.probe = true;
    EXPECT_NE(build(entry, input).find("User-Agent: Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)\r\n"),
              std::string::npos);
}

TEST(BuildHttpRequest, RefererAndCookieFollowTheirSettings)
{
    test::TempDir dir;
    test::writeFile(dir / "cookies.txt", ".example.org\tTRUE\t/\tFALSE\t0\tjar\tyes\n");
    CookieJar jar(dir / "cookies.txt");
    UrlEntry entry = url("http://www.example.org/f");
    HttpRequestInput input;
    input.referer = "http://r/";
    input.cookies = &jar;

    EXPECT_NE(build(entry, input).find("Referer: http://r/\r\nCookie: jar=yes\r\nUser-Agent"), std::string::npos);
    // The URL's own cookie (from a redirect) comes before the jar's.
    entry.cookie = "sid=42";
    EXPECT_NE(build(entry, input).find("\r\nCookie: sid=42\r\n"), std::string::npos);
    input.options.sendCookies = false;
    input.options.sendReferer = false;
    const std::string plain = build(entry, input);
    EXPECT_EQ(plain.find("Cookie"), std::string::npos);
    EXPECT_EQ(plain.find("Referer"), std::string::npos);
}

TEST(BuildHttpRequest, ValuesCannotAddHeaderLines)
{
    UrlEntry entry = url("http://h/");
    entry.cookie = "a=1\r\nX-Evil: 1";
    HttpRequestInput input;
    input.referer = "http://r/\r\nX-Evil: 2";
    input.options.userAgentChoice = 7;
    input.options.userAgentText = "agent\nX-Evil: 3";
    const std::string request = build(entry, input);
    EXPECT_EQ(request.find("\r\nX-Evil"), std::string::npos) << request;
    EXPECT_EQ(request.find("\nX-Evil"), std::string::npos) << request;
}

TEST(BuildHttpRequest, PlainHttpProxyGetsTheAbsoluteUrlAndItsLogin)
{
    const UrlEntry entry = url("http://Files.Example:8080/a.bin");
    const ProxyEntry http = proxy(kProxyHttpGet, kProxyAuthenticate | kProxyNoCache);
    HttpRequestInput input;
    input.proxy = &http;
    input.viaHttpProxy = true;
    input.rangeStart = 7;
    EXPECT_EQ(build(entry, input),
              "GET http://files.example:8080/a.bin HTTP/1.1\r\n"
              "Host: Files.Example:8080\r\n"
              "Accept: */*\r\n"
              "User-Agent: Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)\r\n"
              "Range: bytes=7-\r\n"
              "Pragma: no-cache\r\n"
              "Cache-Control: no-cache\r\n"
              "Proxy-Authorization: Basic cHVzZXI6cHBhc3M=\r\n"
              "Connection: close\r\n"
              "\r\n");
}

TEST(BuildHttpRequest, TunnelsCountAsDirectButKeepTheirNoCacheFlag)
{
    const UrlEntry entry = url("https://h/a");
    for (uint16_t type : {kProxySocks5, kProxyHttpConnect, kProxySocks4}) {
        const ProxyEntry tunnel = proxy(type, kProxyAuthenticate | kProxyNoCache);
        HttpRequestInput input;
        input.proxy = &tunnel;
        const std::string request = build(entry, input);
        EXPECT_TRUE(request.starts_with("GET /a HTTP/1.1\r\n")) << type;
        EXPECT_EQ(request.find("Proxy-Authorization"), std::string::npos) << type;
        EXPECT_NE(request.find("Pragma: no-cache\r\nCache-Control: no-cache\r\n"), std::string::npos) << type;
    }
    // Without a proxy the flag of proxy entry 0 decides.
    HttpRequestInput direct;
    EXPECT_EQ(build(entry, direct).find("no-cache"), std::string::npos);
    direct.options.noCacheWithoutProxy = true;
    EXPECT_NE(build(entry, direct).find("Pragma: no-cache\r\n"), std::string::npos);
}

TEST(BuildHttpRequest, FtpThroughHttpProxyCarriesTheLoginInTheUrl)
{
    const UrlEntry entry = url("ftp://user:p%40ss@ftp.example/pub/f.txt");
    const ProxyEntry http = proxy(kProxyHttpGet, 0);
    HttpRequestInput input;
    input.proxy = &http;
    input.viaHttpProxy = true;
    const std::string request = build(entry, input);
    EXPECT_TRUE(request.starts_with("GET ftp://user:p%40ss@ftp.example/pub/f.txt HTTP/1.1\r\nHost: ftp.example\r\n"))
        << request;
}

TEST(BuildHttpRequest, LoginSendsBasicAuthorizationExceptInHeadersOnlyMode)
{
    const UrlEntry entry = url("http://alice:secret@h/private");
    HttpRequestInput input;
    const std::string full = build(entry, input);
    EXPECT_NE(full.find("Authorization: Basic YWxpY2U6c2VjcmV0\r\nConnection: close\r\n"), std::string::npos);

    input.headersOnly = true;
    const std::string headers = build(entry, input);
    EXPECT_TRUE(headers.starts_with("Host: h\r\n")) << headers;
    EXPECT_EQ(headers.find("Authorization"), std::string::npos);
}

TEST(BuildHttpRequest, LogShowsEachLineWithoutSecretsAndQuietKeepsOnlyTheClose)
{
    UrlEntry entry = url("http://alice:secret@h/f");
    entry.cookie = "session=abc123";
    const ProxyEntry http = proxy(kProxyHttpGet, kProxyAuthenticate);
    RecordingLog log;
    HttpRequestInput input;
    input.proxy = &http;
    input.viaHttpProxy = true;
    input.log = &log;
    build(entry, input);
    const std::vector<std::string> expected{"GET http://h/f HTTP/1.1",
                                            "Host: h",
                                            "Accept: */*",
                                            "Cookie: ********",
                                            "User-Agent: Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)",
                                            "Proxy-Authorization: Basic ********",
                                            "Authorization: Basic ********",
                                            "Connection: close"};
    EXPECT_EQ(log.texts(), expected);
    for (const auto& line : log.lines())
        EXPECT_EQ(line.first, ConnectionLogKind::Sent);

    RecordingLog quietLog;
    input.log = &quietLog;
    input.quiet = true;
    build(entry, input);
    EXPECT_EQ(quietLog.texts(), std::vector<std::string>{"Connection: close"});
}

}  // namespace
}  // namespace fetchora
