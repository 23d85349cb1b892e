// Project and episode records.

#include "app/db/projects.h"
#include "app/life/transitions.h"
#include "tests/support/temp_store.h"

using test::raw_sql;
using test::raw_text;

namespace {

// The tests run against the store that TempStore sets up, write through the db functions and read
// the rows back with get_project and list_episodes. Raw SQL is used just where a test needs a
// timestamp that update_project would replace with its own.
class Projects : public test::TempStore {};

// Keeps the order of the list, so comparing the result checks the sorting as well as which
// projects are present.
std::vector<qint64> ids(const std::vector<db::Project>& projects) {
    std::vector<qint64> out;
    for (const auto& p : projects)
        out.push_back(p.id);
    return out;
}

TEST_F(Projects, NewProjectStartsQueuedWithoutEpisodes) {
    const qint64 id = db::create_project("霸总的隐婚妻", "/素材/霸总", "青禾影视", 12);
    const auto p = db::get_project(id).value();
    EXPECT_EQ(p.name, "霸总的隐婚妻");
    EXPECT_EQ(p.source_dir, "/素材/霸总");
    EXPECT_EQ(p.licensor.value(), "青禾影视");
    EXPECT_EQ(p.status.stored().value(), "queue");
    EXPECT_EQ(p.current_stage.value(), "排队中，等待制作");
    EXPECT_EQ(p.progress.value(), 0.0);
    EXPECT_EQ(p.total_episodes.value(), 12);
    EXPECT_EQ(p.done_episodes.value(), 0);
    EXPECT_EQ(p.output_name.value(), "");
    // A new row gets the same time in both columns, so a project never updated can't look newer
    // than its creation.
    EXPECT_EQ(p.created_at, p.updated_at);
    // 19 characters is the length of the form "2000-01-01 00:00:00", which sorts by time when
    // compared as text.
    EXPECT_EQ(p.created_at->size(), 19);
    EXPECT_TRUE(db::list_episodes(id).empty());
    // An empty text is accepted; nothing is validated here.
    EXPECT_GT(db::create_project("", "", "", 0), id);
}

TEST_F(Projects, UpdatesStampAndReorderTheList) {
    const qint64 a = db::create_project("A", "/a", "", 0);
    const qint64 b = db::create_project("B", "/b", "", 0);
    // The times are planted a year apart because two projects created back to back could share a
    // second, leaving their order undecided.
    raw_sql(QStringLiteral("UPDATE projects SET updated_at = '2000-01-01 00:00:00' WHERE id = %1").arg(a));
    raw_sql(QStringLiteral("UPDATE projects SET updated_at = '2001-01-01 00:00:00' WHERE id = %1").arg(b));
    EXPECT_EQ(ids(db::list_projects()), (std::vector<qint64>{b, a}));

    // An empty update must not stamp the row either, or A would move to the front of the list
    // without any change.
    db::update_project(a, {});
    EXPECT_EQ(db::get_project(a)->updated_at.value(), "2000-01-01 00:00:00");

    db::update_project(a, {{"progress", 12.5}, {"updated_at", "1999-01-01 00:00:00"}});
    const auto p = db::get_project(a).value();
    EXPECT_EQ(p.progress.value(), 12.5);
    // This is a text comparison: the caller's "1999-..." sorts below "2001" and would fail, while
    // a stamp from the current clock sorts above it. That also puts A ahead of B, which still
    // carries 2001.
    EXPECT_GT(p.updated_at.value(), QString("2001")); // the stamp overrides the caller's value
    EXPECT_EQ(ids(db::list_projects()), (std::vector<qint64>{a, b}));
}

TEST_F(Projects, UnknownColumnIsRefusedBeforeAnyWrite) {
    const qint64 id = db::create_project("A", "/a", "", 0);
    // A valid status goes along with the bad column, so the status check below proves that the
    // good half isn't written either.
    EXPECT_THROW(db::update_project(id, {{"status", "run"}, {"name; DROP TABLE projects", "x"}}), db::Error);
    // Episode 1 doesn't exist here, so the refusal depends on the column name and not on finding a
    // row.
    EXPECT_THROW(db::update_episode(id, 1, {{"id", 5}}), db::Error);
    EXPECT_EQ(db::get_project(id)->status.stored().value(), "queue");
}

TEST_F(Projects, DeletedStaysDeletedButKeepsItsRows) {
    const qint64 id = db::create_project("A", "/a", "", 2);
    db::replace_episodes(id, {"1.mp4", "2.mp4"});
    db::delete_project(id);
    EXPECT_TRUE(db::list_projects().empty());
    // Passing true includes deleted projects, which the default list leaves out.
    EXPECT_EQ(ids(db::list_projects(true)), std::vector<qint64>{id});
    EXPECT_EQ(db::get_project(id)->status.stored().value(), "deleted");
    EXPECT_EQ(db::list_episodes(id).size(), 2u);

    // A status write (a worker recording a pause, say) is dropped whole…
    db::update_project(id, {{"status", "queue"}, {"current_stage", "已暂停"}});
    EXPECT_EQ(db::get_project(id)->status.stored().value(), "deleted");
    // The stage is still the text from creation, because the whole update is dropped and not just
    // its status.
    EXPECT_EQ(db::get_project(id)->current_stage.value(), "排队中，等待制作");
    // …while writes without a status still land.
    db::update_project(id, {{"current_stage", "第 1/2 集"}});
    EXPECT_EQ(db::get_project(id)->current_stage.value(), "第 1/2 集");
}

TEST_F(Projects, ReplaceEpisodesNumbersFromOneWithNewRows) {
    const qint64 id = db::create_project("A", "/a", "", 3);
    db::replace_episodes(id, {"c.mp4", "a.mp4", "b.mp4"});
    const auto first = db::list_episodes(id);
    ASSERT_EQ(first.size(), 3u);
    for (size_t i = 0; i < first.size(); ++i) {
        // Numbers follow the order of the given list, not the names: c.mp4 comes first and gets 1.
        EXPECT_EQ(first[i].idx, qint64(i + 1));
        EXPECT_EQ(first[i].status.stored().value(), "pending");
        EXPECT_EQ(first[i].stage.value(), "");
        EXPECT_EQ(first[i].duration.value(), 0.0);
        EXPECT_EQ(first[i].has_subtitle.value(), 0);
        EXPECT_EQ(first[i].created_at, first[0].created_at);
    }
    EXPECT_EQ(first[0].src_name, "c.mp4");

    db::replace_episodes(id, {"x.mp4", "y.mp4"});
    const auto second = db::list_episodes(id);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0].idx, 1);
    // The lowest new id is above the last old one, so replaced rows are inserted afresh and an old
    // id doesn't come to mean another episode.
    EXPECT_GT(second[0].id, first[2].id);

    db::replace_episodes(id, {});
    EXPECT_TRUE(db::list_episodes(id).empty());
}

