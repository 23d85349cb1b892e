// The store's ground: where the data lives, the schema, the settings, and store errors.

#include "app/db/data_dir.h"
#include "app/db/projects.h"
#include "app/db/settings.h"
#include "app/db/store.h"
#include "tests/support/temp_store.h"
#include "tests/support/test_paths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <sqlite3.h>

using test::raw_sql;
using test::raw_text;

namespace {

// Checks the database layer against real SQLite files in temporary folders: where the data folder
// lands, what a new store contains, how older stores are upgraded, how settings are merged with
// their defaults, and how failures are reported. Most tests take the same path. The fixture hands
// over a store that is already initialised, raw_sql bends the file into a state under test, a
// public db call runs on it, and raw_text or another db call reads the result. Raw SQL and the db
// calls work on the same client.db, so a change to the schema has to be carried into the
// statements written out here.
struct DataDirCase {
    db::RunMode mode;
    db::Platform platform;
    QString appdata;
    QString expected;
};

TEST(DataDirRule, FollowsRunModePlatformAndEnvironment) {
    // Home and project root are arguments of the rule, like the platform, so the Windows and
    // non-Windows outcomes can both be checked on one machine.
    const QString home = "/home/op";
    const QString root = "/src/vantorel";
    // A packaged Windows run uses the appdata folder and falls back to home when that text is
    // empty. The "C:/ignored" rows prove that other platforms and development runs disregard
    // appdata even when it is set.
    const std::vector<DataDirCase> cases = {
        {db::RunMode::Packaged, db::Platform::Windows, "C:/Users/op/AppData/Roaming",
         "C:/Users/op/AppData/Roaming/Vantorel"},
        {db::RunMode::Packaged, db::Platform::Windows, "", "/home/op/Vantorel"},
        {db::RunMode::Packaged, db::Platform::Other, "C:/ignored", "/home/op/.vantorel/Vantorel"},
        {db::RunMode::Development, db::Platform::Windows, "C:/ignored", "/src/vantorel/data"},
        {db::RunMode::Development, db::Platform::Other, "", "/src/vantorel/data"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(db::data_dir_rule(c.mode, c.platform, c.appdata, home, root), c.expected)
            << c.expected.toStdString();
}

TEST(DataDirRule, SetupCreatesNestedFolderAndRefusesAFile) {
    QTemporaryDir temp;
    // Two missing parents and a non-ASCII last part: setup must create the whole chain, not just
    // the final folder.
    const QString nested = temp.filePath("a/b/数据");
    db::setup(nested);
    EXPECT_TRUE(QFileInfo(nested).isDir());
    EXPECT_EQ(db::data_dir(), QFileInfo(nested).absoluteFilePath());

    // A plain file in the place of a parent folder makes creation fail whatever rights the user
    // running the tests has.
    QFile blocker(temp.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    try {
        db::setup(temp.filePath("file/inside"));
        // FAIL records the failure and returns from the test, so it is reached only when setup
        // throws nothing.
        FAIL() << "a folder under a file cannot be created";
    } catch (const db::Error& e) {
        EXPECT_TRUE(e.message().startsWith("无法创建数据目录")) << e.what();
    }
}

// Gives these tests their own suite name; the prepared store, path() and dir() come from the base
// fixture.
class Store : public test::TempStore {};

TEST_F(Store, FreshStoreHasItsObjectsAndTheDefaults) {
    EXPECT_TRUE(QFile::exists(path("client.db")));
    const QString objects = raw_text("SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master "
                                     "WHERE name NOT LIKE 'sqlite_%' ORDER BY rowid)");
    EXPECT_EQ(objects,
              "projects,settings,licenses,episodes,idx_episodes_pid,companies,inbox_folders,"
              "license_projects,idx_license_projects_pid,profiles,project_profiles,variant_episodes");
    EXPECT_EQ(raw_text("SELECT count(*) FROM settings"), "65");
    EXPECT_EQ(raw_text("PRAGMA user_version"), QString::number(db::SCHEMA_VERSION));
    EXPECT_EQ(raw_text("PRAGMA journal_mode"), "wal");

    const db::Settings settings = db::get_settings();
    EXPECT_EQ(settings, db::default_settings());
    EXPECT_EQ(settings.size(), 65);
    EXPECT_EQ(settings.keys().first(), "concurrency");
    EXPECT_EQ(settings.keys().mid(56, 4), (QStringList{"inbox_settle_seconds", "inbox_default_licensor",
                                                       "inbox_hold_without_filing", "poster_enabled"}));
    EXPECT_EQ(settings.keys().mid(60), (QStringList{"subtitle_burn", "subtitle_safe_bottom",
                                                    "subtitle_safe_width", "subtitle_mask", "subtitle_vtt"}));
    EXPECT_EQ(settings["subtitle_burn"], "none");
    EXPECT_EQ(settings["subtitle_safe_bottom"], "22");
    EXPECT_EQ(settings["subtitle_safe_width"], "78");
    EXPECT_EQ(settings["subtitle_mask"], "blur");
    EXPECT_EQ(settings["subtitle_vtt"], "0");
    EXPECT_EQ(settings["inbox_default_licensor"], "");
    EXPECT_EQ(settings["inbox_hold_without_filing"], "1");
    EXPECT_EQ(settings["poster_enabled"], "1");
    EXPECT_EQ(settings["output_dir"], QDir::toNativeSeparators(path("output")));
    EXPECT_EQ(settings["license_dir"], QDir::toNativeSeparators(path("licenses")));
    EXPECT_TRUE(settings["server_url"].startsWith("https://"));
    // The store creates neither of the two default folders.
    EXPECT_FALSE(QFile::exists(path("output")));
    EXPECT_FALSE(QFile::exists(path("licenses")));
}

TEST_F(Store, ColumnsTypesAndDefaultsAreThoseOfTheTables) {
    auto columns = [](const QString& table) {
        return raw_text(
            QStringLiteral("SELECT group_concat(name || ' ' || type || ' ' || \"notnull\" || ' ' || "
                           "ifnull(dflt_value, '-'), '|') FROM pragma_table_info('%1')")
                .arg(table));
    };
    EXPECT_EQ(columns("projects"),
              "id INTEGER 0 -|name TEXT 1 -|source_dir TEXT 1 -|licensor TEXT 0 ''|"
              "status TEXT 0 'queue'|current_stage TEXT 0 '排队中，等待制作'|progress REAL 0 0|"
              "total_episodes INTEGER 0 0|done_episodes INTEGER 0 0|output_name TEXT 0 ''|"
              "created_at TEXT 0 -|updated_at TEXT 0 -|filing_no TEXT 0 ''|start_at TEXT 0 ''|"
              "ocr_band TEXT 0 ''|cover_prompt TEXT 0 ''|cover_choice TEXT 0 ''|cover_ai TEXT 0 ''");
    EXPECT_EQ(columns("episodes"),
              "id INTEGER 0 -|project_id INTEGER 1 -|idx INTEGER 1 -|src_name TEXT 1 -|"
              "status TEXT 0 'pending'|stage TEXT 0 ''|duration REAL 0 0|"
              "has_subtitle INTEGER 0 0|created_at TEXT 0 -|"
              "error TEXT 0 ''|encoder TEXT 0 ''|subtitle_translated TEXT 0 "
              "''|qc_verdict TEXT 0 ''|qc_json TEXT 0 ''|"
              "sha256 TEXT 0 ''|srt_sha256 TEXT 0 ''|out_name TEXT 0 ''|"
              "subtitle_from TEXT 0 ''|ocr_uncertain INTEGER 0 0|burned_lang TEXT 0 ''|burn_mask TEXT 0 ''");
    EXPECT_EQ(columns("companies"),
              "id INTEGER 0 -|name TEXT 1 -|short_name TEXT 0 ''|credit_code TEXT 0 ''|"
              "legal_person TEXT 0 ''|address TEXT 0 ''|contact TEXT 0 ''|phone TEXT 0 ''|"
              "email TEXT 0 ''|stamp_path TEXT 0 ''|is_default INTEGER 0 0|"
              "created_at TEXT 0 -|updated_at TEXT 0 -");
    EXPECT_EQ(columns("licenses"),
              "id INTEGER 0 -|name TEXT 1 -|content TEXT 0 ''|contract_no TEXT 0 ''|"
              "start_date TEXT 0 ''|end_date TEXT 0 ''|file_path TEXT 0 ''|created_at TEXT 0 -|"
              "licensor TEXT 0 ''");
    EXPECT_EQ(columns("settings"), "key TEXT 0 -|value TEXT 0 -");
    EXPECT_EQ(raw_text("SELECT sql FROM sqlite_master WHERE name = 'idx_episodes_pid'"),
              "CREATE INDEX idx_episodes_pid ON episodes(project_id)");
}

TEST_F(Store, AStoreOfTheFirstSchemaGainsTheEpisodeColumnsAndKeepsItsRows) {
    // As the first version left it: no error or encoder column, schema version 1.
    raw_sql("DROP TABLE episodes");
    // Just the episodes table goes back to its old form; projects keeps its present columns. The
    // upgrade from version 1 therefore also has to cope with columns that already exist.
    raw_sql(
        "CREATE TABLE episodes (id INTEGER PRIMARY KEY AUTOINCREMENT, project_id INTEGER NOT NULL,"
        " idx INTEGER NOT NULL, src_name TEXT NOT NULL, status TEXT DEFAULT 'pending',"
        " stage TEXT DEFAULT '', duration REAL DEFAULT 0, has_subtitle INTEGER DEFAULT 0, created_at TEXT)");
    raw_sql("PRAGMA user_version = 1");
    const qint64 id = db::create_project("旧", "/素材", "", 1);
    // Inserted by hand so that the row names only columns the old table has.
    raw_sql(QStringLiteral(
                "INSERT INTO episodes(project_id, idx, src_name, status) VALUES(%1, 1, 'a.mp4', 'done')")
                .arg(id));

    db::init_db();
    db::init_db(); // a second start changes nothing more
    EXPECT_EQ(raw_text("PRAGMA user_version"), QString::number(db::SCHEMA_VERSION));
    const auto episodes = db::list_episodes(id);
    // Asserted rather than expected, because the lines below index into the list.
    ASSERT_EQ(episodes.size(), 1u);
    EXPECT_EQ(episodes[0].status.stored().value_or(""), "done");
    // The "<null>" fallback tells NULL from an empty text: a row older than the column must read
    // as '', the column's default.
    EXPECT_EQ(episodes[0].error.value_or("<null>"), "");
    db::update_episode(id, 1, {{"error", "源文件无法读取或已损坏"}, {"encoder", "libx264"}});
    // Read again from the store, since `episodes` is a snapshot taken before the update.
    EXPECT_EQ(db::list_episodes(id)[0].error.value_or(""), "源文件无法读取或已损坏");
    EXPECT_EQ(db::list_episodes(id)[0].encoder.value_or(""), "libx264");
    // The delivery check's columns came with the same start, empty: never checked.
    EXPECT_EQ(episodes[0].qc_verdict.value_or("<null>"), "");
    EXPECT_EQ(episodes[0].sha256.value_or("<null>"), "");
}

TEST_F(Store, AStoreOfTheSecondSchemaGainsTheCheckColumnsAndKeepsItsRows) {
    const qint64 id = db::create_project("旧", "/素材", "", 2);
    db::replace_episodes(id, {"a.mp4", "b.mp4"});
    db::update_episode(id, 1, {{"encoder", "libx264"}});
    // Dropping these columns from a current table imitates version 2. Later columns such as
    // out_name stay, so the upgrade meets a mixture of missing and present ones.
    for (const char* column : {"qc_verdict", "qc_json", "sha256", "srt_sha256"})
        raw_sql(QStringLiteral("ALTER TABLE episodes DROP COLUMN %1").arg(column));
    raw_sql("PRAGMA user_version = 2");

    db::init_db();
    EXPECT_EQ(raw_text("PRAGMA user_version"), QString::number(db::SCHEMA_VERSION));
    const auto episodes = db::list_episodes(id);
    ASSERT_EQ(episodes.size(), 2u);
    // The encoder was written before the upgrade, so it shows that stored values survive and not
    // merely the number of rows.
    EXPECT_EQ(episodes[0].encoder.value_or(""), "libx264");
    EXPECT_EQ(episodes[1].src_name, "b.mp4");
    // Episode numbers start at 1 while the list starts at 0, so episode 2 is read back as element
    // 1. The 64 letters have the length of a SHA-256 in hex.
    db::update_episode(id, 2, {{"qc_verdict", "需复核"}, {"sha256", QString(64, 'a')}});
    EXPECT_EQ(db::list_episodes(id)[1].qc_verdict.value_or(""), "需复核");
    EXPECT_EQ(db::list_episodes(id)[1].sha256.value_or(""), QString(64, 'a'));
}

TEST_F(Store, AStoreBeforeFilingNumbersGainsThemAndKeepsEveryRow) {
    // As version 5 left it: projects without a filing number, episodes without a delivered name.
    raw_sql("DROP TABLE projects");
    raw_sql("CREATE TABLE projects (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL,"
            " source_dir TEXT NOT NULL, licensor TEXT DEFAULT '', status TEXT DEFAULT 'queue',"
            " current_stage TEXT DEFAULT '排队中，等待制作', progress REAL DEFAULT 0,"
            " total_episodes INTEGER DEFAULT 0, done_episodes INTEGER DEFAULT 0,"
            " output_name TEXT DEFAULT '', created_at TEXT, updated_at TEXT)");
    raw_sql("ALTER TABLE episodes DROP COLUMN out_name");
    raw_sql("PRAGMA user_version = 5");
    // The first row in the rebuilt, empty table gets id 1; the episode inserted below and
    // get_project(1) rely on that.
    raw_sql(
        "INSERT INTO projects(name, source_dir, licensor, status) VALUES('旧剧', '/素材', '青禾', 'ready')");
    // Sets just the two required columns, so a row that otherwise lives on defaults goes through
    // the upgrade too.
    raw_sql("INSERT INTO projects(name, source_dir) VALUES('第二部', '/素材2')");
    raw_sql("INSERT INTO episodes(project_id, idx, src_name, status) VALUES(1, 1, '第1集.mp4', 'done')");

    db::init_db();
    // The second start must find nothing left to do; adding a column again would be an SQL error.
    db::init_db();
    EXPECT_EQ(raw_text("PRAGMA user_version"), QString::number(db::SCHEMA_VERSION)); // and on to the newest
    const auto projects = db::list_projects();
    ASSERT_EQ(projects.size(), 2u);
    const auto old = db::get_project(1);
    ASSERT_TRUE(old);
    EXPECT_EQ(old->name, "旧剧");
    EXPECT_EQ(old->licensor.value_or(""), "青禾");
    EXPECT_EQ(old->status.stored().value_or(""), "ready");
    EXPECT_EQ(old->filing_no.value_or("<null>"), "");
    ASSERT_EQ(db::list_episodes(1).size(), 1u);
    EXPECT_EQ(db::list_episodes(1)[0].out_name.value_or("<null>"), "");
    db::update_project(1, {{"filing_no", "（2025）某微短剧备字第 001 号"}});
    EXPECT_EQ(db::get_project(1)->filing_no.value_or(""), "（2025）某微短剧备字第 001 号");
    // A project created after the upgrade writes the new column on insert, where the line above
    // reached it through an update.
    const qint64 fresh = db::create_project("新剧", "/素材3", "", 2, "备字第 7 号");
    EXPECT_EQ(db::get_project(fresh)->filing_no.value_or(""), "备字第 7 号");
}

TEST_F(Store, AStoreBeforeBurnedInSubtitlesGainsTheirColumnsAndKeepsEveryRow) {
    // As version 8 left it: no subtitle band, no record of where a subtitle came from.
    const qint64 id = db::create_project("旧剧", "/素材", "青禾", 1, "备字第 7 号");
    db::replace_episodes(id, {"第1集.mp4"});
    db::update_episode(id, 1, {{"status", "done"}, {"has_subtitle", 1}, {"encoder", "libx264"}});
    raw_sql("ALTER TABLE projects DROP COLUMN ocr_band");
    for (const char* column : {"subtitle_from", "ocr_uncertain"})
        raw_sql(QStringLiteral("ALTER TABLE episodes DROP COLUMN %1").arg(column));
    raw_sql("PRAGMA user_version = 8");

    db::init_db();
    db::init_db();
    EXPECT_EQ(raw_text("PRAGMA user_version"), QString::number(db::SCHEMA_VERSION));
    const auto project = db::get_project(id);
    EXPECT_EQ(project->filing_no.value_or(""), "备字第 7 号");
    EXPECT_EQ(project->ocr_band.value_or("<null>"), "");
    const auto episodes = db::list_episodes(id);
    ASSERT_EQ(episodes.size(), 1u);
    EXPECT_EQ(episodes[0].has_subtitle.value_or(0), 1);
    EXPECT_EQ(episodes[0].encoder.value_or(""), "libx264");
    EXPECT_EQ(episodes[0].subtitle_from.value_or("<null>"), "");
    EXPECT_EQ(episodes[0].ocr_uncertain.value_or(-1), 0);
    const qint64 fresh = db::create_project("新剧", "/素材2", "", 2, "", "70-90");
    EXPECT_EQ(db::get_project(fresh)->ocr_band.value_or(""), "70-90");
}

TEST_F(Store, InitKeepsStoredValuesAndRestoresMissingRows) {
    db::save_settings({{"concurrency", "4"}});
    raw_sql("DELETE FROM settings WHERE key = 'perf_mode'");
    EXPECT_EQ(db::get_settings()["perf_mode"], "balanced"); // the default stands in
    // Start-up must insert missing rows without replacing existing ones: perf_mode returns as a
    // row, and the 4 saved for concurrency stays.
    db::init_db();
    EXPECT_EQ(db::get_settings()["concurrency"], "4");
    // Read with raw SQL because get_settings would answer "balanced" even if the row were still
    // missing.
    EXPECT_EQ(raw_text("SELECT value FROM settings WHERE key = 'perf_mode'"), "balanced");
}

TEST_F(Store, SaveSkipsUnknownKeysAndKeepsForeignRows) {
    db::save_settings({{"concurrency", "3"}, {"not_a_setting", "x"}});
    EXPECT_EQ(db::get_settings()["concurrency"], "3");
    EXPECT_EQ(raw_text("SELECT count(*) FROM settings WHERE key = 'not_a_setting'"), "0");

    // A row written by an older client is read but never written.
    raw_sql("INSERT INTO settings VALUES ('legacy_key', 'old')");
    const db::Settings read = db::get_settings();
    EXPECT_EQ(read["legacy_key"], "old");
    // Keys without a default come after the known ones, so the order of the known settings is not
    // disturbed.
    EXPECT_EQ(read.keys().last(), "legacy_key");
    db::Settings changed = read;
    changed.set("legacy_key", "new");
    // Saves the complete map, as a caller would after changing one entry; the unknown key in it is
    // passed over without an error.
    db::save_settings(changed);
    EXPECT_EQ(raw_text("SELECT value FROM settings WHERE key = 'legacy_key'"), "old");
}

TEST_F(Store, StoredEmptyValueWinsOverTheDefault) {
    // An empty text is a stored choice, unlike a missing row: output_dir has a non-empty default,
    // which must not come back here.
    db::save_settings({{"output_dir", ""}});
    EXPECT_EQ(db::get_settings()["output_dir"], "");
}

TEST_F(Store, CorruptDatabaseIsAClearError) {
    // Pages left in the write-ahead log could be read in place of the junk, so the side files go
    // first.
    QFile::remove(path("client.db-wal"));
    QFile::remove(path("client.db-shm"));
    QFile file(path("client.db"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The junk must not be empty, because SQLite accepts a file of zero bytes as a new database.
    file.write(QByteArray(8192, 'x'));
    file.close();
    try {
        db::get_settings();
        FAIL() << "a file of junk is not a database";
    } catch (const db::Error& e) {
        EXPECT_TRUE(e.message().contains("数据库文件已损坏")) << e.what();
        EXPECT_TRUE(e.message().contains("client.db")) << e.what();
    }
}

TEST_F(Store, LockedDatabaseFailsAfterTheBusyTimeoutAndRollsBack) {
    const qint64 id = db::create_project("甲", "/src", "", 0);
    // Shortened so that the wait for the lock takes a fifth of a second. The setting outlives this
    // call, which is why 30 seconds are set again below.
    db::set_busy_timeout(std::chrono::milliseconds(200));
    // A second connection holds the write lock, as another process would.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(db::db_path().toUtf8().constData(), &other), SQLITE_OK);
    // IMMEDIATE takes the write lock at once; a plain BEGIN would take none until its first write.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    try {
        db::update_project(id, {{"current_stage", "x"}});
        FAIL() << "the write lock is held elsewhere";
    } catch (const db::Error& e) {
        EXPECT_TRUE(e.message().contains("占用")) << e.what();
    }
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    db::set_busy_timeout(std::chrono::seconds(30));
    // Still the default stage, so the refused update left nothing behind. The update that follows
    // shows that writing works again once the lock is gone.
    EXPECT_EQ(db::get_project(id)->current_stage.value(), "排队中，等待制作");
    db::update_project(id, {{"current_stage", "y"}});
    EXPECT_EQ(db::get_project(id)->current_stage.value(), "y");
}

TEST_F(Store, TwoProcessesWritingAtOnceLoseNothing) {
    const qint64 id = db::create_project("并发", "/src", "", 3);
    db::replace_episodes(id, {"1.mp4", "2.mp4", "3.mp4"});
    const int count = 150;
    QProcess first, second;
    // Both processes are started before either is waited for, so that their writes can overlap.
    for (QProcess* p : {&first, &second})
        p->start(test::store_hammer_program(), {dir(), QString::number(id), QString::number(count)});
    for (QProcess* p : {&first, &second}) {
        ASSERT_TRUE(p->waitForFinished(120000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    }
    // Each process has to leave 150 companies, 300 together; a write lost to a lock would lower
    // the count.
    EXPECT_EQ(raw_text("SELECT count(*) FROM companies"), QString::number(2 * count));
    EXPECT_EQ(raw_text("PRAGMA integrity_check"), "ok");
    // The last write to the shared project row must carry 149, whichever process finishes last.
    EXPECT_EQ(db::get_project(id)->current_stage.value(), QString::number(count - 1));
}

} // namespace
