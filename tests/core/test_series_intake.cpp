// Series that arrive with their rights: the details file beside the episodes and the batch's list
// file, each on a table of good and bad inputs; --each-subfolder reading both (a refused list
// creates nothing); the inbox giving its default licensor and holding a series without a filing
// number until one is entered.

#include "app/db/inbox_folders.h"
#include "app/db/projects.h"
#include "app/db/settings.h"
#include "app/life/project_details.h"
#include "app/life/transitions.h"
#include "app/pipeline/inbox.h"
#include "app/rules/episode_files.h"
#include "app/rules/series_details.h"
#include "app/rules/start_time.h"
#include "app/rules/series_list.h"
#include "tests/support/media.h"
#include "tests/support/temp_store.h"

#include <QDir>
#include <QFile>
#include <nlohmann/json.hpp>

namespace {

const QDateTime NOW(QDate(2026, 3, 1), QTime(9, 0));

TEST(SeriesDetails, GoodAndBadFiles) {
    struct Case {
        QByteArray bytes;
        std::optional<rules::SeriesDetails> details; // none: refused
        QString problem = {};                        // part of the refusal's message
    };
    const QByteArray bom = "\xEF\xBB\xBF";
    const std::vector<Case> cases = {
        {R"({"name": "闪婚后", "licensor": " 青禾 ", "filing_no": "（2026）横店微短剧备字第 018 号",
             "start_at": "2026-03-20 22:00"})",
         rules::SeriesDetails{"闪婚后", "青禾", "（2026）横店微短剧备字第 018 号",
                              QDateTime(QDate(2026, 3, 20), QTime(22, 0))}},
        {bom + R"({"filing_no": "备字 1"})", rules::SeriesDetails{{}, {}, "备字 1", {}}},
        {"{}", rules::SeriesDetails{}},
        {R"({"name": "", "licensor": null})", rules::SeriesDetails{}}, // empty and null: left out
        {"", std::nullopt, "不是有效的 JSON"},
        {"{\"name\": \"剧\",}", std::nullopt, "不是有效的 JSON"},
        {"[\"剧\"]", std::nullopt, "需要是一个 JSON 对象"},
        {R"({"name": "甲", "name": "乙"})", std::nullopt, "「name」出现了不止一次"},
        {R"({"licenser": "青禾"})", std::nullopt, "不认识的项「licenser」"},
        {R"({"filing_no": 18})", std::nullopt, "「filing_no」的值需要是文字"},
        {R"({"name": {"zh": "剧"}})", std::nullopt, "不能是列表或对象"},
        {R"({"filing_no": "第一行\n第二行"})", std::nullopt, "备案号只能是一行文字"},
        {"{\"filing_no\": \"" + QString(65, QChar(0x5907)).toUtf8() + "\"}", std::nullopt,
         "不能超过 64 个字符"},
        {R"({"start_at": "明晚"})", std::nullopt, "start_at"},
        {"{\"name\": \"\xff\"}", std::nullopt, "不是有效的 JSON"},
        {QByteArray("{\"name\":\"a\0b\"}", 15), std::nullopt, "不是文本文件"},
    };
    for (const Case& c : cases) {
        const auto got = rules::parse_series_details(c.bytes, NOW);
        const std::string what = c.bytes.toStdString();
        if (c.details) {
            ASSERT_TRUE(std::holds_alternative<rules::SeriesDetails>(got)) << what;
            EXPECT_EQ(std::get<rules::SeriesDetails>(got), *c.details) << what;
        } else {
            ASSERT_TRUE(std::holds_alternative<rules::Refusal>(got)) << what;
            const QString message = std::get<rules::Refusal>(got).message;
            EXPECT_TRUE(message.startsWith("剧目信息.json：")) << message.toStdString();
            EXPECT_TRUE(message.contains(c.problem)) << what << " → " << message.toStdString();
        }
    }
}

