// vantorel-cli's store commands, run as a separate process on a real data directory.

#include "app/db/projects.h"
#include "app/db/status.h"
#include "tests/support/media.h"
#include "tests/support/temp_store.h"
#include "tests/support/test_paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <nlohmann/json.hpp>

using test::run_cli;

namespace {

using json = nlohmann::ordered_json;

// Runs the settings, project, company and help commands as child processes and checks them mostly
// through the CLI's own output. Each command is a new process, so a value that a later command
// prints must have come from the data directory. raw_sql is used only to give a project the status
// that processing would otherwise have to produce. ok() serves commands that must succeed and
// parses their JSON in printed order; refusals call run_cli directly to look at the exit code and
// the message.
class CliStore : public test::TempStore {
protected:
    // Puts --json ahead of the command, where the global options go. Output that is not JSON
    // throws in parse and ends the test; empty output becomes a null json.
    json ok(const QStringList& args) {
        const auto run = run_cli(dir(), QStringList{"--json"} + args);
        EXPECT_EQ(run.code, 0) << args.join(' ').toStdString() << ": " << run.err.toStdString();
        return run.out.isEmpty() ? json() : json::parse(run.out.toStdString());
    }
    // A source folder holding one (empty-named) video file.
    QString source() {
        const QString folder = path("素材");
        QDir().mkpath(folder);
        // One byte is enough here: creating a project counts this file as an episode without it
        // being playable.
        test::write_file(QDir(folder).filePath("第1集.mp4"), "x");
        return folder;
    }
};

// Gives the keys in printed order, so comparing them also fixes the order of the columns.
std::vector<std::string> keys(const json& object) {
    std::vector<std::string> out;
    for (const auto& item : object.items())
        out.push_back(item.key());
    return out;
}

TEST_F(CliStore, SettingsListGetAndSet) {
    const json all = ok({"settings", "list", "--show-secrets"});
    EXPECT_EQ(all.size(), 65u);
    EXPECT_EQ(std::prev(all.end()).key(), "subtitle_vtt");
    EXPECT_EQ(all.begin().key(), "concurrency");
    EXPECT_EQ(all["concurrency"], "2");
    EXPECT_EQ(all["model_api_key"], "");

    const json saved =
        ok({"settings", "set", "model_api_key=sk-test-9f8e7d", "concurrency= 4 ", "trim_head=1.5"});
    EXPECT_EQ(saved["concurrency"], "4");
    EXPECT_EQ(saved["trim_head"], "1.5");
    EXPECT_EQ(saved["model_api_key"], "••••");
    EXPECT_EQ(ok({"settings", "list"})["model_api_key"], "••••");
    EXPECT_EQ(ok({"settings", "list", "--show-secrets"})["model_api_key"], "sk-test-9f8e7d");
    EXPECT_EQ(ok({"settings", "get", "model_api_key"}),
              (json{{"key", "model_api_key"}, {"value", "sk-test-9f8e7d"}}));
    EXPECT_EQ(run_cli(dir(), {"settings", "get", "model_api_key"}).out, "sk-test-9f8e7d\n");

    // The secret is in no file of the data directory in clear.
    QDirIterator it(dir(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains("sk-test-9f8e7d")) << file.fileName().toStdString();
    }
}

TEST_F(CliStore, RefusedSettingsSaveNothing) {
    struct Case {
        QStringList pairs;
        QString message;
    };
    // The second row pairs a setting with an unknown key: the whole command is refused, and
    // perf_mode must still be "balanced" afterwards. The number with twenty digits is too large
    // for 64 bits and must get the range message all the same. A line break inside a number is
    // refused and does not turn "1\n5" into 15, while a value of nothing but line breaks counts as
    // empty.
    const std::vector<Case> cases = {
        {{"concurrency=9"}, "同时处理数需要在 1–8 之间。"},
        {{"perf_mode=turbo", "no_such_key=1"}, "未知的设置项：no_such_key"},
        {{"output_spec=4k"},
         "「output_spec」只能取以下值之一：1080x1920 / 720x1280 / 1080x1080 / 1920x1080 / original。"},
        {{"trim_tail=abc"}, "「trim_tail」需要填写数字（秒）。"},
        {{"output_dir=  "}, "默认输出目录不能为空。"},
        {{"cover_enabled=yes"}, "「cover_enabled」只能是 1（开启）或 0（关闭）。"},
        {{"concurrency"}, "参数应写成 KEY=VALUE：concurrency"},
        {{"concurrency=99999999999999999999"}, "同时处理数需要在 1–8 之间。"},
        {{"trim_head=1\n5"}, "「trim_head」需要填写数字（秒）。"},
        {{"output_dir=\r\n"}, "默认输出目录不能为空。"},
    };
    for (const auto& c : cases) {
        const auto run = run_cli(dir(), QStringList{"settings", "set"} + c.pairs);
        EXPECT_EQ(run.code, 1) << c.pairs.join(' ').toStdString();
        EXPECT_EQ(run.err.trimmed(), c.message);
    }
    const json after = ok({"settings", "list"});
    EXPECT_EQ(after["perf_mode"], "balanced");
    EXPECT_EQ(after["concurrency"], "2");
    EXPECT_EQ(run_cli(dir(), {"settings", "get", "nope"}).code, 1);
}

TEST_F(CliStore, PastedLineBreaksAreDroppedFromOneLineSettings) {
    // Each value is a different case: a trailing CR LF, a leading space with a trailing break,
    // full-width digits, a secret, and a text setting whose break belongs to it.
    const json saved =
        ok({"settings", "set", "watermark_path=/素材/水印.png\r\n", "trim_tail= 2.5\n",
            "license_remind_days=０７", "model_api_key=sk-line\n", "rights_notice_extra=甲\n乙"});
    EXPECT_EQ(saved["watermark_path"], "/素材/水印.png");
    // Only the line break goes; the leading space is kept, unlike the spaces around concurrency in
    // the test above.
    EXPECT_EQ(saved["trim_tail"], " 2.5");
    // The full-width ０７ is read as a number and stored in its plain form, without the zero.
    EXPECT_EQ(saved["license_remind_days"], "7");
    // This setting may have several lines, so the break inside it has to survive.
    EXPECT_EQ(saved["rights_notice_extra"], "甲\n乙");
    EXPECT_EQ(run_cli(dir(), {"settings", "get", "model_api_key"}).out, "sk-line\n");
}

TEST_F(CliStore, ProjectLifecycle) {
    const QString folder = source();
    const json created =
        ok({"project", "create", "--name", "  霸总 ", "--source", " " + folder + " ", "--licensor", "青禾"});
    const qint64 id = created["id"];
    EXPECT_EQ(keys(created), std::vector<std::string>{"id"});

    const json list = ok({"project", "list"});
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(keys(list[0]),
              (std::vector<std::string>{"id", "name", "source_dir", "licensor", "status", "current_stage",
                                        "progress", "total_episodes", "done_episodes", "output_name",
                                        "created_at", "updated_at", "filing_no", "start_at", "ocr_band",
                                        "cover_prompt", "cover_choice", "cover_ai", "shown_status"}));
    EXPECT_EQ(list[0]["name"], "霸总");
    EXPECT_EQ(list[0]["source_dir"], QDir::toNativeSeparators(folder).toStdString());
    EXPECT_EQ(list[0]["status"], "queue");
    EXPECT_EQ(list[0]["progress"], 0.0);
    EXPECT_EQ(list[0]["total_episodes"], 1);

    EXPECT_EQ(list[0]["shown_status"], "排队中");

    const json shown = ok({"project", "show", QString::number(id)});
    EXPECT_EQ(keys(shown), (std::vector<std::string>{"project", "episodes", "variants"}));
    EXPECT_EQ(shown["project"]["status"], "queue");
    EXPECT_EQ(shown["project"]["shown_status"], "排队中");
    EXPECT_TRUE(shown["episodes"].empty());
    EXPECT_TRUE(shown["variants"].empty()); // the master delivery only

    // Only a project waiting for publication can be published.
    const auto early = run_cli(dir(), {"project", "publish", QString::number(id)});
    EXPECT_EQ(early.code, 1);
    EXPECT_TRUE(early.err.startsWith("无法发布：只有「待发布」的项目可以发布")) << early.err.toStdString();

    test::raw_sql(QStringLiteral("UPDATE projects SET status = 'ready' WHERE id = %1").arg(id));
    // Never processed, a licensor the register does not hold, no licence, no number: each is said,
    // and without --force the publication is refused.
    const auto gated = run_cli(dir(), {"project", "publish", QString::number(id)});
    EXPECT_EQ(gated.code, 1);
    EXPECT_EQ(gated.err.trimmed().split('\n'),
              (QStringList{"严重：还没有分集记录（项目尚未处理）", "严重：授权方「青禾」不在公司列表中",
                           "严重：授权方「青禾」没有适用于本剧的授权记录", "严重：未填写备案号",
                           "无法发布：有 4 项严重问题（见上），核实后可加 --force 发布"}));
    EXPECT_EQ(db::get_project(id)->status.stored().value_or(""), "ready");
    const json published = ok({"project", "publish", QString::number(id), "--force"});
    EXPECT_EQ(published["status"], "pub");
    EXPECT_EQ(published["current_stage"], "已交付发布");

    const json deleted = ok({"project", "delete", QString::number(id)});
    EXPECT_EQ(deleted["status"], "deleted");
    EXPECT_TRUE(ok({"project", "list"}).empty());
    EXPECT_EQ(ok({"project", "list", "--all"}).size(), 1u);
    EXPECT_EQ(run_cli(dir(), {"project", "delete", QString::number(id)}).err.trimmed(), "项目不存在");
    EXPECT_EQ(run_cli(dir(), {"project", "show", "77"}).code, 1);
}

TEST_F(CliStore, ListAndShowTellPausedAndScheduledProjectsApart) {
    const QString folder = source();
    const qint64 waiting = ok({"project", "create", "--name", "等待", "--source", folder})["id"];
    const qint64 paused = ok({"project", "create", "--name", "暂停", "--source", folder})["id"];
    // A start time a week ahead (at most 30 days may lie ahead).
    const QDateTime when(QDate::currentDate().addDays(7), QTime(22, 0));
    const qint64 timed = ok({"project", "create", "--name", "定时", "--source", folder, "--start-at",
                             when.toString("yyyy-MM-dd HH:mm")})["id"];
    test::raw_sql(QStringLiteral("UPDATE projects SET current_stage = '已暂停' WHERE id = %1").arg(paused));

    const auto listed = run_cli(dir(), {"project", "list"});
    ASSERT_EQ(listed.code, 0) << listed.err.toStdString();
    const auto line_of = [&](const QString& name) {
        for (const QString& line : listed.out.split('\n'))
            if (line.contains(name + " "))
                return line;
        return QString();
    };
    EXPECT_TRUE(line_of("等待").contains("排队中")) << listed.out.toStdString();
    EXPECT_TRUE(line_of("暂停").contains("已暂停")) << listed.out.toStdString();
    EXPECT_FALSE(line_of("暂停").contains("排队中")) << listed.out.toStdString();
    EXPECT_TRUE(line_of("定时").contains("定时 " + when.toString("yyyy-MM-dd HH:mm")))
        << listed.out.toStdString();
    // The stored values stay as they are; the shown text stands beside them.
    const json shown = ok({"project", "show", QString::number(paused)});
    EXPECT_EQ(shown["project"]["status"], "queue");
    EXPECT_EQ(shown["project"]["shown_status"], "已暂停");
    EXPECT_EQ(ok({"project", "show", QString::number(timed)})["project"]["status"], "queue");
    EXPECT_TRUE(run_cli(dir(), {"project", "show", QString::number(waiting)}).out.contains("已完成 0/1 集"));
}

TEST_F(CliStore, PublishNeedsALicensorUnlessForced) {
    const json created = ok({"project", "create", "--name", "无授权", "--source", source()});
    const QString id = QString::number(qint64(created["id"]));
    // No WHERE is needed, since the store holds just this one project.
    test::raw_sql("UPDATE projects SET status = 'ready'");
    const auto refused = run_cli(dir(), {"project", "publish", id});
    EXPECT_EQ(refused.code, 1);
    EXPECT_TRUE(refused.err.contains("发布前授权校验未通过：该项目未关联授权方。"));
    // Works on the same project, which shows that the refusal above left its status at ready.
    EXPECT_EQ(ok({"project", "publish", id, "--force"})["status"], "pub");
}

TEST_F(CliStore, NewProjectRefusals) {
    const QString folder = source();
    const QString empty = path("空目录");
    QDir().mkpath(empty);
    struct Case {
        QStringList args;
        QString start;
    };
    const std::vector<Case> cases = {
        {{"--name", " ", "--source", folder}, "请填写项目名称：项目名称不能为空。"},
        {{"--name", "a/b", "--source", folder}, "项目名称无效：项目名称会作为输出文件夹名"},
        {{"--name", "..", "--source", folder}, "项目名称无效"},
        {{"--name", "lpt3", "--source", folder},
         "项目名称无效：项目名称会作为输出文件夹名：「lpt3」是 Windows 的保留设备名，不能作为文件夹名。"},
        {{"--name", "剧*", "--source", folder}, "项目名称无效：项目名称会作为输出文件夹名：不能包含"},
        {{"--name", "剧", "--source", path("没有")}, "素材目录无效：请选择一个包含视频素材的文件夹。"},
        {{"--name", "剧", "--source", empty}, "没有视频文件：所选目录中没有可识别的视频文件。"},
    };
    for (const auto& c : cases) {
        const auto run = run_cli(dir(), QStringList{"project", "create"} + c.args);
        EXPECT_EQ(run.code, 1) << c.args.join(' ').toStdString();
        EXPECT_TRUE(run.err.startsWith(c.start)) << run.err.toStdString();
    }
    EXPECT_TRUE(ok({"project", "list"}).empty());
}

TEST_F(CliStore, Companies) {
    EXPECT_EQ(run_cli(dir(), {"company", "add", "--name", "  "}).err.trimmed(),
              "请填写公司名称：公司名称不能为空。");
    const qint64 a =
        ok({"company", "add", "--name", " 甲公司 ", "--phone", "010-1", "--credit-code", "91110000"})["id"];
    const qint64 b = ok({"company", "add", "--name", "乙公司"})["id"];

    json list = ok({"company", "list"});
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["id"], a);
    EXPECT_EQ(list[0]["name"], "甲公司");
    EXPECT_EQ(list[0]["is_default"], 1); // the first company becomes the default
    EXPECT_EQ(list[1]["is_default"], 0);

