// vantorel-cli notices / update-check against a real local service, and their clean failures.

#include "app/db/settings.h"
#include "tests/support/http_server.h"
#include "tests/support/temp_store.h"

#include <future>
#include <nlohmann/json.hpp>

using nlohmann::json;
using test::LocalHttpServer;
using test::run_cli;

namespace {

// Each entry covers another gap: a complete notice with blanks around its text, an unknown level
// with empty title and content, a notice without level and time, and an entry that is no object at
// all.
const char NOTICES[] = R"([
  {"level":"warn","title":"春节停服维护","created_at":"2024-05-01 08:30:00","content":"  维护期间无法拉取公告。\n请提前处理。 "},
  {"level":"mystery","title":"","created_at":"2024-05-02","content":"   "},
  {"title":"无等级","content":"正文"},
  "not an announcement"
])";

class ServiceCli : public test::TempStore {
protected:
    void SetUp() override {
        TempStore::SetUp();
        qunsetenv("QHYF_SERVER");
        server.answer("/api/announcements", 200, NOTICES);
        ASSERT_TRUE(server.start());
    }
    // The run gets the test's own store and the address through its environment. A blank address
    // makes it fall back to the setting saved in that store.
    test::CliRun cli(const QStringList& args, const QString& address) {
        return run_cli(dir(), args, {"QHYF_SERVER=" + address});
    }
    // Replaces the answer given before for the same path, so a test can call it again between
    // runs. available is the service's own claim, which the CLI weighs together with the version
    // number.
    void offer(const json& latest, bool available = true) {
        server.answer("/api/version/latest", 200,
                      json{{"update_available", available}, {"latest", latest}}.dump());
    }

    LocalHttpServer server;
};

TEST_F(ServiceCli, NoticesReadable) {
    const test::CliRun run = cli({"notices"}, server.url());
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    // The string entry is left out of the count, so four entries give three notices. "warn" shows
    // as 重要; an unknown or missing level shows as 通知. An empty title becomes 公告, the seconds are
    // cut from the time, and content is trimmed and indented line by line, with blank content
    // giving no line.
    const QStringList expected = {
        "共 3 条公告",
        "[重要] 春节停服维护  2024-05-01 08:30",
        "    维护期间无法拉取公告。",
        "    请提前处理。",
        "[通知] 公告  2024-05-02",
        "[通知] 无等级",
        "    正文",
    };
    // Empty lines are skipped, so the spacing between notices is not checked here.
    QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines, expected) << run.out.toStdString();
    EXPECT_EQ(server.requests().at(0).target, "/api/announcements");
}

TEST_F(ServiceCli, NoticesJsonIsTheArrayAsReceived) {
    const test::CliRun run = cli({"--json", "notices"}, server.url());
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    // Even the string entry and the unknown level must come through. Comparing parsed values
    // leaves the CLI free in its layout.
    EXPECT_EQ(json::parse(run.out.toStdString()), json::parse(NOTICES));
}

TEST_F(ServiceCli, NoticesEmptyOrOfAnotherShape) {
    // An object where the array should be counts as no notices, not as a failure: exit code 0 and
    // the same text as for an empty list.
    for (const char* body : {"[]", R"({"items":[]})"}) {
        server.answer("/api/announcements", 200, body);
        const test::CliRun run = cli({"notices"}, server.url());
        EXPECT_EQ(run.code, 0) << body;
        EXPECT_EQ(run.out.trimmed(), "暂无公告") << body;
    }
}

TEST_F(ServiceCli, AHugeNoticeListIsBounded) {
    std::string body = "[";
    // Three bytes per further entry make a body of about 900 KB, far below the 16 MiB limit on
    // answers, so it is the limit on shown notices that acts here.
    for (int i = 0; i < 300000; ++i)
        body += i ? ",{}" : R"({"title":"第一条"})";
    body += "]";
    server.answer("/api/announcements", 200, body);
    const test::CliRun shown = cli({"notices"}, server.url());
    ASSERT_EQ(shown.code, 0) << shown.err.toStdString();
    EXPECT_TRUE(shown.out.startsWith("共 200 条公告\n\n[通知] 第一条\n"))
        << shown.out.left(200).toStdString();
    // 300000 received less 200 shown leaves 299800.
    EXPECT_TRUE(shown.out.endsWith("\n另有 299800 条未显示\n")) << shown.out.right(200).toStdString();

    const test::CliRun raw = cli({"--json", "notices"}, server.url());
    ASSERT_EQ(raw.code, 0);
    EXPECT_EQ(json::parse(raw.out.toStdString()).size(), 200u);
    // With --json the hint goes to standard error, because on standard output it would break the
    // JSON for whoever parses it.
    EXPECT_EQ(raw.err.trimmed(), "另有 299800 条未显示");
}