TEST(SeriesList, GoodAndBadLists) {
    struct Case {
        QByteArray bytes;
        std::vector<rules::ListedSeries> rows; // empty with a problem: refused
        QString problem = {};
    };
    const QByteArray header = "folder,name,licensor,filing_no\n";
    const std::vector<Case> cases = {
        {header + "闪婚后,,青禾,（2026）横店微短剧备字第 018 号\n\"重生\",\"重生, 上\",,\"说 \"\"好\"\" "
                  "的\"\r\n\n",
         {{2, "闪婚后", "", "青禾", "（2026）横店微短剧备字第 018 号"},
          {3, "重生", "重生, 上", "", "说 \"好\" 的"}}},
        {"\xEF\xBB\xBF" + header + " 剧A , 新名 ,, ", {{2, "剧A", "新名", "", ""}}},
        {header, {}},
        {"folder,name,licensor\n剧A,,\n", {}, "第 1 行：第一行需要是表头"},
        {"", {}, "第 1 行：第一行需要是表头"},
        {header + "剧A,,青禾\n", {}, "第 2 行：需要 4 列"},
        {header + "剧A,,,,\n", {}, "第 2 行：需要 4 列"},
        {header + ",名,,\n", {}, "第 2 行：folder 不能为空"},
        {header + "../外面,,,\n", {}, "第 2 行：folder「../外面」需要是父文件夹下一个子文件夹的名称"},
        {header + "a/b,,,\n", {}, "不能是路径"},
        {header + "剧A,,,\n剧B,,,\n剧A,,,\n", {}, "第 4 行：子文件夹「剧A」已在第 2 行列出"},
        {header + "剧A,a:b,,\n", {}, "第 2 行：名称「a:b」不能作为文件夹名"},
        {header + "剧A,,,\"一\n二\"\n", {}, "第 2 行：备案号只能是一行文字"},
        {header + "剧A,\"名,,\n", {}, "引号没有结束"},
        {header + "剧A,\"名\"x,,\n", {}, "第 2 行：引号使用有误"},
        {header + "剧A,名\"x,,\n", {}, "引号使用有误"},
        {header + "剧A,\xc3\x28,,\n", {}, "不是 UTF-8 编码"},
    };
    for (const Case& c : cases) {
        const auto got = rules::parse_series_list(c.bytes);
        const std::string what = c.bytes.toStdString();
        if (c.problem.isEmpty()) {
            ASSERT_TRUE(std::holds_alternative<std::vector<rules::ListedSeries>>(got))
                << what << " → " << std::get<rules::Refusal>(got).message.toStdString();
            EXPECT_EQ(std::get<std::vector<rules::ListedSeries>>(got), c.rows) << what;
        } else {
            ASSERT_TRUE(std::holds_alternative<rules::Refusal>(got)) << what;
            EXPECT_EQ(std::get<rules::Refusal>(got).title, "名单文件有误");
            EXPECT_TRUE(std::get<rules::Refusal>(got).message.contains(c.problem))
                << what << " → " << std::get<rules::Refusal>(got).message.toStdString();
        }
    }
    EXPECT_TRUE(rules::check_listed_folders({{5, "别处", "", "", ""}}, {"剧A"})
                    ->message.contains("第 5 行：子文件夹「别处」不存在，或其中没有视频文件"));
}

class SeriesIntake : public test::TempStore {
protected:
    QString series(const QString& parent, const QString& name, const QByteArray& details = {}) {
        const QString folder = QDir(parent).filePath(name);
        QDir().mkpath(folder);
        test::write_file(QDir(folder).filePath("第1集.mp4"), "x");
        if (!details.isNull())
            test::write_file(QDir(folder).filePath(rules::SERIES_DETAILS_FILE), details);
        return folder;
    }
    static QStringList stored() {
        QStringList out;
        for (const db::Project& p : db::list_projects())
            out << QStringList{p.name, p.licensor.value_or(""), p.filing_no.value_or(""),
                               p.start_at.value_or("")}
                       .join('|');
        out.sort();
        return out;
    }
};

TEST_F(SeriesIntake, TheDetailsFileIsNoEpisodeAndAFifoOrAHugeOneIsRefused) {
    const QString folder = series(path("盘"), "剧", R"({"name": "闪婚后"})");
    const rules::FolderScan scan = rules::scan_folder(folder);
    EXPECT_EQ(scan.files.size(), 1);
    EXPECT_TRUE(scan.skipped.isEmpty());
    EXPECT_EQ(std::get<std::optional<rules::SeriesDetails>>(rules::read_series_details(folder, NOW))->name,
              "闪婚后");
    EXPECT_FALSE(std::get<std::optional<rules::SeriesDetails>>(rules::read_series_details(path("盘"), NOW)));

    test::write_file(QDir(folder).filePath(rules::SERIES_DETAILS_FILE),
                     QByteArray(int(rules::SERIES_DETAILS_MAX_BYTES) + 1, ' '));
    EXPECT_TRUE(
        std::get<rules::Refusal>(rules::read_series_details(folder, NOW)).message.contains("文件过大"));
    QFile::remove(QDir(folder).filePath(rules::SERIES_DETAILS_FILE));
    ASSERT_EQ(
        ::mkfifo(QFile::encodeName(QDir(folder).filePath(rules::SERIES_DETAILS_FILE)).constData(), 0600), 0);
    EXPECT_TRUE(
        std::get<rules::Refusal>(rules::read_series_details(folder, NOW)).message.contains("不是普通文件"));
}

