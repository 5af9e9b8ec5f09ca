// End-to-end downloads: the fetchora-cli executable against real servers on
// 127.0.0.1 (nginx, tinyproxy, microsocks, dante), its output compared byte
// for byte with the source.
#include "config/app_settings.h"
#include "config/proxy_entry.h"
#include "config/settings_key.h"
#include "platform/registry.h"
#include "shell/application.h"
#include "support/cli_process.h"
#include "support/profile_settings.h"
#include "support/real_peers.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sys/stat.h>
#include <thread>

namespace fetchora {
namespace {

using test::CliProcess;
using test::TempDir;

int64_t bigFileBytes()
{
    return test::bigTestFileBytes(1024);
}

using test::sameFileBytes;
using test::writePseudoRandomFile;

// A sanitized or busy build may take seconds to start; the timed kills and
// interrupts below are meant for a download that is under way.
bool waitForFile(const std::filesystem::path& file)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(file)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class CliDownload : public testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(m_dir / "home");
        std::filesystem::create_directories(m_dir / "out");
    }

    std::map<std::string, std::string> environment() const
    {
        auto environment = test::ownProfileEnvironment(m_dir.path());
        environment["FETCHORA_EXTRA_CA_FILE"] = m_nginx.certificateFile().string();
        return environment;
    }

