// The options of one fetchora-cli run that stand in for settings (-x,
// --ca-file, --retry, --timeout), --version and --help, and the default
// folder, through the executable against real servers on 127.0.0.1.
#include "cli/cli_options.h"
#include "config/app_settings.h"
#include "config/proxy_entry.h"
#include "platform/registry.h"
#include "shell/application.h"
#include "support/cli_process.h"
#include "support/loopback_sockets.h"
#include "support/profile_settings.h"
#include "support/real_peers.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

namespace fetchora {
namespace {

using test::TempDir;

std::string fileBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class CliRunOptions : public testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(m_dir / "home");
        std::filesystem::create_directories(m_dir / "out");
    }

    // No extra authority from the environment: a run trusts the test
    // server's certificate only when told with --ca-file.
    std::map<std::string, std::string> environment() const
    {
        auto environment = test::ownProfileEnvironment(m_dir.path());
        environment["FETCHORA_EXTRA_CA_FILE"] = "";
        return environment;
    }

    int run(const std::vector<std::string>& arguments, std::string* err = nullptr, std::string* out = nullptr)
    {
        std::string errors;
        const int code = test::runCli(arguments, environment(), m_dir.path(), &errors, out);
        if (err)
            *err = errors;
        return code;
    }

    std::vector<std::string> into(const std::filesystem::path& folder, std::vector<std::string> more)
    {
        std::filesystem::create_directories(folder);
        std::vector<std::string> arguments{"-q", "-d", folder.string()};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return arguments;
    }

    // A settings file whose default proxy leads nowhere: a job that does not
    // take the run's proxy fails.
    void storeDeadDefaultProxy()
    {
        ASSERT_TRUE(test::changeProfileSettings(m_dir / "home", m_dir / "settings-tmp", [](AppSettings& settings) {
            ProxyEntry dead{"dead", "127.0.0.1", "", "", test::refusedPort(), kProxyHttpGet, 6};
            ASSERT_EQ(settings.proxies().AddProxy(dead, false), 1);
            auto index = static_cast<int32_t>(settings.proxies().ProxyCount() - 1);
            settings.proxies().setDefaultIndex(ProxyDefault::Http, index);
            settings.proxies().setDefaultIndex(ProxyDefault::Ftp, index);
            settings.SetOption(OptionId::UseDefaultProxies, 1);
            settings.SetOption(OptionId::AlwaysRetry, 0);
            settings.SetOption(OptionId::RetryCount, 0);
        }));
    }

    std::string httpUrl(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_nginx.httpPort()) + path;
    }
    std::string httpsUrl(const std::string& path) const
    {
        return "https://127.0.0.1:" + std::to_string(m_nginx.httpsPort()) + path;
    }

    TempDir m_dir;
    test::NginxPeer m_nginx;
};