TEST_F(SeriesIntake, EachSubfolderTakesTheFilesThenTheListOverThemThenTheOptions) {
    const QString parent = path("新剧");
    series(parent, "a", R"({"name": "闪婚后", "licensor": "星河", "filing_no": "备字 1"})");
    // A start time within the 30 days a start may lie ahead.
    const QDateTime soon(QDate::currentDate().addDays(10), QTime(22, 0));
    const QString soon_text = soon.toString("yyyy-MM-dd HH:mm");
    series(parent, "b", QStringLiteral(R"({"filing_no": "备字 2", "start_at": "%1"})").arg(soon_text).toUtf8());
    series(parent, "c");
    test::write_file(path("名单.csv"), "folder,name,licensor,filing_no\nb,重生,,\nc,,青禾,备字 3\n");
    auto run = test::run_cli(dir(), {"project", "create", "--each-subfolder", parent, "--list",
                                     path("名单.csv"), "--licensor", "默认方"});
    EXPECT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_EQ(stored(),
              (QStringList{"c|青禾|备字 3|", "重生|默认方|备字 2|" + rules::stored_start_at(soon),
                           "闪婚后|星河|备字 1|"}));
    // Unregistered licensors are said, not refused.
    EXPECT_TRUE(run.out.contains("授权方「星河」不在公司列表中")) << run.out.toStdString();
}

TEST_F(SeriesIntake, ARefusedListCreatesNothingAndOneNumberForAllIsAUsageError) {
    const QString parent = path("新剧");
    series(parent, "a");
    series(parent, "b");
    for (const QByteArray& bad :
         {QByteArray("folder,name,licensor,filing_no\nzz,,,\n"), QByteArray("folder,name\na,b\n"),
          QByteArray("folder,name,licensor,filing_no\na,\"x\n")}) {
        test::write_file(path("名单.csv"), bad);
        const auto run = test::run_cli(
            dir(), {"project", "create", "--each-subfolder", parent, "--list", path("名单.csv")});
        EXPECT_EQ(run.code, 1) << bad.toStdString();
        EXPECT_TRUE(run.err.startsWith("名单文件有误：")) << run.err.toStdString();
        EXPECT_TRUE(db::list_projects().empty());
    }
    auto run =
        test::run_cli(dir(), {"project", "create", "--each-subfolder", parent, "--filing-no", "备字 1"});
    EXPECT_EQ(run.code, 2);
    EXPECT_TRUE(run.err.contains("一个备案号不会是每部剧的备案号")) << run.err.toStdString();
    EXPECT_EQ(
        test::run_cli(dir(), {"project", "create", "--name", "x", "--source", parent, "--list", "a.csv"})
            .code,
        2);
    run = test::run_cli(dir(), {"project", "create", "--each-subfolder", parent, "--list", path("没有.csv")});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(db::list_projects().empty());
}

TEST_F(SeriesIntake, ASeriesWhoseDetailsAreRefusedIsNotCreatedAndTheOthersAre) {
    const QString parent = path("新剧");
    series(parent, "好的", R"({"filing_no": "备字 1"})");
    series(parent, "坏的", R"({"filing_no": "备字 2", "备注": "x"})");
    const auto run = test::run_cli(dir(), {"--json", "project", "create", "--each-subfolder", parent});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.err.contains("未能创建「坏的」：剧目信息.json 有误：不认识的项「备注」"))
        << run.err.toStdString();
    const auto out = nlohmann::json::parse(run.out.toStdString());
    EXPECT_EQ(out["created"].size(), 1u);
    EXPECT_EQ(out["failed"][0]["name"], "坏的");
    EXPECT_EQ(stored(), QStringList{"好的||备字 1|"});
}

// ---- the inbox ------------------------------------------------------------------------------