    int download(const std::vector<std::string>& extra, const std::string& url, std::string* err = nullptr)
    {
        std::vector<std::string> arguments{"-q", "-d", (m_dir / "out").string()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        arguments.push_back(url);
        std::string errors;
        int code = test::runCli(arguments, environment(), m_dir.path(), &errors);
        if (err)
            *err = errors;
        if (code != 0)
            std::cerr << "fetchora-cli said:\n" << errors;
        return code;
    }

    // Makes every job of later runs go through this proxy.
    void useProxy(const ProxyEntry& proxy)
    {
        ASSERT_TRUE(test::changeProfileSettings(m_dir / "home", m_dir / "settings-tmp", [&](AppSettings& settings) {
            ASSERT_EQ(settings.proxies().AddProxy(proxy, false), 1);
            auto index = static_cast<int32_t>(settings.proxies().ProxyCount() - 1);
            settings.proxies().setDefaultIndex(ProxyDefault::Http, index);
            settings.proxies().setDefaultIndex(ProxyDefault::Ftp, index);
            settings.SetOption(OptionId::UseDefaultProxies, 1);
        }));
    }

    std::string listDatabase()
    {
        std::string out;
        std::string err;
        EXPECT_EQ(test::runCli({"--db", (m_dir / "home" / "Default.kxd").string(), "list"}, environment(), m_dir.path(),
                               &err, &out),
                  0)
            << err;
        return out;
    }

    TempDir m_dir;
    test::NginxPeer m_nginx{{"DNS:localhost", "IP:127.0.0.1"},
                            "location /missing-dir/ { return 404; }\n"
                            "location = /moved { return 302 /files/small.txt; }\n"
                            "location = /cookie-redirect { add_header Set-Cookie \"sid=abc123; Path=/\" always; "
                            "return 302 /needcookie; }\n"
                            "location = /needcookie { if ($cookie_sid != \"abc123\") { return 403; } "
                            "alias $WWW/files/small.txt; }\n"
                            "location = /cd { add_header Content-Disposition 'attachment; filename=\"../../evil "
                            "name.txt\"'; alias $WWW/files/small.txt; }\n"
                            "location /slow/ { alias $WWW/files/; limit_rate 4m; }\n"
                            "location /secret/ { alias $WWW/files/; auth_basic \"fetchora\"; "
                            "auth_basic_user_file $WWW/../htpasswd; }\n"};
};

TEST_F(CliDownload, BigFileOverHttpAndHttpsWithEightConnectionsIsByteIdentical)
{
    const auto source = m_nginx.www() / "files" / "big.bin";
    writePseudoRandomFile(source, bigFileBytes(), 1);

    ASSERT_EQ(download({"-s", "8"}, "http://127.0.0.1:" + std::to_string(m_nginx.httpPort()) + "/files/big.bin"), 0);
    EXPECT_TRUE(sameFileBytes(source, m_dir / "out" / "big.bin"));
    EXPECT_FALSE(std::filesystem::exists(m_dir / "out" / "big.bin.kx!"));

    std::filesystem::create_directories(m_dir / "out" / "tls");
    ASSERT_EQ(download({"-s", "8", "-d", (m_dir / "out" / "tls").string()},
                       "https://127.0.0.1:" + std::to_string(m_nginx.httpsPort()) + "/files/big.bin"),
              0);
    EXPECT_TRUE(sameFileBytes(source, m_dir / "out" / "tls" / "big.bin"));

    std::string listing = listDatabase();
    EXPECT_NE(listing.find("\"ranges\":[[0," + std::to_string(bigFileBytes()) + "]]"), std::string::npos) << listing;

    // Each download asked for the whole file once, with its first request;
    // every other connection asked for a range (206).
    std::ifstream log(m_nginx.accessLogFile());
    int wholeFile = 0;
    for (std::string line; std::getline(log, line);) {
        if (line.find("\"GET /files/big.bin HTTP/1.1\" 200 ") != std::string::npos)
            ++wholeFile;
    }
    EXPECT_EQ(wholeFile, 2);
}

TEST_F(CliDownload, DownloadsThroughEveryProxyType)
{
    const auto source = m_nginx.www() / "files" / "proxied.bin";
    writePseudoRandomFile(source, 24 << 20, 2);
    test::TinyproxyPeer tinyproxy;
    test::TinyproxyPeer tinyproxyLogin(test::ProxyLogin{"puser", "ppass"});
    test::MicrosocksPeer socks5(test::ProxyLogin{"suser", "spass"});
    test::DantePeer dante;

    struct Case {
        const char* name;
        ProxyEntry proxy;
        bool https;
    };
    const std::vector<Case> cases = {
        {"http-proxy", {"p", "127.0.0.1", "", "", tinyproxy.port(), 3, 6}, false},
        {"http-proxy-login", {"p", "127.0.0.1", "puser", "ppass", tinyproxyLogin.port(), 3, 7}, false},
        {"connect-tunnel", {"p", "127.0.0.1", "puser", "ppass", tinyproxyLogin.port(), 8, 7}, true},
        {"socks5-login", {"p", "127.0.0.1", "suser", "spass", socks5.port(), 7, 7}, true},
        {"socks4", {"p", "127.0.0.1", "", "", dante.port(), 9, 6}, false},
        {"socks5", {"p", "127.0.0.1", "", "", dante.port(), 7, 6}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useProxy(c.proxy);
        const auto folder = m_dir / "out" / c.name;
        std::filesystem::create_directories(folder);
        std::string url = c.https ? "https://127.0.0.1:" + std::to_string(m_nginx.httpsPort())
                                  : "http://127.0.0.1:" + std::to_string(m_nginx.httpPort());
        ASSERT_EQ(download({"-s", "4", "-d", folder.string()}, url + "/files/proxied.bin"), 0);
        EXPECT_TRUE(sameFileBytes(source, folder / "proxied.bin"));
    }
}

TEST_F(CliDownload, KilledAtRandomMomentsResumesAndEndsByteIdentical)
{
    const auto source = m_nginx.www() / "files" / "resume.bin";
    writePseudoRandomFile(source, 96 << 20, 3);
    const std::string url = "http://127.0.0.1:" + std::to_string(m_nginx.httpPort()) + "/slow/resume.bin";
    std::mt19937 random(20261208);
    for (int kill = 0; kill < 3; ++kill) {
        CliProcess cli({"-q", "-s", "4", "-d", (m_dir / "out").string(), url}, environment(), m_dir.path());
        ASSERT_TRUE(waitForFile(m_dir / "home" / "Default.kxd")) << cli.standardError();
        std::this_thread::sleep_for(std::chrono::milliseconds(300 + random() % 1500));
        cli.signal(SIGKILL);
        cli.wait();
        // The database left by the killed run loads.
        listDatabase();
    }
    std::string err;
    ASSERT_EQ(download({"-s", "4"}, url, &err), 0) << err;
    EXPECT_TRUE(sameFileBytes(source, m_dir / "out" / "resume.bin"));
}

ino_t inodeOf(const std::filesystem::path& file)
{
    struct stat status { };
    return ::stat(file.c_str(), &status) == 0 ? status.st_ino : 0;
}

// A run that changes nothing replaces nothing: the settings file and the
// database keep their inodes (every save renames a new file over them).
TEST_F(CliDownload, ARunForAnUrlDownloadedBeforeReplacesNeitherSettingsNorDatabase)
{
    const auto source = m_nginx.www() / "files" / "again.bin";
    writePseudoRandomFile(source, 256 << 10, 7);
    const std::string url = "http://127.0.0.1:" + std::to_string(m_nginx.httpPort()) + "/files/again.bin";
    ASSERT_EQ(download({"-s", "2"}, url), 0);
    const auto settings = m_dir / "home" / "settings.reg";
    const auto database = m_dir / "home" / "Default.kxd";
    const ino_t settingsBefore = inodeOf(settings);
    const ino_t databaseBefore = inodeOf(database);
    ASSERT_NE(settingsBefore, 0u);
    ASSERT_NE(databaseBefore, 0u);

    ASSERT_EQ(download({"-s", "2"}, url), 0);
    EXPECT_EQ(inodeOf(settings), settingsBefore);
    EXPECT_EQ(inodeOf(database), databaseBefore);
    EXPECT_TRUE(sameFileBytes(source, m_dir / "out" / "again.bin"));
    EXPECT_FALSE(std::filesystem::exists(m_dir / "out" / "again(1).bin"));
}

// Killed as it starts, before the database was ever saved, and as its file
// appears: the settings load whole, and the next run fetches the file once,
// under its own name (a left ".kx!" file is taken over, not avoided).
TEST_F(CliDownload, KilledAsItStartsLeavesWholeSettingsAndTheNextRunEndsWithOneJob)
{
    const auto source = m_nginx.www() / "files" / "start.bin";
    writePseudoRandomFile(source, 24 << 20, 8);
    const std::string url = "http://127.0.0.1:" + std::to_string(m_nginx.httpPort()) + "/slow/start.bin";
    for (const char* waitFor : {"home/settings.reg", "out/start.bin.kx!"}) {
        SCOPED_TRACE(std::string("killed once ") + waitFor + " is there");
        std::filesystem::remove_all(m_dir / "home");
        std::filesystem::remove_all(m_dir / "out");
        std::filesystem::create_directories(m_dir / "out");
        {
            CliProcess cli({"-q", "-s", "4", "-d", (m_dir / "out").string(), url}, environment(), m_dir.path());
            ASSERT_TRUE(waitForFile(m_dir / waitFor)) << cli.standardError();
            cli.signal(SIGKILL);
            cli.wait();
        }
        Registry settings(m_dir / "home" / "settings.reg");
        ASSERT_TRUE(settings.load());
        EXPECT_EQ(settings.readDword(Hive::CurrentUser, settingsKey("Proxy"), "Count"), 1u);
        EXPECT_EQ(settings.readDword(Hive::CurrentUser, settingsKey("Connection"), "CT"), 90u);
        if (std::filesystem::exists(m_dir / "home" / "Default.kxd"))
            listDatabase();

        std::string err;
        ASSERT_EQ(download({"-s", "4"}, url, &err), 0) << err;
        EXPECT_TRUE(sameFileBytes(source, m_dir / "out" / "start.bin"));
        EXPECT_FALSE(std::filesystem::exists(m_dir / "out" / "start(1).bin"));
        const std::string listing = listDatabase();
        size_t jobs = 0;
        for (size_t at = listing.find("\"isCategory\":false"); at != std::string::npos;
             at = listing.find("\"isCategory\":false", at + 1))
            ++jobs;
        EXPECT_EQ(jobs, 1u) << listing;
    }
}

TEST_F(CliDownload, InterruptSavesTheRangesAndASecondRunResumes)
{
    const auto source = m_nginx.www() / "files" / "interrupted.bin";
    writePseudoRandomFile(source, 48 << 20, 4);
    const std::string url = "http://127.0.0.1:" + std::to_string(m_nginx.httpPort()) + "/slow/interrupted.bin";
    {
        CliProcess cli({"-q", "-s", "2", "-d", (m_dir / "out").string(), url}, environment(), m_dir.path());
        ASSERT_TRUE(waitForFile(m_dir / "out" / "interrupted.bin.kx!")) << cli.standardError();
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        cli.signal(SIGINT);
        EXPECT_EQ(cli.wait(std::chrono::seconds(30)), 1) << cli.standardError();
    }
    EXPECT_TRUE(std::filesystem::exists(m_dir / "out" / "interrupted.bin.kx!"));
    std::string listing = listDatabase();
    size_t job = listing.find("\"name\":\"interrupted.bin\"");
    ASSERT_NE(job, std::string::npos) << listing;
    std::string line = listing.substr(job, listing.find('\n', job) - job);
    EXPECT_NE(line.find("\"ranges\":[[0,"), std::string::npos) << line;
    EXPECT_EQ(line.find("\"completedBytes\":0,"), std::string::npos) << line;

    ASSERT_EQ(download({"-s", "2"}, url), 0);
    EXPECT_TRUE(sameFileBytes(source, m_dir / "out" / "interrupted.bin"));
}

TEST_F(CliDownload, RedirectsCookiesServerNamesAndErrors)
{
    const std::string base = "http://127.0.0.1:" + std::to_string(m_nginx.httpPort());
    std::string err;
    EXPECT_EQ(download({"-o", "followed.txt"}, base + "/cookie-redirect", &err), 0) << err;
    EXPECT_EQ(test::readFile(m_dir / "out" / "followed.txt"), test::kSmallFileText);

    // A server-given name "../../evil name.txt" never leaves the download folder.
    EXPECT_EQ(download({}, base + "/cd"), 0);
    EXPECT_EQ(test::readFile(m_dir / "out" / "evil name.txt"), test::kSmallFileText);
    EXPECT_FALSE(std::filesystem::exists(m_dir / "evil name.txt"));
    EXPECT_FALSE(std::filesystem::exists(m_dir.path().parent_path() / "evil name.txt"));

    // A 404 fails the job and writes no file.
    EXPECT_EQ(download({}, base + "/missing-dir/none.bin"), 1);
    EXPECT_FALSE(std::filesystem::exists(m_dir / "out" / "none.bin"));

    // Bad arguments exit with 2.
    EXPECT_EQ(test::runCli({"-s", "zero", base + "/files/small.txt"}, environment(), m_dir.path()), 2);
    EXPECT_EQ(test::runCli({"gopher://127.0.0.1/x"}, environment(), m_dir.path()), 2);
}

TEST_F(CliDownload, BasicLoginFromTheUrlOpensAProtectedFolder)
{
    const auto htpasswd = m_nginx.www().parent_path() / "htpasswd";
    {
        std::ofstream out(htpasswd);
        out << "user:{PLAIN}s3cret\n";
    }
    std::filesystem::permissions(htpasswd, std::filesystem::perms::others_read, std::filesystem::perm_options::add);
    const std::string port = std::to_string(m_nginx.httpPort());

    std::string err;
    EXPECT_EQ(download({"-v"}, "http://user:s3cret@127.0.0.1:" + port + "/secret/small.txt", &err), 0) << err;
    EXPECT_EQ(test::readFile(m_dir / "out" / "small.txt"), test::kSmallFileText);
    // The log shows that a login was sent, never the password.
    EXPECT_NE(err.find("Authorization: Basic ********"), std::string::npos) << err;
    EXPECT_EQ(err.find("s3cret"), std::string::npos) << err;

    // A wrong password is refused: the job fails and leaves no file.
    std::filesystem::create_directories(m_dir / "out" / "wrong");
    EXPECT_EQ(download({"-d", (m_dir / "out" / "wrong").string()},
                       "http://user:nope@127.0.0.1:" + port + "/secret/small.txt"),
              1);
    EXPECT_FALSE(std::filesystem::exists(m_dir / "out" / "wrong" / "small.txt"));
    EXPECT_FALSE(std::filesystem::exists(m_dir / "out" / "wrong" / "small.txt.kx!"));
}

}  // namespace
}  // namespace fetchora
