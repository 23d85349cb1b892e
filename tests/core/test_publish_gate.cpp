// What stands against publishing a series: the gate's lines on a table of facts, licences that
// name their series (stored through a migration that keeps every row, saved by the licence rule,
// looked at before the licensor's), the facts read from a real store and a real output folder,
// the reminders that name the series affected, and the CLI that prints the lines and refuses.

#include "app/db/companies.h"
#include "app/db/licenses.h"
#include "app/db/projects.h"
#include "app/db/settings.h"
#include "app/db/store.h"
#include "app/pipeline/publish_check.h"
#include "app/rules/license_cover.h"
#include "app/rules/license_dates.h"
#include "app/rules/license_rules.h"
#include "app/rules/publish_gate.h"
#include "tests/support/media.h"
#include "tests/support/temp_store.h"

#include <QDir>
#include <nlohmann/json.hpp>

namespace {

using rules::Obstacle;
using rules::Weight;
using Check = rules::EpisodeFacts::Check;

const QDate TODAY(2026, 12, 10);

db::License licence(qint64 id, const QString& name, const QString& end, const QString& start = {},
                    const QString& licensor = QStringLiteral("星河")) {
    db::License l;
    l.id = id;
    l.name = name;
    l.start_date = start;
    l.end_date = end;
    l.licensor = licensor;
    return l;
}

rules::EpisodeFacts episode(qint64 idx, const char* status = "done", bool present = true,
                            Check check = Check::pass) {
    return {idx, status::Stored<status::Episode>::read(QString::fromLatin1(status)), present, check};
}

// A series with everything in order but what a case changes.
rules::PublishFacts clean() {
    rules::PublishFacts f;
    f.project.id = 7;
    f.project.name = "闪婚后";
    f.project.licensor = "星河";
    f.project.filing_no = "（2026）横店微短剧备字第 018 号";
    f.episodes = {episode(1), episode(2), episode(3)};
    f.cover = {{licence(1, "本剧授权", "2027-06-30", "2026-01-01")}, true};
    f.companies = {"星河", "青禾"};
    f.today = TODAY;
    return f;
}

TEST(PublishGate, EachObstacleIsOneLineAndOnlyReviewAndUnreadableDatesAreNotSerious) {
    struct Case {
        const char* what;
        std::function<void(rules::PublishFacts&)> change;
        std::vector<Obstacle> expected;
    };
    const std::vector<Case> cases = {
        {"nothing stands against it", [](rules::PublishFacts&) {}, {}},
        {"episodes failed, unfinished, without their file",
         [](rules::PublishFacts& f) {
             f.episodes = {episode(1, "failed"), episode(2, "pending"), episode(3, "done", false),
                           episode(4, "run")};
         },
         {{Weight::serious, "转码失败 1 集：第 1 集"},
          {Weight::serious, "未处理完成 2 集：第 2、4 集"},
          {Weight::serious, "成品文件缺失 1 集：第 3 集"}}},
        {"ten of ten fail the delivery check, two want review",
         [](rules::PublishFacts& f) {
             f.episodes.clear();
             for (qint64 i = 1; i <= 10; ++i)
                 f.episodes.push_back(episode(i, "done", true, i <= 8 ? Check::fail : Check::review));
         },
         {{Weight::serious, "质检不通过 8 集：第 1–8 集"}, {Weight::notice, "质检需复核 2 集：第 9、10 集"}}},
        {"never processed",
         [](rules::PublishFacts& f) { f.episodes.clear(); },
         {{Weight::serious, "还没有分集记录（项目尚未处理）"}}},
        {"the series' own licence ran out although another of the company's is valid",
         [](rules::PublishFacts& f) {
             f.cover = {{licence(2, "重生授权", "2026-11-25")}, true};
         },
         {{Weight::serious, "本剧的授权已于 2026-11-25 到期（「重生授权」）"}}},
        {"not begun yet",
         [](rules::PublishFacts& f) {
             f.cover = {{licence(2, "明年", "2027-12-31", "2027-01-01")}, true};
         },
         {{Weight::serious, "本剧的授权自 2027-01-01 起生效，今天不在授权期内（「明年」）"}}},
        {"an end written as free text cannot be shown to cover today",
         [](rules::PublishFacts& f) {
             f.cover = {{licence(2, "长约", "长期")}, true};
         },
         {{Weight::notice, "本剧的授权记录没有可识别的到期日期，无法确认今天在授权期内（「长约」）"}}},
        {"a licensor without any licence on record",
         [](rules::PublishFacts& f) {
             f.cover = {{}, false};
         },
         {{Weight::serious, "授权方「星河」没有适用于本剧的授权记录"}}},
        {"a licensor typed at creation that is no registered company",
         [](rules::PublishFacts& f) {
             f.project.licensor = "星河影业";
             f.cover = {{licence(3, "旧约", "2026-06-30", {}, "星河影业")}, false};
         },
         {{Weight::serious, "授权方「星河影业」不在公司列表中"},
          {Weight::serious, "授权方「星河影业」的授权已于 2026-06-30 到期（「旧约」）"}}},
        {"no licensor and no licence naming the series",
         [](rules::PublishFacts& f) {
             f.project.licensor = "";
             f.cover = {{}, false};
         },
         {{Weight::serious, "未关联授权方，也没有覆盖本剧的授权记录"}}},
        {"a licence of another company names the series",
         [](rules::PublishFacts& f) {
             f.cover = {{licence(4, "转授权", "2027-01-01", {}, "青禾")}, true};
         },
         {{Weight::notice, "授权「转授权」的授权方是「青禾」，与本剧的授权方「星河」不一致"}}},
        {"no filing number",
         [](rules::PublishFacts& f) { f.project.filing_no = "  "; },
         {{Weight::serious, "未填写备案号"}}},
    };
    for (const Case& c : cases) {
        rules::PublishFacts facts = clean();
        c.change(facts);
        const auto got = rules::publish_obstacles(facts);
        EXPECT_EQ(got, c.expected) << c.what;
        const bool serious = std::any_of(c.expected.begin(), c.expected.end(),
                                         [](const Obstacle& o) { return o.weight == Weight::serious; });
        EXPECT_EQ(rules::any_serious(got), serious) << c.what;
    }
}

TEST(PublishGate, EpisodeNumbersShortenRuns) {
    EXPECT_EQ(rules::episode_numbers({9, 1, 2, 3, 5, 2}), "1–3、5、9");
    EXPECT_EQ(rules::episode_numbers({4, 5}), "4、5");
    EXPECT_EQ(rules::episode_numbers({}), "");
    EXPECT_EQ(rules::obstacle_lines({{Weight::serious, "未填写备案号"}}), QStringList{"· 未填写备案号"});
}

TEST(LicenceCover, ASeriesRestsOnItsOwnLicencesAndOnlyThenOnItsLicensorsUnnamedOnes) {
    db::Project series;
    series.id = 5;
    series.licensor = " 星河 ";
    const std::vector<db::License> all = {licence(1, "本剧", "2026-01-01"), licence(2, "通用", "2030-01-01"),
                                          licence(3, "别的剧", "2030-01-01"),
                                          licence(4, "别家", "2030-01-01", {}, "青禾")};
    const rules::LicenseLinks links = {{1, {5}}, {3, {6}}};
    const auto own = rules::cover_source(series, all, links);
    ASSERT_TRUE(own.linked);
    ASSERT_EQ(own.licenses.size(), 1u);
    EXPECT_EQ(own.licenses[0].name, "本剧");
    // Another series of the same company: only the licence naming no series speaks for it.
    series.id = 8;
    const auto fallback = rules::cover_source(series, all, links);
    EXPECT_FALSE(fallback.linked);
    ASSERT_EQ(fallback.licenses.size(), 1u);
    EXPECT_EQ(fallback.licenses[0].name, "通用");
    EXPECT_EQ(rules::check_cover(fallback.licenses, TODAY).state, rules::Cover::covered);

    EXPECT_EQ(rules::document_license({licence(1, "旧", "2026-01-01"), licence(2, "新", "2027-01-01")}, TODAY)
                  ->name,
              "新");
    EXPECT_EQ(
        rules::document_license({licence(1, "旧", "2025-01-01"), licence(2, "较新", "2026-01-01")}, TODAY)
            ->name,
        "较新");
    EXPECT_FALSE(rules::document_license({}, TODAY));
    EXPECT_EQ(rules::license_period(licence(1, "x", "2026-12-31", "2026-01-01")),
              "自 2026-01-01 至 2026-12-31");
    EXPECT_EQ(rules::license_period(licence(1, "x", "", "2026-01-01")), "自 2026-01-01 起");
    EXPECT_EQ(rules::license_period(licence(1, "x", "2026-12-31")), "至 2026-12-31 止");
    EXPECT_EQ(rules::license_period(licence(1, "x", "")), "");
}

TEST(LicenceCover, RemindersNameTheSeriesAffected) {
    std::vector<db::Project> projects(4);
    const char* names[] = {"闪婚后", "重生之我在横店", "别家的剧", "已删"};
    for (int i = 0; i < 4; ++i) {
        projects[size_t(i)].id = i + 1;
        projects[size_t(i)].name = names[i];
        projects[size_t(i)].licensor = i == 2 ? "青禾" : "星河";
    }
    projects[3].status = status::Stored<status::Project>::read(QStringLiteral("deleted"));
    // 重生's own licence is due; 闪婚后 has none of its own, so the company's unnamed one is.
    const std::vector<db::License> due = {licence(1, "重生授权", "2026-12-20"),
                                          licence(2, "通用", "2026-12-01")};
    const rules::LicenseLinks links = {{1, {2}}, {9, {4}}};
    EXPECT_EQ(rules::affected_series(due, links, projects), (QStringList{"闪婚后", "重生之我在横店"}));
    EXPECT_EQ(rules::affected_text({"甲", "乙", "丙"}, 2), "涉及剧目：《甲》、《乙》 等 3 部");
    EXPECT_EQ(rules::reminder_with_series(due, links, projects, TODAY, 30),
              "1 份授权将在 30 天内到期，1 份已过期；涉及剧目：《闪婚后》、《重生之我在横店》");
    EXPECT_EQ(rules::reminder_with_series({licence(5, "远", "2030-01-01")}, links, projects, TODAY, 30), "");
}

// ---- with a real store ----------------------------------------------------------------------

class LicenceSeries : public test::TempStore {
protected:
    qint64 project(const QString& name, const QString& licensor = QStringLiteral("星河")) {
        return db::create_project(name, path(name), licensor, 1);
    }
};

TEST_F(LicenceSeries, LinksAreSavedWithTheRecordReplacedAndRemovedWithIt) {
    const qint64 a = project("甲"), b = project("乙"), c = project("丙");
    const qint64 id = db::create_license({.name = "授权"}, {b, a, b});
    EXPECT_EQ(db::license_project_ids(id), (std::vector<qint64>{b, a}));
    EXPECT_EQ(db::licenses_of_project(a).size(), 1u);
    EXPECT_TRUE(db::update_license(id, {.name = "授权"}, std::nullopt));
    EXPECT_EQ(db::license_project_ids(id), (std::vector<qint64>{b, a})); // kept
    EXPECT_TRUE(db::update_license(id, {.name = "授权"}, std::vector<qint64>{c}));
    EXPECT_EQ(db::license_project_ids(id), (std::vector<qint64>{c}));
    EXPECT_TRUE(db::licenses_of_project(a).empty());
    EXPECT_FALSE(db::update_license(id + 100, {.name = "无"}, std::vector<qint64>{a}));
    EXPECT_TRUE(db::license_links().at(id) == (std::vector<qint64>{c}));
    db::delete_license(id);
    EXPECT_TRUE(db::license_links().empty());
    EXPECT_EQ(test::raw_text("SELECT count(*) FROM license_projects"), "0");
}

TEST_F(LicenceSeries, TheRuleRefusesASeriesThatIsGoneAndKeepsOneNamedBefore) {
    const qint64 kept = project("后来删除"), gone = project("已删除");
    const qint64 id =
        std::get<qint64>(rules::save_license(std::nullopt, {.name = "授权"}, {}, std::vector<qint64>{kept}));
    db::delete_project(kept);
    db::delete_project(gone);
    // Named before: saving the record again keeps it.
    EXPECT_TRUE(std::holds_alternative<qint64>(
        rules::save_license(id, {.name = "授权"}, {}, std::vector<qint64>{kept})));
    for (const qint64 refused : {gone, qint64(999)}) {
        const auto saved = rules::save_license(id, {.name = "授权"}, {}, std::vector<qint64>{kept, refused});
        ASSERT_TRUE(std::holds_alternative<rules::Refusal>(saved));
        EXPECT_EQ(std::get<rules::Refusal>(saved).title, "剧目不存在");
    }
    EXPECT_EQ(db::license_project_ids(id), (std::vector<qint64>{kept}));
    // Nothing written by a refused new record either.
    EXPECT_TRUE(std::holds_alternative<rules::Refusal>(
        rules::save_license(std::nullopt, {.name = "新"}, {}, std::vector<qint64>{gone})));
    EXPECT_EQ(db::list_licenses().size(), 1u);
}

TEST_F(LicenceSeries, AStoreOfTheLastSchemaGainsTheLinksAndKeepsEveryRow) {
    const qint64 p = project("旧剧");
    db::create_license({.name = "旧授权", .licensor = "星河"});
    test::raw_sql("DROP TABLE license_projects");
    test::raw_sql("PRAGMA user_version = 8");
    db::init_db();
    EXPECT_EQ(test::raw_text("PRAGMA user_version"), QString::number(db::SCHEMA_VERSION));
    EXPECT_EQ(test::raw_text("SELECT name FROM licenses"), "旧授权");
    EXPECT_EQ(test::raw_text("SELECT name FROM projects"), "旧剧");
    EXPECT_TRUE(db::license_links().empty());
    const qint64 id = db::list_licenses().front().id;
    EXPECT_TRUE(
        db::update_license(id, db::license_fields(db::list_licenses().front()), std::vector<qint64>{p}));
    EXPECT_EQ(db::licenses_of_project(p).front().name, "旧授权");
}

TEST_F(LicenceSeries, TheFactsComeFromTheStoreAndTheOutputFolder) {
    db::create_company({{"name", "星河"}});
    const qint64 id = db::create_project("剧", path("素材"), "星河", 3, "备字 1 号");
    db::replace_episodes(id, {"第1集.mp4", "第2集.mp4", "第3集.mp4"});
    for (qint64 i = 1; i <= 3; ++i)
        db::update_episode(id, i, {{"status", "done"}, {"qc_verdict", i == 2 ? "不通过" : "通过"}});
    const QString out = QDir(db::get_settings().value("output_dir")).filePath("剧");
    QDir().mkpath(out);
    test::write_file(QDir(out).filePath("第1集.mp4"), "mp4");
    test::write_file(QDir(out).filePath("第2集.mp4"), "mp4");
    test::write_file(QDir(out).filePath("第3集.mp4"), ""); // an empty file is no delivery
    db::create_license({.name = "本剧", .end_date = "2027-01-01"}, {id});
    const auto facts = pipeline::publish_facts(*db::get_project(id), db::get_settings(), TODAY);
    ASSERT_EQ(facts.episodes.size(), 3u);
    EXPECT_TRUE(facts.episodes[0].output_present);
    EXPECT_FALSE(facts.episodes[2].output_present);
    EXPECT_EQ(facts.episodes[1].check, Check::fail);
    EXPECT_TRUE(facts.cover.linked);
    EXPECT_EQ(pipeline::publish_obstacles(*db::get_project(id), db::get_settings(), TODAY),
              (std::vector<Obstacle>{{Weight::serious, "成品文件缺失 1 集：第 3 集"},
                                     {Weight::serious, "质检不通过 1 集：第 2 集"}}));
}

// ---- the CLI --------------------------------------------------------------------------------

class CliGate : public LicenceSeries {
protected:
    test::CliRun cli(const QStringList& args) { return test::run_cli(dir(), args); }
};

TEST_F(CliGate, PublishPrintsTheLinesAndRefusesWhenOneIsSeriousUnlessForced) {
    db::create_company({{"name", "星河"}});
    const qint64 id = db::create_project("剧", path("素材"), "星河", 1, "备字 1 号");
    db::replace_episodes(id, {"第1集.mp4"});
    db::update_episode(id, 1, {{"status", "done"}, {"qc_verdict", "需复核"}});
    const QString out = QDir(db::get_settings().value("output_dir")).filePath("剧");
    QDir().mkpath(out);
    test::write_file(QDir(out).filePath("第1集.mp4"), "mp4");
    test::raw_sql("UPDATE projects SET status = 'ready'");
    const QString sid = QString::number(id);

    const QString ended = rules::license_date_text(rules::local_day().addDays(-15));
    const qint64 own = db::create_license({.name = "本剧授权", .licensor = "星河", .end_date = ended}, {id});
    db::create_license({.name = "别的授权", .licensor = "星河", .end_date = "2099-01-01"});
    auto run = cli({"project", "publish", sid});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err.trimmed().split('\n'),
              (QStringList{"注意：质检需复核 1 集：第 1 集",
                           QStringLiteral("严重：本剧的授权已于 %1 到期（「本剧授权」）").arg(ended),
                           "无法发布：有 1 项严重问题（见上），核实后可加 --force 发布"}));
    EXPECT_EQ(db::get_project(id)->status.stored().value_or(""), "ready");

