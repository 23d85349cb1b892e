// vantorel-cli's licence commands, run as a separate process on a real data directory: the same
// rules as the client's licence dialog, the reminder window of `license list --expiring`, JSON
// keyed by the table's columns, and the publish warning.

#include "app/db/companies.h"
#include "app/db/licenses.h"
#include "app/db/projects.h"
#include "app/rules/license_dates.h"
#include "tests/support/media.h"
#include "tests/support/temp_store.h"

#include <QDir>
#include <QFileInfo>
#include <nlohmann/json.hpp>

using test::run_cli;

namespace {

using json = nlohmann::ordered_json;

// Runs the licence commands as child processes on a temporary data directory and judges them by
// exit code, standard output and standard error. The test process and the CLI share state through
// that directory: records seeded with db:: calls are read by the next command, and what a command
// saved is read back by another command or by db::. Commands that must succeed go through ok(),
// which asks for JSON; refusals and plain-text output call run_cli directly, since ok() marks a
// non-zero exit as a failure.
class CliLicences : public test::TempStore {
protected:
    // The exit code is only EXPECTed, so the test goes on after a failed command. One that printed
    // nothing then yields a null json instead of a parse exception.
    json ok(const QStringList& args) {
        const auto run = run_cli(dir(), QStringList{"--json"} + args);
        EXPECT_EQ(run.code, 0) << args.join(' ').toStdString() << ": " << run.err.toStdString();
        return run.out.isEmpty() ? json() : json::parse(run.out.toStdString());
    }
    // A date `days` from today in local time, as the records hold it.
    static QString in_days(int days) { return rules::license_date_text(rules::local_day().addDays(days)); }
    // Keeps the order of the list, so comparing the result checks the sorting as well as the
    // selection.
    static std::vector<std::string> names(const json& list) {
        std::vector<std::string> out;
        for (const auto& item : list)
            out.push_back(item["name"]);
        return out;
    }
};

TEST_F(CliLicences, AddShowEditDelete) {
    db::create_company({{"name", "星河传媒"}});
    const QString doc = path("合同 扫描.pdf");
    test::write_file(doc, "%PDF");
    // The start date is typed as 2026/1/1 on purpose: the record must hold it as 2026-01-01,
    // checked below. The file name carries a space and Chinese characters through the argument
    // list.
    const json created = ok({"license", "add", "--name", "甲剧授权", "--licensor", "星河传媒",
                             "--contract-no", "HT-2026-01", "--start-date", "2026/1/1", "--end-date",
                             "2026-12-31", "--content", "短视频平台发行", "--file", doc});
    ASSERT_EQ(created.size(), 1u);
    const qint64 id = created["id"];

    const json shown = ok({"license", "show", QString::number(id)});
    std::vector<std::string> keys;
    for (const auto& item : shown.items())
        keys.push_back(item.key());
    // ordered_json keeps keys in the order they were printed, so a column that moved fails here
    // just like one that is missing.
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "content", "contract_no", "start_date",
                                              "end_date", "file_path", "created_at", "licensor"}));
    EXPECT_EQ(shown["start_date"], "2026-01-01");
    EXPECT_EQ(shown["licensor"], "星河传媒");
    const QString copy = QString::fromStdString(shown["file_path"]);
    // The record must point at the copy in the licence folder and not at the document named on the
    // command line.
    EXPECT_EQ(QFileInfo(copy).absolutePath(), QFileInfo(path("licenses")).absoluteFilePath());
    EXPECT_TRUE(QFileInfo(copy).isFile());

    // Only the given fields change; the document is not copied again.
    const json edited = ok({"license", "edit", QString::number(id), "--contract-no", "HT-2026-02"});
    EXPECT_EQ(edited["contract_no"], "HT-2026-02");
    EXPECT_EQ(edited["content"], "短视频平台发行");
    EXPECT_EQ(edited["file_path"], shown["file_path"]);
    // A second copy made by the edit would leave two files here.
    EXPECT_EQ(QDir(path("licenses")).entryList(QDir::Files).size(), 1);

    // People's output: the fields by label.
    const auto text = run_cli(dir(), {"license", "show", QString::number(id)});
    EXPECT_EQ(text.code, 0);
    EXPECT_TRUE(text.out.contains("合同编号：HT-2026-02")) << text.out.toStdString();
    EXPECT_TRUE(text.out.contains("起止日期：2026-01-01 至 2026-12-31")) << text.out.toStdString();

    // empty() also holds for the null json that ok() returns when nothing is printed.
    const json after = ok({"license", "delete", QString::number(id)});
    EXPECT_TRUE(after.empty());
    EXPECT_TRUE(QFileInfo(copy).isFile()); // the document stays in the licence folder
    EXPECT_EQ(run_cli(dir(), {"license", "show", QString::number(id)}).code, 1);
}