TEST_F(ServiceCli, UpToDate) {
    // The service claims an update in all three rounds, but the same version, an older one and a
    // null are no offer against 3.0.1.
    for (const json& latest : {json{{"version", "3.0.1"}}, json{{"version", "2.9"}}, json(nullptr)}) {
        offer(latest);
        const test::CliRun run = cli({"update-check"}, server.url());
        EXPECT_EQ(run.code, 0) << run.err.toStdString();
        EXPECT_EQ(run.out.trimmed(), "当前已是最新版本 v3.0.1") << latest.dump();
    }
    // The reverse case: 4.0 is newer, but the service says that no update is available, and that
    // is enough to make no offer.
    offer({{"version", "4.0"}}, false);
    EXPECT_EQ(cli({"update-check"}, server.url()).out.trimmed(), "当前已是最新版本 v3.0.1");
    for (const auto& seen : server.requests())
        EXPECT_EQ(seen.target, "/api/version/latest?current=3.0.1&platform=windows");
}

TEST_F(ServiceCli, Offer) {
    offer({{"version", "3.0.2"},
           {"notes", "  修复导出卡顿  "},
           {"download_url", "https://dl.example/v3.0.2.exe"}});
    test::CliRun run = cli({"update-check"}, server.url());
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_EQ(run.out.split('\n', Qt::SkipEmptyParts),
              QStringList({"发现新版本 v3.0.2", "修复导出卡顿", "下载地址：https://dl.example/v3.0.2.exe"}));

    run = cli({"--json", "update-check"}, server.url());
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    // The JSON form adds the running version and carries the trimmed notes, not the text as the
    // service sent it.
    EXPECT_EQ(json::parse(run.out.toStdString()),
              json::parse(R"({"update_available":true,"current":"3.0.1","latest":{"version":"3.0.2",
                   "notes":"修复导出卡顿","download_url":"https://dl.example/v3.0.2.exe"}})"));
}

TEST_F(ServiceCli, OfferWithUnsafeOrMissingDownloadOpensTheService) {
    for (const json& url :
         {json("file:///C:/Windows/System32/cmd.exe"), json("javascript:alert(1)"), json("")}) {
        // No notes are sent either, so the run must also fill in the standard text checked below.
        offer({{"version", "3.1"}, {"download_url", url}});
        const test::CliRun run = cli({"update-check"}, server.url() + "/");
        ASSERT_EQ(run.code, 0) << run.err.toStdString();
        // The address was passed with a trailing slash and must be shown without it. The line
        // break in the expected text makes sure that nothing follows the address.
        EXPECT_TRUE(run.out.contains("下载地址：" + server.url() + "\n")) << run.out.toStdString();
        EXPECT_TRUE(run.out.contains("修复已知问题，提升稳定性")) << run.out.toStdString();
        EXPECT_FALSE(run.out.contains("file:")) << run.out.toStdString();
    }
}

TEST_F(ServiceCli, JsonWithoutOffer) {
    offer({{"version", "3.0.1"}, {"notes", "同版本"}});
    const test::CliRun run = cli({"--json", "update-check"}, server.url());
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    const json out = json::parse(run.out.toStdString());
    EXPECT_EQ(out["update_available"], false);
    EXPECT_EQ(out["current"], "3.0.1");
    // Without an offer, "latest" is still passed on with its notes, so a script can see what the
    // service answered.
    EXPECT_EQ(out["latest"], json::parse(R"({"version":"3.0.1","notes":"同版本"})"));
}

TEST_F(ServiceCli, EnvironmentWinsOverTheSetting) {
    offer({{"version", "3.0.1"}});
    // The setting points at nothing; the environment at the live service.
    db::save_settings({{"server_url", QStringLiteral("http://127.0.0.1:%1").arg(test::closed_port())}});
    EXPECT_EQ(cli({"update-check"}, "  " + server.url() + "//  ").code, 0);
    // Without the environment the setting is used, and fails.
    EXPECT_EQ(cli({"update-check"}, "   ").code, 1);
    // The same blank environment now succeeds, which shows that the failure before came from the
    // address in the setting.
    db::save_settings({{"server_url", server.url() + "/"}});
    EXPECT_EQ(cli({"update-check"}, "   ").code, 0);
}

// Every failure: exit 1, one line on standard error, nothing on standard output.
void expect_clean_failure(const test::CliRun& run, const QString& line) {
    EXPECT_EQ(run.code, 1) << run.out.toStdString() << run.err.toStdString();
    EXPECT_EQ(run.err.trimmed(), line);
    // Standard output is compared untrimmed, so even a lone line break there would fail.
    EXPECT_EQ(run.out, QString());
}