TEST_F(Projects, EpisodeUpdatesAndFailedIndexes) {
    const qint64 id = db::create_project("A", "/a", "", 5);
    db::replace_episodes(id, {"1", "2", "3", "4", "5"});
    EXPECT_TRUE(db::failed_episode_indexes(id).empty());
    // Episode 5 fails before episode 2, so the expected {2, 5} shows sorting by index and not by
    // time of failure.
    db::update_episode(id, 5, {{"status", "failed"}, {"stage", "转码失败"}});
    db::update_episode(id, 2, {{"status", "failed"}, {"duration", 63.456}, {"has_subtitle", 1}});
    db::update_episode(id, 9, {{"status", "done"}}); // no such row: nothing happens
    db::update_episode(id, 1, {});
    EXPECT_EQ(db::failed_episode_indexes(id), (std::vector<qint64>{2, 5}));
    const auto episodes = db::list_episodes(id);
    ASSERT_EQ(episodes.size(), 5u);
    EXPECT_EQ(episodes[1].duration.value(), 63.456);
    EXPECT_EQ(episodes[1].has_subtitle.value(), 1);
    EXPECT_EQ(episodes[4].stage.value(), "转码失败");
    for (size_t i = 0; i < episodes.size(); ++i)
        EXPECT_EQ(episodes[i].idx, qint64(i + 1));
}

TEST_F(Projects, MissingIdsChangeNothing) {
    EXPECT_FALSE(db::get_project(42).has_value());
    db::update_project(42, {{"status", "run"}});
    db::delete_project(42);
    EXPECT_TRUE(db::failed_episode_indexes(42).empty());
    // Deleted projects are included, so this also shows that neither call created a row for 42.
    EXPECT_TRUE(db::list_projects(true).empty());
}

TEST_F(Projects, RecoveryReturnsInterruptedRunsToTheQueue) {
    const qint64 running = db::create_project("A", "/a", "", 3);
    const qint64 ready = db::create_project("B", "/b", "", 1);
    db::replace_episodes(running, {"1", "2", "3"});
    // Sets up a run cut off midway: episode 1 finished, episode 2 partly transcoded, episode 3
    // untouched.
    db::update_project(running, {{"status", "run"}, {"current_stage", "第 2/3 集 · 转码中 40%"}});
    db::update_episode(running, 1, {{"status", "done"}});
    db::update_episode(running, 2, {{"status", "run"}, {"stage", "转码中 40%"}});
    db::update_project(ready, {{"status", "ready"}});

    // The result names the projects that were reset; the ready one is absent and keeps its status.
    EXPECT_EQ(life::recover_interrupted(), std::vector<qint64>{running});
    const auto p = db::get_project(running).value();
    EXPECT_EQ(p.status.stored().value(), "queue");
    EXPECT_EQ(p.current_stage.value(), "已暂停");
    const auto episodes = db::list_episodes(running);
    // Finished work survives recovery, while the half-done episode loses its stale "40%" and
    // becomes pending again.
    EXPECT_EQ(episodes[0].status.stored().value(), "done");
    EXPECT_EQ(episodes[1].status.stored().value(), "pending");
    EXPECT_EQ(episodes[1].stage.value(), "");
    EXPECT_EQ(db::get_project(ready)->status.stored().value(), "ready");
}

} // namespace
