// What a project's status says on screen: the stored status read with what the row alone does
// not tell (failed episodes, this process's queue, the start time), and the count of episodes
// that are done.

#include "app/db/episode_facts.h"
#include "app/db/projects.h"
#include "app/life/shown_status.h"
#include "app/life/stages.h"
#include "app/life/transitions.h"
#include "tests/support/temp_store.h"

using life::Shown;

namespace {

const QDateTime NOW(QDate(2026, 6, 1), QTime(9, 0));

db::Project project(const QString& status, const QString& stage, const QString& start_at = {}) {
    db::Project p;
    p.id = 7;
    p.status = status::Stored<status::Project>::read(status);
    p.current_stage = stage;
    p.start_at = start_at;
    return p;
}

struct Case {
    const char* name;
    db::Project row;
    life::ShownFacts facts;
    Shown kind;
    QString text;
};

TEST(ShownStatus, AQueuedProjectSaysWhatItWaitsFor) {
    using life::ShownFacts;
    const QString failed_stage = life::stage::failed_episodes({3});
    const std::vector<Case> cases = {
        {"new, in this queue",
         project("queue", life::stage::QUEUED),
         {.in_queue = true},
         Shown::queued,
         "排队中"},
        {"new, queue unknown", project("queue", life::stage::QUEUED), {}, Shown::queued, "排队中"},
        {"new, in no queue",
         project("queue", life::stage::QUEUED),
         {.in_queue = false},
         Shown::idle,
         "待开始"},
        {"paused", project("queue", life::stage::PAUSED), {.in_queue = false}, Shown::paused, "已暂停"},
        {"paused, queue unknown", project("queue", life::stage::PAUSED), {}, Shown::paused, "已暂停"},
        {"paused, then started again",
         project("queue", life::stage::PAUSED),
         {.in_queue = true},
         Shown::queued,
         "排队中"},
        {"ended with a failed episode",
         project("queue", failed_stage),
         {.failed_episodes = true},
         Shown::failed,
         "有失败"},
        {"failed, queue unknown, stage alone does not count",
         project("queue", failed_stage),
         {},
         Shown::queued,
         "排队中"},
        {"retry waiting for a worker",
         project("queue", failed_stage),
         {.failed_episodes = true, .in_queue = true},
         Shown::queued,
         "排队中"},
        {"broke off",
         project("queue", life::stage::broke_off("磁盘已满")),
         {.in_queue = false},
         Shown::failed,
         "有失败"},
        {"no video files", project("queue", life::stage::NO_SOURCES), {}, Shown::failed, "有失败"},
        {"scheduled today",
         project("queue", life::stage::QUEUED, "2026-06-01 22:00"),
         {.in_queue = true},
         Shown::scheduled,
         "定时 22:00"},
        {"scheduled another day",
         project("queue", "x", "2026-06-03 08:30"),
         {.failed_episodes = true},
         Shown::scheduled,
         "定时 2026-06-03 08:30"},
        {"unreadable start time", project("queue", life::stage::PAUSED, "明天"), {}, Shown::paused, "已暂停"},
        {"running",
         project("run", "第 1/3 集 · 转码中 5%"),
         {.failed_episodes = true},
         Shown::running,
         "处理中"},
        {"ready", project("ready", life::stage::READY), {}, Shown::ready, "待发布"},
        {"published", project("pub", life::stage::PUBLISHED), {}, Shown::published, "已发布"},
        {"deleted", project("deleted", ""), {}, Shown::deleted, "已删除"},
        {"foreign value", project("archived", ""), {}, Shown::other, "archived"},
    };
    for (Case c : cases) {
        c.facts.now = NOW;
        const life::ShownStatus shown = life::shown_status(c.row, c.facts);
        EXPECT_EQ(shown.kind, c.kind) << c.name;
        EXPECT_EQ(shown.text, c.text) << c.name;
    }
}

class ShownStatuses : public test::TempStore {};

TEST_F(ShownStatuses, FailedEpisodesAreReadOnlyWhereTheyMatter) {
    const qint64 failed = db::create_project("失败", "/a", "", 2);
    const qint64 paused = db::create_project("暂停", "/b", "", 2);
    const qint64 clean = db::create_project("无失败", "/c", "", 2);
    const qint64 queued = db::create_project("排队", "/d", "", 2);
    for (qint64 id : {failed, paused, clean, queued})
        db::replace_episodes(id, {"1.mp4", "2.mp4"});
    for (qint64 id : {failed, paused, queued})
        db::update_episode(id, 2, {{"status", "failed"}});
    life::finished(failed, 2, "/out/失败");
    life::paused(paused);

    const auto shown = life::shown_statuses(db::list_projects(), std::set<qint64>{queued}, NOW);
    EXPECT_EQ(shown.at(failed).text, "有失败");
    EXPECT_EQ(shown.at(paused).text, "已暂停"); // a pause wins over the failures it left
    EXPECT_EQ(shown.at(clean).text, "待开始");
    EXPECT_EQ(shown.at(queued).text, "排队中");

    // Without this process's queue (the CLI), an untouched project waits for the next run.
    const auto elsewhere = life::shown_statuses(db::list_projects(), std::nullopt, NOW);
    EXPECT_EQ(elsewhere.at(clean).text, "排队中");
    EXPECT_EQ(elsewhere.at(queued).text, "有失败");
}

TEST_F(ShownStatuses, ManyProjectsAreAskedInSlices) {
    std::vector<qint64> ids;
    for (int i = 0; i < 900; ++i)
        ids.push_back(db::create_project(QString::number(i), "/s", "", 1));
    for (qint64 id : {ids[0], ids[450], ids[899]}) {
        db::replace_episodes(id, {"1.mp4"});
        db::update_episode(id, 1, {{"status", "failed"}});
    }
    EXPECT_EQ(db::with_failed_episodes(ids), (std::set<qint64>{ids[0], ids[450], ids[899]}));
    EXPECT_TRUE(db::with_failed_episodes({}).empty());
}

TEST_F(ShownStatuses, TheMemoAsksAgainOnlyWhenTheRowMoved) {
    const qint64 id = db::create_project("记忆", "/m", "", 2);
    db::replace_episodes(id, {"1.mp4", "2.mp4"});
    db::update_episode(id, 2, {{"status", "failed"}});
    life::finished(id, 2, "/out/记忆");
    life::FailureMemo memo;
    const auto failed_now = [&] {
        const db::Project p = *db::get_project(id);
        return memo.failed_among({&p}).count(id) > 0;
    };
    EXPECT_TRUE(failed_now());
    // Without a change of the row, the memo's word stands (the store is not asked).
    db::update_episode(id, 2, {{"status", "done"}});
    EXPECT_TRUE(failed_now());
    // The row moved (as every end of a run moves it): asked again.
    test::raw_sql(QStringLiteral("UPDATE projects SET current_stage = '已处理' WHERE id = %1").arg(id));
    EXPECT_FALSE(failed_now());
    const auto shown = life::shown_statuses(db::list_projects(), std::set<qint64>{}, NOW, &memo);
    EXPECT_EQ(shown.at(id).text, "待开始");
}

TEST_F(ShownStatuses, TheCountIsOfEpisodesDoneNotOfRuns) {
    const qint64 id = db::create_project("重试", "/r", "", 3);
    db::replace_episodes(id, {"1.mp4", "2.mp4", "3.mp4"});
    // A first run: two delivered, one failed; then the retry delivers the failed one.
    life::episode_done(id, 1, "libx264");
    life::episode_failed(id, 2, {.stage = "转码失败", .reason = {}, .encoder = {}});
    life::episode_done(id, 3, "libx264");
    life::episode_done(id, 2, "libx264");
    const db::Project p = *db::get_project(id);
    EXPECT_EQ(p.done_episodes.value(), 4); // every finished run, as stored
    const life::EpisodeCount count = life::episode_count(p, db::list_episodes(id));
    EXPECT_EQ(count.done, 3);
    EXPECT_EQ(count.total, 3);
    EXPECT_EQ(life::episode_count_text(count), "已完成 3/3 集");

    // More rows than the last scan found: the rows listed are the total.
    db::update_project(id, {{"total_episodes", 2}});
    EXPECT_EQ(life::episode_count(*db::get_project(id), db::list_episodes(id)).total, 3);
    // No rows yet: nothing is done, whatever the counter says.
    db::Project fresh = p;
    fresh.total_episodes = 8;
    EXPECT_EQ(life::episode_count_text(life::episode_count(fresh, {})), "已完成 0/8 集");
}

} // namespace