    // Only --contact is given; the phone and credit code from `add` must come through unchanged.
    const json edited = ok({"company", "edit", QString::number(a), "--contact", "王五"});
    EXPECT_EQ(edited["contact"], "王五");
    EXPECT_EQ(edited["phone"], "010-1"); // only the given field changed
    EXPECT_EQ(edited["credit_code"], "91110000");

    // The answer is the whole list with the default company first, so the newly marked one moves
    // to the top.
    list = ok({"company", "default", QString::number(b)});
    EXPECT_EQ(list[0]["id"], b);
    list = ok({"company", "delete", QString::number(b)});
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["is_default"], 0); // no default left; a new company takes the mark
    EXPECT_EQ(ok({"company", "add", "--name", "丙公司"}).size(), 1u);
    // The new company is at the top because it took the free default mark.
    EXPECT_EQ(ok({"company", "list"})[0]["name"], "丙公司");

    EXPECT_EQ(run_cli(dir(), {"company", "edit", "999", "--name", "x"}).err.trimmed(), "公司不存在");
    EXPECT_EQ(run_cli(dir(), {"company", "delete", "999"}).code, 1);
}

// The example commands of a text: README lines "$cli …", help lines "  vantorel-cli …".
QStringList example_commands(const QString& text, const QString& prefix) {
    // Brings both sources to one form so that they can be compared. A README line `$cli check  #
    // note` becomes `vantorel-cli check`: the prefix is replaced and the rest is cut at the first
    // " #". Lines that do not begin with the prefix, such as the usage line of the help, are
    // passed over.
    QStringList commands;
    for (QString line : text.split('\n')) {
        line = line.trimmed();
        if (!line.startsWith(prefix))
            continue;
        line = "vantorel-cli " + line.mid(prefix.size());
        commands << line.section(" #", 0, 0).trimmed();
    }
    return commands;
}