TEST_F(CliLicences, RefusalsExitOneAndSaveNothing) {
    db::create_company({{"name", "星河传媒"}});
    test::write_file(path("a-file"), "x");
    test::write_file(path("合同.pdf"), "%PDF");
    struct Case {
        QStringList args;
        QString error;
    };
    // Each row is one `license add`, and its error is compared with the whole of standard error
    // apart from outer whitespace, so a change of wording must be made here too.
    const std::vector<Case> cases = {
        {{"--name", " "}, "请填写授权名称：授权名称不能为空。"},
        {{"--name", "甲", "--start-date", "2026-03-01", "--end-date", "2026-01-01"},
         "日期有误：到期日期（2026-01-01）早于开始日期（2026-03-01），请检查授权期限。"},
        {{"--name", "甲", "--end-date", "年底"},
         "日期有误：到期日期「年底」无法识别，请按 YYYY-MM-DD 填写，例如 2026-11-30。"},
        {{"--name", "甲", "--licensor", "无名公司"},
         "授权方不存在：公司列表中没有「无名公司」，请先在「公司管理」中新增该公司。"},
        {{"--name", "甲", "--file", path("无此文件.pdf")},
         "文件不存在：找不到授权文件：" + QDir::toNativeSeparators(path("无此文件.pdf"))},
    };
    for (const Case& c : cases) {
        const auto run = run_cli(dir(), QStringList{"license", "add"} + c.args);
        EXPECT_EQ(run.code, 1) << c.args.join(' ').toStdString();
        EXPECT_EQ(run.err.trimmed(), c.error);
    }
    // A licence folder that cannot be written.
    ok({"settings", "set", "license_dir=" + path("a-file/licenses")});
    // a-file is a regular file, so no folder can be made below it, not even by root, whom
    // permission bits would not stop.
    const auto blocked = run_cli(dir(), {"license", "add", "--name", "甲", "--file", path("合同.pdf")});
    EXPECT_EQ(blocked.code, 1);
    EXPECT_TRUE(blocked.err.startsWith("无法保存授权文件：授权资料目录无法写入："))
        << blocked.err.toStdString();
    // Looked at after all the refused adds, the blocked copy included: a document that could not
    // be stored must leave no record behind.
    EXPECT_TRUE(db::list_licenses().empty());
    EXPECT_EQ(run_cli(dir(), {"license", "edit", "77", "--name", "x"}).code, 1);
    EXPECT_EQ(run_cli(dir(), {"license", "delete", "77"}).code, 1);
    EXPECT_EQ(run_cli(dir(), {"license", "add"}).code, 2); // --name is required
}

TEST_F(CliLicences, ExpiringListsWhatTheClientReminds) {
    // The window includes its last day: with 10, a licence ending in 10 days is listed and one
    // ending in 11 is not. Expired ones stay listed, and an end date that cannot be read is left
    // out.
    ok({"settings", "set", "license_remind_days=10"});
    db::create_license({.name = "十天后", .end_date = in_days(10)});
    db::create_license({.name = "十一天后", .end_date = in_days(11)});
    db::create_license({.name = "昨天", .end_date = in_days(-1)});
    db::create_license({.name = "今天", .end_date = in_days(0)});
    db::create_license({.name = "长期", .end_date = "长期有效"});
    // Newest first: the reverse of the order in which the records were created.
    EXPECT_EQ(names(ok({"license", "list"})),
              (std::vector<std::string>{"长期", "今天", "昨天", "十一天后", "十天后"}));
    EXPECT_EQ(names(ok({"license", "list", "--expiring"})),
              (std::vector<std::string>{"今天", "昨天", "十天后"}));

    const auto text = run_cli(dir(), {"license", "list"});
    EXPECT_EQ(text.code, 0);
    // Today and ten days make the 2 that are due, yesterday the 1 expired, 长期有效 the 1 unreadable.
    // The eleven-day licence counts only in the total of 5.
    EXPECT_TRUE(text.out.contains("共 5 份 · 2 份 10 天内到期 · 1 份已过期 · 1 份日期无法识别"))
        << text.out.toStdString();
    EXPECT_TRUE(text.out.contains("已过期 1 天"));
    EXPECT_TRUE(text.out.contains("日期无法识别"));
    ok({"settings", "set", "license_remind_days=0"});
    EXPECT_EQ(names(ok({"license", "list", "--expiring"})), (std::vector<std::string>{"今天", "昨天"}));
    // Nothing due is not a failure.
    db::delete_license(db::list_licenses()[1].id);
    // The list has moved up: index 1 was 今天 for the first deletion and is 昨天 now, still behind 长期
    // at index 0.
    db::delete_license(db::list_licenses()[1].id);
    const auto none = run_cli(dir(), {"license", "list", "--expiring"});
    EXPECT_EQ(none.code, 0);
    EXPECT_EQ(none.out.trimmed(), "没有 0 天内到期或已过期的授权。");
}

TEST_F(CliLicences, PublishingALapsedLicensorIsRefusedUnlessForced) {
    QDir().mkpath(path("素材"));
    test::write_file(path("素材/第1集.mp4"), "x");
    const auto project = run_cli(dir(), {"--json", "project", "create", "--name", "剧", "--source",
                                         path("素材"), "--licensor", "星河"});
    ASSERT_EQ(project.code, 0) << project.err.toStdString();
    const QString id = QString::number(json::parse(project.out.toStdString())["id"].get<qint64>());
    test::raw_sql("UPDATE projects SET status = 'ready'");
    db::create_license({.name = "旧约", .licensor = "星河", .end_date = in_days(-1)});
    const QString lapsed =
        QStringLiteral("严重：授权方「星河」的授权已于 %1 到期（「旧约」）").arg(in_days(-1));
    const auto refused = run_cli(dir(), {"--json", "project", "publish", id});
    EXPECT_EQ(refused.code, 1);
    EXPECT_TRUE(refused.out.isEmpty());
    EXPECT_TRUE(refused.err.split('\n').contains(lapsed)) << refused.err.toStdString();
    EXPECT_EQ(db::get_project(id.toLongLong())->status.stored().value_or(""), "ready");
    // Forced, it publishes and still says what it found.
    const auto run = run_cli(dir(), {"--json", "project", "publish", id, "--force"});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(json::parse(run.out.toStdString())["status"], "pub");
    EXPECT_TRUE(run.err.split('\n').contains(lapsed)) << run.err.toStdString();
}

} // namespace