    // Renewed: only the note is left, and it publishes.
    db::update_license(own, {.name = "本剧授权", .licensor = "星河", .end_date = "2099-12-31"}, std::nullopt);
    run = cli({"--json", "project", "publish", sid});
    EXPECT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_EQ(run.err.trimmed(), "注意：质检需复核 1 集：第 1 集");
    EXPECT_EQ(nlohmann::json::parse(run.out.toStdString())["status"], "pub");
}

TEST_F(CliGate, LicencesNameTheirSeriesAndCreationWarnsOfAnUnknownLicensor) {
    db::create_company({{"name", "星河"}});
    QDir().mkpath(path("素材"));
    test::write_file(path("素材/第1集.mp4"), "x");
    auto run = cli({"project", "create", "--name", "剧", "--source", path("素材"), "--licensor", "星河影业"});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.err.trimmed(), "警告：授权方「星河影业」不在公司列表中，发布前会被列为严重问题");
    run = cli({"project", "create", "--name", "剧二", "--source", path("素材"), "--licensor", "星河"});
    EXPECT_EQ(run.code, 0);
    EXPECT_TRUE(run.err.trimmed().isEmpty()) << run.err.toStdString();

    run = cli({"license", "add", "--name", "授权", "--project", "1", "--project", "2"});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_EQ(db::license_project_ids(1), (std::vector<qint64>{1, 2}));
    EXPECT_TRUE(cli({"license", "show", "1"}).out.contains("覆盖剧目：#1《剧》、#2《剧二》"));
    EXPECT_EQ(cli({"license", "edit", "1", "--project", "2"}).code, 0);
    EXPECT_EQ(db::license_project_ids(1), (std::vector<qint64>{2}));
    run = cli({"license", "edit", "1", "--project", "77"});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.err.startsWith("剧目不存在")) << run.err.toStdString();
    EXPECT_EQ(cli({"license", "edit", "1", "--project", "1", "--clear-projects"}).code, 2);
    EXPECT_EQ(cli({"license", "edit", "1", "--clear-projects"}).code, 0);
    EXPECT_TRUE(db::license_project_ids(1).empty());
    // The JSON of a record stays the table's columns.
    const auto shown = nlohmann::json::parse(cli({"--json", "license", "show", "1"}).out.toStdString());
    EXPECT_FALSE(shown.contains("projects"));
}

} // namespace