TEST_F(CliStore, HelpIsChineseAndEndsWithTheReadmeExamples) {
    const auto top = run_cli(dir(), {"--help"});
    EXPECT_EQ(top.code, 0);
    for (const char* heading : {"用法: vantorel-cli [选项] 命令", "\n选项:\n", "\n命令:\n", "\n退出状态:\n",
                                "\n示例:\n", "显示帮助并退出", "显示版本号并退出"})
        EXPECT_TRUE(top.out.contains(QString::fromUtf8(heading))) << heading << "\n" << top.out.toStdString();
    for (const char* english :
         {"Usage", "Options", "OPTIONS", "Subcommands", "SUBCOMMAND", "Print this help"})
        EXPECT_FALSE(top.out.contains(english)) << english;
    for (const char* status : {"\n  0    ", "\n  1    ", "\n  2    ", "\n  130  "})
        EXPECT_TRUE(top.out.contains(status)) << status;

    QFile readme(test::source_root() + QStringLiteral("/README.md"));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    const QStringList documented = example_commands(QString::fromUtf8(readme.readAll()), "$cli ");
    EXPECT_GE(documented.size(), 10);
    EXPECT_EQ(example_commands(top.out, "vantorel-cli "), documented);

    // A command's help: the same headings, the help flag among its options, no footer.
    const auto create = run_cli(dir(), {"project", "create", "--help"});
    EXPECT_EQ(create.code, 0);
    EXPECT_TRUE(create.out.contains("用法: vantorel-cli project create [选项]")) << create.out.toStdString();
    EXPECT_EQ(create.out.count("选项:"), 1);
    EXPECT_TRUE(create.out.contains("--each-subfolder PARENT"));
    EXPECT_FALSE(create.out.contains("Options"));
    EXPECT_FALSE(create.out.contains("示例:"));
    // Descriptions line up although a Chinese label sits in the option column (two columns a
    // character, three bytes).
    const auto display_width = [](const QString& text) {
        int width = 0;
        for (const QChar c : text)
            width += c.unicode() >= 0x2E80 ? 2 : 1;
        return width;
    };
    QList<int> columns;
    for (const QString& line : create.out.split('\n'))
        if (line.startsWith("  -"))
            columns << display_width(line.left(line.lastIndexOf("  ") + 2));
    EXPECT_EQ(columns.size(), 11);
    EXPECT_EQ(columns.count(columns.value(0)), columns.size()) << create.out.toStdString();
}