TEST_F(ServiceCli, FailuresAreClean) {
    // The service's own detail must not appear: the expected line is the same fixed text for all
    // four addresses.
    server.answer("/api/announcements", 500, R"({"detail":"内部错误"})");
    server.answer("/api/version/latest", 404, "<html>Not Found</html>", "text/html");
    ASSERT_EQ(test::test_certificates().error, QString());
    LocalHttpServer untrusted(LocalHttpServer::Tls::SelfSigned);
    // Valid answers for both commands: if the certificate were accepted, the runs would succeed
    // and the test would notice.
    untrusted.answer("/api/announcements", 200, "[]");
    untrusted.answer("/api/version/latest", 200, R"({"update_available":false})");
    ASSERT_TRUE(untrusted.start());

    const QString addresses[] = {
        server.url(),                                                   // error status
        QStringLiteral("http://127.0.0.1:%1").arg(test::closed_port()), // nobody listening
        untrusted.url(),                                                // certificate not trusted
        "127.0.0.1:1",                                                  // no scheme
    };
    for (const QString& address : addresses) {
        SCOPED_TRACE(address.toStdString());
        // --json does not change how a failure is reported: the same line on standard error and no
        // JSON on standard output.
        for (const bool json_output : {false, true}) {
            const QStringList flags = json_output ? QStringList{"--json"} : QStringList{};
            expect_clean_failure(cli(flags + QStringList{"notices"}, address),
                                 "拉取公告失败：无法连接服务器");
            expect_clean_failure(cli(flags + QStringList{"update-check"}, address),
                                 "检查更新失败：无法连接服务器");
        }
    }
    EXPECT_TRUE(untrusted.requests().empty());
}

TEST_F(ServiceCli, DeeplyNestedAnswersFailCleanly) {
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    server.answer("/api/announcements", 200, deep);
    // The same depth placed inside an otherwise valid offer, so update-check meets it below the
    // fields it looks for.
    server.answer("/api/version/latest", 200, R"({"update_available":true,"latest":)" + deep + "}");
    for (const bool json_output : {false, true}) {
        const QStringList flags = json_output ? QStringList{"--json"} : QStringList{};
        expect_clean_failure(cli(flags + QStringList{"notices"}, server.url()),
                             "拉取公告失败：无法连接服务器");
        expect_clean_failure(cli(flags + QStringList{"update-check"}, server.url()),
                             "检查更新失败：无法连接服务器");
    }
}

TEST_F(ServiceCli, ControlCharactersNeverReachTheTerminal) {
    // Retitles the terminal, clears the screen, moves the cursor, rings; C1 CSI too.
    const json notices = json::array({{{"level", "warn"},
                                       {"title", "\x1b]0;pwned\x07维护\x1b[31m通知"},
                                       {"created_at", "2024-05-01 08:30:00"},
                                       {"content", "第一行\x1b[2J\r覆盖\n第二行\u009b1;1H\t结束"}}});
    server.answer("/api/announcements", 200, notices.dump());
    offer({{"version", "3.1\x1b[8m"}, {"notes", "修复\x1b]8;;http://evil\x07问题"}});

    const test::CliRun shown = cli({"notices"}, server.url());
    ASSERT_EQ(shown.code, 0) << shown.err.toStdString();
    // The control characters go, the printable rest of each sequence stays: ESC, "]0;pwned" and
    // BEL leave "]0;pwned". The carriage return vanishes, the tab becomes a blank, and the line
    // feed still splits the content into two indented lines.
    EXPECT_EQ(shown.out.split('\n', Qt::SkipEmptyParts),
              (QStringList{"共 1 条公告", "[重要] ]0;pwned维护[31m通知  2024-05-01 08:30",
                           "    第一行[2J覆盖", "    第二行1;1H 结束"}));
    const test::CliRun offered = cli({"update-check"}, server.url());
    ASSERT_EQ(offered.code, 0) << offered.err.toStdString();
    EXPECT_TRUE(offered.out.startsWith("发现新版本 v3.1[8m\n修复]8;;http://evil问题\n"))
        << offered.out.toStdString();
    // Besides the line feed, everything below 0x20 and the range 0x7F to 0x9F, which is DEL and
    // the C1 controls, is ruled out.
    for (const QString& out : {shown.out, offered.out})
        for (const QChar c : out)
            EXPECT_TRUE(c == '\n' || (c.unicode() >= 0x20 && (c.unicode() < 0x7F || c.unicode() > 0x9F)))
                << "control character " << int(c.unicode());

    // --json stays the exact answer.
    const test::CliRun raw = cli({"--json", "notices"}, server.url());
    ASSERT_EQ(raw.code, 0);
    EXPECT_EQ(json::parse(raw.out.toStdString()), notices);
}

TEST_F(ServiceCli, SilentServiceFailsAfterTheTimeOut) {
    test::SilentServer silent;
    ASSERT_TRUE(silent.listening());
    // The CLI waits the full 15 seconds; both commands wait side by side.
    auto notices = std::async(std::launch::async, [&] { return cli({"notices"}, silent.url()); });
    auto update = std::async(std::launch::async, [&] { return cli({"update-check"}, silent.url()); });
    // Both runs time out but report it differently: notices names the time-out, update-check keeps
    // its general line.
    expect_clean_failure(notices.get(), "拉取公告失败：服务器响应超时");
    expect_clean_failure(update.get(), "检查更新失败：无法连接服务器");
}

} // namespace