class InboxIntake : public SeriesIntake {
protected:
    void SetUp() override {
        SeriesIntake::SetUp();
        QDir().mkpath(inbox());
        db::save_settings(
            {{"inbox_dir", inbox()}, {"inbox_settle_seconds", "1"}, {"inbox_default_licensor", "青禾"}});
    }
    QString inbox() const { return path("收件箱"); }
    // Two looks a settle time apart: what the inbox made of its folders.
    pipeline::InboxStep settle(pipeline::Inbox& box) {
        box.scan();
        now_ = now_.addSecs(2);
        return box.scan();
    }
    pipeline::Clock clock() {
        return [this] { return now_; };
    }
    QDateTime now_ = NOW;
};

TEST_F(InboxIntake, ASeriesWithoutItsNumberWaitsAndStartsOnceItIsEntered) {
    series(inbox(), "有号", R"({"filing_no": "备字 1", "licensor": "星河"})");
    series(inbox(), "无号");
    series(inbox(), "坏的", "{");
    pipeline::Inbox box(clock(), /*queue=*/false);
    const pipeline::InboxStep step = settle(box);
    ASSERT_EQ(step.created.size(), 2u);
    ASSERT_EQ(step.skipped.size(), 1u);
    EXPECT_EQ(step.skipped[0].name, "坏的");
    EXPECT_TRUE(step.skipped[0].reason.startsWith("剧目信息.json 有误"))
        << step.skipped[0].reason.toStdString();
    EXPECT_EQ(step.summary(), "收件箱：新建 2 个项目 · 等待备案号 1 个 · 跳过 1 个");
    EXPECT_EQ(stored(), (QStringList{"无号|青禾||", "有号|星河|备字 1|"}));
    const db::Project held =
        *db::get_project(step.created[0].name == "无号" ? step.created[0].id : step.created[1].id);
    EXPECT_TRUE(life::waiting_for_filing(held));
    EXPECT_EQ(held.current_stage, "等待填写备案号，填写后开始处理");
    EXPECT_TRUE(step.lines().contains(
        QStringLiteral("新建项目 #%1「无号」：1 集，等待填写备案号（填写后开始处理）").arg(held.id)));

    // Nothing changes while it waits; once the number is entered, the next look lets it go.
    EXPECT_TRUE(box.scan().released.empty());
    const auto edited = life::edit_details(held.id, {.filing_no = "备字 9"}, false);
    ASSERT_TRUE(std::holds_alternative<db::Project>(edited));
    EXPECT_TRUE(life::released(held, std::get<db::Project>(edited)));
    EXPECT_EQ(std::get<db::Project>(edited).current_stage, "排队中，等待制作");
    const pipeline::InboxStep later = box.scan();
    ASSERT_EQ(later.released.size(), 1u);
    EXPECT_EQ(later.released[0].id, held.id);
    EXPECT_TRUE(box.scan().released.empty()); // once only
}

TEST_F(InboxIntake, WatchOnceRunsAHeldSeriesAfterItsNumberIsEnteredAndNotBefore) {
    test::make_clip(QDir(QFileInfo(series(inbox(), "样片")).absoluteFilePath()).filePath("第1集.mp4"), 0.5);
    test::CliRun run;
    ASSERT_TRUE(test::wait_until([&] {
        run = test::run_cli(dir(), {"watch", "--once"});
        return run.out.contains("新建项目");
    }));
    EXPECT_TRUE(run.out.contains("等待填写备案号")) << run.out.toStdString();
    EXPECT_EQ(db::get_project(1)->status.stored().value_or(""), "queue");
    // `run` leaves it waiting too.
    EXPECT_EQ(test::run_cli(dir(), {"run"}).out.trimmed(), "没有排队中的项目。");
    EXPECT_EQ(test::run_cli(dir(), {"project", "edit", "1", "--filing-no", "备字 5"}).code, 0);
    run = test::run_cli(dir(), {"watch", "--once"});
    EXPECT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("项目 #1「样片」已填写备案号，已排队")) << run.out.toStdString();
    EXPECT_EQ(db::get_project(1)->status.stored().value_or(""), "ready");
}

TEST_F(InboxIntake, WithTheHoldOffASeriesWithoutItsNumberIsQueuedAtOnce) {
    db::save_settings({{"inbox_hold_without_filing", "0"}, {"inbox_default_licensor", ""}});
    series(inbox(), "无号");
    pipeline::Inbox box(clock(), /*queue=*/false);
    const pipeline::InboxStep step = settle(box);
    ASSERT_EQ(step.created.size(), 1u);
    EXPECT_FALSE(step.created[0].held);
    EXPECT_FALSE(life::waiting_for_filing(*db::get_project(step.created[0].id)));
    EXPECT_EQ(stored(), QStringList{"无号|||"});
}

} // namespace