TEST_F(CliStore, UsageAndStoreErrors) {
    EXPECT_EQ(run_cli(dir(), {}).code, 2);
    EXPECT_EQ(run_cli(dir(), {"project", "show"}).code, 2);
    // An id that is no number is a usage error (2), while a well-formed id that matches nothing
    // gives 1.
    EXPECT_EQ(run_cli(dir(), {"project", "show", "abc"}).code, 2);
    EXPECT_EQ(run_cli(dir(), {"no-such-command"}).code, 2);
    const auto version = run_cli(dir(), {"--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_TRUE(version.out.contains("3.0.1"));

    // A data directory that cannot be created.
    test::write_file(path("file"), "x");
    // "file" is a regular file, so no directory can be created beneath it.
    const auto blocked = run_cli(path("file/below"), {"settings", "list"});
    EXPECT_EQ(blocked.code, 1);
    EXPECT_TRUE(blocked.err.startsWith("错误：无法创建数据目录")) << blocked.err.toStdString();

    // A damaged database.
    const QString other = path("damaged");
    QDir().mkpath(other);
    // Bytes without the SQLite header, so the file cannot be taken for a database.
    test::write_file(QDir(other).filePath("client.db"), QByteArray(4096, 'z'));
    const auto damaged = run_cli(other, {"project", "list"});
    EXPECT_EQ(damaged.code, 1);
    EXPECT_TRUE(damaged.err.contains("数据库文件已损坏")) << damaged.err.toStdString();
    QFile kept(QDir(other).filePath("client.db"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray(4096, 'z')); // nothing was overwritten
}

TEST_F(CliStore, OutputThatCannotBeWrittenIsAFailure) {
    // Standard output on a device that is always full.
    for (const QStringList& args :
         {QStringList{"--json", "project", "list"}, QStringList{"settings", "list"}}) {
        QProcess cli;
        // Writes to /dev/full fail with "no space left". Short output usually sits in a buffer
        // first, so the error may appear only at the flush, after the command has done its work;
        // it must still exit with 1.
        cli.setStandardOutputFile("/dev/full");
        cli.start(test::cli_program(), QStringList{"--data-dir", dir()} + args);
        ASSERT_TRUE(cli.waitForFinished(30000));
        EXPECT_EQ(cli.exitCode(), 1) << args.join(' ').toStdString();
        EXPECT_EQ(QString::fromUtf8(cli.readAllStandardError()).trimmed(), "错误：无法写入标准输出");
    }
}

} // namespace