TEST_F(CliRunOptions, ProxyOptionCarriesTheRunThroughEachProxyTypeAndLeavesTheSettingsFile)
{
    const auto source = m_nginx.www() / "files" / "via.bin";
    test::writePseudoRandomFile(source, 12 << 20, 21);
    storeDeadDefaultProxy();
    const auto settingsFile = m_dir / "home" / kSettingsFileName;

    // The stored dead proxy is what a run without -x takes.
    std::string err;
    EXPECT_EQ(run(into(m_dir / "out" / "stored", {httpUrl("/files/via.bin")}), &err), 1) << err;
    EXPECT_FALSE(std::filesystem::exists(m_dir / "out" / "stored" / "via.bin"));
    // The settings file as any run leaves it (start-up records the program's path).
    const std::string storedSettings = fileBytes(settingsFile);
    ASSERT_FALSE(storedSettings.empty());

    test::TinyproxyPeer tinyproxy;
    test::TinyproxyPeer tinyproxyLogin(test::ProxyLogin{"puser", "ppass"});
    test::MicrosocksPeer microsocks(test::ProxyLogin{"suser", "s@ss:"});
    test::DantePeer dante;
    const std::string host = "127.0.0.1:";
    struct Case {
        const char* name;
        std::string proxy;
        bool https;
    };
    const std::vector<Case> cases = {
        {"http", "http://" + host + std::to_string(tinyproxy.port()), false},
        {"http-login", "http://puser:p%70ass@" + host + std::to_string(tinyproxyLogin.port()), false},
        {"http-to-https", "http://" + host + std::to_string(tinyproxy.port()) + "/", true},
        {"connect-login", "https://puser:ppass@" + host + std::to_string(tinyproxyLogin.port()), true},
        {"socks5-login", "socks5://suser:s%40ss%3A@" + host + std::to_string(microsocks.port()), true},
        {"socks4", "socks4://" + host + std::to_string(dante.port()), false},
        {"socks5", "SOCKS5://" + host + std::to_string(dante.port()), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto folder = m_dir / "out" / c.name;
        const std::string url = c.https ? httpsUrl("/files/via.bin") : httpUrl("/files/via.bin");
        ASSERT_EQ(
            run(into(folder, {"-s", "4", "-x", c.proxy, "--ca-file", m_nginx.certificateFile().string(), url}), &err),
            0)
            << err;
        EXPECT_TRUE(test::sameFileBytes(source, folder / "via.bin"));
        EXPECT_EQ(fileBytes(settingsFile), storedSettings);
    }
    EXPECT_EQ(fileBytes(settingsFile).find("suser"), std::string::npos);

    // A wrong login is refused by the proxy: the run went through it.
    const auto refused = m_dir / "out" / "refused";
    EXPECT_EQ(run(into(refused,
                       {"--retry", "0", "-x", "socks5://suser:wrong@" + host + std::to_string(microsocks.port()),
                        httpUrl("/files/via.bin")}),
                  &err),
              1)
        << err;
    EXPECT_FALSE(std::filesystem::exists(refused / "via.bin"));
    EXPECT_EQ(fileBytes(settingsFile), storedSettings);
}

TEST_F(CliRunOptions, BadRunOptionsExitTwoBeforeAnyJobIsAdded)
{
    const std::vector<std::vector<std::string>> bad = {
        {"-x", "socks5://user:secret@127.0.0.1:70000"},
        {"-x", "127.0.0.1:3128"},
        {"-x", "gopher://127.0.0.1:70"},
        {"--proxy", "http://user:secret@/"},
        {"--ca-file", (m_dir / "missing.pem").string()},
        {"--retry", "-1"},
        {"--retry", "10000"},
        {"--timeout", "0"},
        {"--timeout", "601"},
    };
    for (const auto& options : bad) {
        SCOPED_TRACE(testing::PrintToString(options));
        std::vector<std::string> arguments = options;
        arguments.push_back(httpUrl("/files/small.txt"));
        std::string err;
        EXPECT_EQ(run(into(m_dir / "out", arguments), &err), 2);
        EXPECT_NE(err.find("fetchora-cli: "), std::string::npos) << err;
        EXPECT_EQ(err.find("secret"), std::string::npos) << err;
    }
    EXPECT_FALSE(std::filesystem::exists(m_dir / "home" / kDefaultDatabaseName));
    EXPECT_FALSE(std::filesystem::exists(m_dir / "out" / "small.txt"));

    std::string err;
    EXPECT_EQ(run(into(m_dir / "out", {"-x", "http://127.0.0.1:1", "--daemon"}), &err), 2);
    EXPECT_NE(err.find("download run only"), std::string::npos) << err;
}

TEST_F(CliRunOptions, CaFileTrustsTheServerCertificateForThisRun)
{
    const auto source = m_nginx.www() / "files" / "secure.bin";
    test::writePseudoRandomFile(source, 3 << 20, 22);
    const std::string url = httpsUrl("/files/secure.bin");

    std::string err;
    EXPECT_EQ(run(into(m_dir / "out" / "untrusted", {"--retry", "0", url}), &err), 1) << err;
    EXPECT_FALSE(std::filesystem::exists(m_dir / "out" / "untrusted" / "secure.bin"));

    ASSERT_EQ(
        run(into(m_dir / "out" / "trusted", {"-s", "3", "--ca-file", m_nginx.certificateFile().string(), url}), &err),
        0)
        << err;
    EXPECT_TRUE(test::sameFileBytes(source, m_dir / "out" / "trusted" / "secure.bin"));

    const auto notPem = m_dir / "not-a-ca.pem";
    std::ofstream(notPem) << "no certificate here\n";
    EXPECT_EQ(run(into(m_dir / "out" / "bad", {"--ca-file", notPem.string(), url}), &err), 2);
    EXPECT_NE(err.find("--ca-file"), std::string::npos) << err;
    EXPECT_EQ(run(into(m_dir / "out" / "bad", {"--ca-file", (m_dir / "none.pem").string(), url}), &err), 2);
    EXPECT_NE(err.find("none.pem"), std::string::npos) << err;
}

TEST_F(CliRunOptions, TimeoutEndsARunAgainstAServerThatNeverAnswers)
{
    test::ScriptedServer silent(test::ServerScript().readRequestHead().stall());
    const std::string url = "http://127.0.0.1:" + std::to_string(silent.port()) + "/never";
    const auto started = std::chrono::steady_clock::now();
    std::string err;
    EXPECT_EQ(run(into(m_dir / "out", {"--retry", "0", "--timeout", "30", url}), &err), 1) << err;
    const auto seconds
        = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count();
    // The stored default waits 90 seconds; at most one retry wait follows.
    EXPECT_GE(seconds, 29);
    EXPECT_LE(seconds, 45);
    EXPECT_EQ(silent.connectionCount(), 1u);
}

TEST_F(CliRunOptions, RetryBoundsTheAttemptsOfAFailingJob)
{
    // Each connection reads the request and closes without a reply.
    test::ScriptedServer closing(test::ServerScript().readRequestHead().close());
    const std::string url = "http://127.0.0.1:" + std::to_string(closing.port()) + "/gone";
    std::string err;
    EXPECT_EQ(run(into(m_dir / "out", {"--retry", "1", url}), &err), 1) << err;
    EXPECT_EQ(closing.connectionCount(), 2u);
}

TEST_F(CliRunOptions, VersionAndHelpPrintAndExitZero)
{
    std::string out;
    EXPECT_EQ(run({"--version"}, nullptr, &out), 0);
    EXPECT_EQ(out, cliVersion());
    EXPECT_EQ(run({"--help"}, nullptr, &out), 0);
    EXPECT_EQ(out, cliHelp());
    EXPECT_EQ(run({"-h"}, nullptr, &out), 0);
    EXPECT_NE(out.find("--timeout"), std::string::npos);
}

TEST_F(CliRunOptions, WithoutDirTheFileLandsInTheWorkingFolder)
{
    const auto working = m_dir / "working";
    std::filesystem::create_directories(working);
    test::CliProcess cli({"-q", httpUrl("/files/small.txt")}, environment(), m_dir.path(), working);
    ASSERT_EQ(cli.wait(std::chrono::seconds(120)), 0) << cli.standardError();
    EXPECT_EQ(fileBytes(working / "small.txt"), test::kSmallFileText);
}

}  // namespace
}  // namespace fetchora
