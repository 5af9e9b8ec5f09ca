#include "net/url.h"

#include <gtest/gtest.h>

namespace fetchora {
namespace {

struct GoodUrl {
    const char* text;
    ServiceCode service;
    const char* host;
    uint16_t port;
    const char* object;
    const char* user;
    const char* password;
};

class ParseUrlAccepts : public ::testing::TestWithParam<GoodUrl> { };

TEST_P(ParseUrlAccepts, GivesServiceHostPortObjectAndLogin)
{
    const GoodUrl& c = GetParam();
    const std::optional<UrlEntry> entry = ParseUrl(c.text);
    ASSERT_TRUE(entry.has_value()) << c.text;
    EXPECT_EQ(entry->service, c.service);
    EXPECT_EQ(entry->host, c.host);
    EXPECT_EQ(entry->port, c.port);
    EXPECT_EQ(entry->object, c.object);
    EXPECT_EQ(entry->userName, c.user);
    EXPECT_EQ(entry->password, c.password);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ParseUrlAccepts,
    ::testing::Values(
        GoodUrl{"http://www.example.com/file.zip", ServiceCode::Http, "www.example.com", 80, "/file.zip", "", ""},
        GoodUrl{"HTTP://Example.COM:8080/a?b=c", ServiceCode::Http, "Example.COM", 8080, "/a?b=c", "", ""},
        GoodUrl{"https://secure.example.com", ServiceCode::Https, "secure.example.com", 443, "/", "", ""},
        GoodUrl{"http://h?x=1", ServiceCode::Http, "h", 80, "/?x=1", "", ""},
        GoodUrl{"http://h:/x", ServiceCode::Http, "h", 80, "/x", "", ""},
        GoodUrl{"ftp://bob:secret@ftp.example.org/pub/f.tgz", ServiceCode::Ftp, "ftp.example.org", 21, "/pub/f.tgz",
                "bob", "secret"},
        GoodUrl{"ftp://bob:p@ss@word@host:2121/f", ServiceCode::Ftp, "host", 2121, "/f", "bob", "p@ss@word"},
        GoodUrl{"ftp://anonymous@host/f", ServiceCode::Ftp, "host", 21, "/f", "anonymous", ""},
        GoodUrl{"http://user%40mail:p%3Aw@h/", ServiceCode::Http, "h", 80, "/", "user@mail", "p:w"},
        GoodUrl{"http://[::1]:8080/x", ServiceCode::Http, "::1", 8080, "/x", "", ""},
        GoodUrl{"http://[::1]/x", ServiceCode::Http, "::1", 80, "/x", "", ""},
        GoodUrl{"https://u:p@[fe80::1:2]:8443/y", ServiceCode::Https, "fe80::1:2", 8443, "/y", "u", "p"},
        GoodUrl{"http://127.0.0.1:18080/files/small.txt", ServiceCode::Http, "127.0.0.1", 18080, "/files/small.txt", "",
                ""},
        GoodUrl{"mms://media.example.com/live", ServiceCode::Mms, "media.example.com", 1755, "/live", "", ""},
        GoodUrl{"MMST://m/x", ServiceCode::Mmst, "m", 1755, "/x", "", ""},
        GoodUrl{"rtsp://cam/stream", ServiceCode::Rtsp, "cam", 554, "/stream", "", ""},
        GoodUrl{"pnm://old/clip.rm", ServiceCode::Pnm, "old", 7070, "/clip.rm", "", ""},
        GoodUrl{"  \thttp://h/a \r\n", ServiceCode::Http, "h", 80, "/a", "", ""},
        GoodUrl{"ftp://h/name ", ServiceCode::Ftp, "h", 21, "/name%20", "", ""},
        GoodUrl{"ftp://h/name  ", ServiceCode::Ftp, "h", 21, "/name%20%20", "", ""},
        GoodUrl{"http://h/name ", ServiceCode::Http, "h", 80, "/name", "", ""},
        GoodUrl{"http://h/a b.zip", ServiceCode::Http, "h", 80, "/a%20b.zip", "", ""},
        GoodUrl{"http://h/page#section", ServiceCode::Http, "h", 80, "/page", "", ""},
        GoodUrl{"ftp://h/odd#name", ServiceCode::Ftp, "h", 21, "/odd#name", "", ""},
        GoodUrl{"http://h/a\xA1\xA4z", ServiceCode::Http, "h", 80, "/a%A1%A4z", "", ""}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

class ParseUrlRefuses : public ::testing::TestWithParam<const char*> { };

TEST_P(ParseUrlRefuses, GarbageAndUnsupportedSchemes)
{
    EXPECT_FALSE(ParseUrl(GetParam()).has_value()) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Texts, ParseUrlRefuses,
                         ::testing::Values("", "   ", "www.example.com/file.zip", "gopher://h/", "file:///etc/passwd",
                                           "javascript://alert(1)", "://h/", "http://", "http:///path", "http:/h/x",
                                           "http://h:0/", "http://h:65536/", "http://h:12a/", "http://h:-1/",
                                           "http://a:b:c/", "http://[::1/", "http://[zz]/", "http://[::1]x/",
                                           "http://h\r\nHost: evil/", "http://h/x\r\nX: y", "http://a b/",
                                           "http://h\\x/", "http://h%41/", "http://user@/x", "http://h\x01/"),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(ParseUrl, MiddleDotAtTheVeryStartIsLeftAlone)
{
    // Only an occurrence after the first byte is escaped; at the start the
    // text is no URL anyway.
    EXPECT_FALSE(ParseUrl("\xA1\xA4http://h/").has_value());
}

TEST(CanonicalUrl, LowersHostAndDropsOnlyTheDefaultPort)
{
    struct Case {
        const char* text;
        const char* canonical;
    };
    const Case cases[] = {
        {"http://WWW.Example.COM:80/Path?Q=1", "http://www.example.com/Path?Q=1"},
        {"http://WWW.Example.COM:8080/Path", "http://www.example.com:8080/Path"},
        {"https://H:443/", "https://h/"},
        {"https://H:80/", "https://h:80/"},
        {"ftp://u:p@Ftp.Host:21/f", "ftp://ftp.host/f"},
        {"http://[FE80::1]:8080/x", "http://[fe80::1]:8080/x"},
        {"rtsp://cam:554/s", "rtsp://cam/s"},
    };
    for (const Case& c : cases) {
        const std::optional<UrlEntry> entry = ParseUrl(c.text);
        ASSERT_TRUE(entry) << c.text;
        EXPECT_EQ(CanonicalUrl(*entry).value_or("<none>"), c.canonical) << c.text;
    }
}

TEST(CanonicalUrl, FailsForServicesThatCannotBeTransferred)
{
    const std::optional<UrlEntry> entry = ParseUrl("pnm://old/clip.rm");
    ASSERT_TRUE(entry);
    EXPECT_FALSE(CanonicalUrl(*entry).has_value());
    EXPECT_FALSE(CanonicalUrl(UrlEntry{}).has_value());
}

TEST(UrlWithoutLogin, KeepsHostCaseAndNonDefaultPortButNoCredentials)
{
    const std::optional<UrlEntry> entry = ParseUrl("http://bob:pw@Host.Example:8080/a/b.zip?x=1");
    ASSERT_TRUE(entry);
    EXPECT_EQ(UrlWithoutLogin(*entry), "http://Host.Example:8080/a/b.zip?x=1");
    const std::optional<UrlEntry> v6 = ParseUrl("ftp://u:p@[::1]:21/f");
    ASSERT_TRUE(v6);
    EXPECT_EQ(UrlWithoutLogin(*v6), "ftp://[::1]/f");
}

TEST(ServiceTable, PrefixesPortsAndTransferability)
{
    struct Case {
        ServiceCode service;
        uint32_t number;
        const char* prefix;
        uint16_t port;
        bool transferable;
    };
    const Case cases[] = {
        {ServiceCode::Ftp, 1, "ftp://", 21, true},         {ServiceCode::Http, 3, "http://", 80, true},
        {ServiceCode::Https, 4107, "https://", 443, true}, {ServiceCode::Mms, 4146, "mms://", 1755, true},
        {ServiceCode::Mmst, 4147, "mmst://", 1755, true},  {ServiceCode::Rtsp, 4149, "rtsp://", 554, true},
        {ServiceCode::Pnm, 4150, "pnm://", 7070, false},   {ServiceCode::None, 0, "", 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(static_cast<uint32_t>(c.service), c.number);
        EXPECT_EQ(ServicePrefix(c.service), c.prefix);
        EXPECT_EQ(DefaultPort(c.service), c.port);
        EXPECT_EQ(IsTransferable(c.service), c.transferable);
        if (c.port != 0) {
            EXPECT_TRUE(IsDefaultPort(c.service, c.port));
            EXPECT_FALSE(IsDefaultPort(c.service, static_cast<uint16_t>(c.port + 1)));
        }
    }
}

TEST(PercentDecode, DecodesPairsAndKeepsMalformedEscapes)
{
    EXPECT_EQ(PercentDecode("a%20b%2Fc%2f"), "a b/c/");
    EXPECT_EQ(PercentDecode("%zz%4"), "%zz%4");
    EXPECT_EQ(PercentDecode("100%"), "100%");
    EXPECT_EQ(PercentDecode("%00x"), std::string("\0x", 2));
}

}  // namespace
}  // namespace fetchora
