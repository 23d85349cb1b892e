// Licence records: dates and the reminder window in local time, free-text dates, the copy of a
// licence document into the licence folder, the save rule, the publish warning, and a store of
// the previous schema gaining the licensor column.

#include "app/db/companies.h"
#include "app/db/licenses.h"
#include "app/db/settings.h"
#include "app/db/store.h"
#include "app/rules/license_dates.h"
#include "app/rules/license_files.h"
#include "app/rules/license_rules.h"
#include "tests/support/media.h"
#include "tests/support/temp_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <ctime>
#include <unistd.h>

using test::raw_sql;
using test::raw_text;

namespace {

// Checks the licence code at two levels. The date tests build records in memory and pass today in
// as a fixed date, so their results do not depend on the clock. The fixture tests run against a
// temporary store and real folders, where saving goes from field checks through the document copy
// to the database row. Expected failures come back as a Refusal with a title and message, while a
// database error is thrown. Several tests change the process or file permissions, so their setup
// and restore order matters.
db::License licence(const QString& end, const QString& start = {}, const QString& licensor = {},
                    const QString& name = QStringLiteral("授权")) {
    db::License l;
    l.name = name;
    l.start_date = start;
    l.end_date = end;
    l.licensor = licensor;
    return l;
}

// Hidden files are listed too, so a leftover temporary file with a leading dot would be noticed.
// The result is sorted by name, which lets callers compare whole lists, and a folder that does not
// exist gives an empty list.
QStringList files_in(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// A file this process cannot read: permissions for a normal user; root reads through those, so
// there a file of the kernel's that opens but refuses every read.
QString unreadable_file(const QString& dir) {
    if (geteuid() == 0)
        return QStringLiteral("/proc/self/clear_refs");
    const QString path = QDir(dir).filePath("locked.pdf");
    test::write_file(path, "secret");
    // An empty permission set removes read access for owner, group and others. It has to follow
    // the write, which needs the file to be writable.
    QFile::setPermissions(path, QFileDevice::Permissions());
    return path;
}

// A folder no file can be created in, for the same two kinds of user.
QString unwritable_folder(const QString& dir) {
    if (geteuid() == 0)
        return QStringLiteral("/proc/self");
    const QString path = QDir(dir).filePath("readonly");
    QDir().mkpath(path);
    // Read and execute stay on, so the folder can still be entered and listed afterwards; the
    // missing write bit is what stops new files.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    return path;
}

class Licences : public test::TempStore {
protected:
    // Settings whose licence folder is `folder` (the default one when empty).
    db::Settings with_folder(const QString& folder = {}) {
        db::Settings settings = db::get_settings();
        // An empty argument leaves the setting as get_settings() returned it, which is how a test
        // reaches the default folder.
        if (!folder.isEmpty())
            settings.set(db::key::license_dir, folder);
        return settings;
    }
    // Writes a document into a folder of its own, apart from the licence folder, so that storing
    // it really has to copy. Calling it again with the same name replaces the content at the same
    // path.
    QString source(const QString& name, const QByteArray& content = "%PDF-1.4 授权") {
        const QString folder = path("原件");
        QDir().mkpath(folder);
        const QString file = QDir(folder).filePath(name);
        test::write_file(file, content);
        return file;
    }
};

TEST(LicenceDates, ReadsDatesAndLeavesFreeTextAlone) {
    // An empty second value means the text must not be read as a date. Padding, slashes, dots,
    // year-month-day characters and full-width digits are accepted, but the calendar is checked:
    // 29 February passes in 2024 and fails in 2026. A range or a bare run of digits is refused
    // rather than half read.
    const std::vector<std::pair<QString, QString>> cases = {
        {"2026-11-30", "2026-11-30"},
        {" 2026-11-30 ", "2026-11-30"},
        {"2026/1/5", "2026-01-05"},
        {"2026.01.05", "2026-01-05"},
        {"2026年1月5日", "2026-01-05"},
        {"２０２６－１１－３０", "2026-11-30"},
        {"2024-02-29", "2024-02-29"},
        {"2026-02-29", ""},
        {"2026-13-01", ""},
        {"长期", ""},
        {"2026年底", ""},
        {"", ""},
        {"30/11/2026", ""},
        {"2026-11-30 至 2027-11-30", ""},
        {"20261130", ""},
    };
    for (const auto& [text, expected] : cases) {
        const auto date = rules::parse_license_date(text);
        // A failed parse is turned into a null QString, which compares equal to the empty expected
        // text.
        EXPECT_EQ(date ? rules::license_date_text(*date) : QString(), expected) << text.toStdString();
    }
}

TEST(LicenceDates, TheReminderWindowEndsOnItsLastDay) {
    // With 30 days of notice from 1 November the window closes on 1 December, so the first two
    // cases sit on either side of that edge. With 0 days only the final day itself counts as
    // expiring.
    const QDate today(2026, 11, 1);
    struct Case {
        QString end;
        int remind;
        rules::Standing standing;
        QString remaining;
    };
    const std::vector<Case> cases = {
        {"2026-12-01", 30, rules::Standing::expiring, "30 天"}, // the window's last day
        {"2026-12-02", 30, rules::Standing::valid, "31 天"},    // one day beyond it
        {"2026-11-02", 30, rules::Standing::expiring, "1 天"},
        {"2026-11-01", 30, rules::Standing::expiring, "今天到期"}, // valid to the end of its day
        {"2026-10-31", 30, rules::Standing::expired, "已过期 1 天"},
        {"2025-11-01", 30, rules::Standing::expired, "已过期 365 天"},
        {"2026-11-01", 0, rules::Standing::expiring, "今天到期"},
        {"2026-11-02", 0, rules::Standing::valid, "1 天"},
        {"长期有效", 30, rules::Standing::unknown, "日期无法识别"},
        {"", 30, rules::Standing::unknown, "—"},
    };
    for (const Case& c : cases) {
        const db::License l = licence(c.end);
        const rules::Term term = rules::term_of(l, today, c.remind);
        EXPECT_EQ(term.standing, c.standing) << c.end.toStdString() << " / " << c.remind;
        // The text needs the record as well as the term: an empty end date and an unreadable one
        // both have the standing unknown, yet the first shows a dash and the second says the date
        // is not recognised.
        EXPECT_EQ(rules::remaining_text(l, term), c.remaining) << c.end.toStdString();
    }
}

TEST(LicenceDates, TodayIsTheLocalCalendarDay) {
    // 2026-11-30 12:00 UTC is already 1 December east of UTC+12 and still 30 November west of UTC.
    const QDateTime noon_utc(QDate(2026, 11, 30), QTime(12, 0), Qt::UTC);
    // The zone is process-wide state, so the old value is kept and put back for the tests that run
    // later.
    const QByteArray before = qgetenv("TZ");
    const auto in_zone = [&](const char* tz) {
        qputenv("TZ", tz);
        // The C library keeps the zone it last read, so a changed TZ has to be followed by tzset()
        // before a local time is worked out.
        tzset();
        return rules::local_day(noon_utc);
    };
    // Noon plus fourteen hours is 02:00 on 1 December; noon minus ten hours is 02:00 on 30
    // November. One instant therefore gives two calendar days.
    const QDate east = in_zone("XYZ-14"); // POSIX signs: fourteen hours ahead of UTC
    const QDate west = in_zone("XYZ+10");
    // A null array means TZ was not set at all, which differs from set but empty, so the variable
    // is removed instead of being written back as an empty string.
    if (before.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", before);
    tzset();
    EXPECT_EQ(east, QDate(2026, 12, 1));
    EXPECT_EQ(west, QDate(2026, 11, 30));
    // So a licence ending on 30 November has run out in the east and ends today in the west.
    EXPECT_EQ(rules::term_of(licence("2026-11-30"), east, 30).standing, rules::Standing::expired);
    EXPECT_EQ(rules::remaining_text(licence("2026-11-30"), rules::term_of(licence("2026-11-30"), west, 30)),
              "今天到期");
}

TEST(LicenceDates, RemindDaysCountsAndTexts) {
    const std::vector<std::pair<QString, int>> settings = {{"15", 15}, {"０７", 7}, {"-5", 0},
                                                           {"x", 30},  {"", 30},    {"5.5", 30}};
    for (const auto& [value, days] : settings)
        EXPECT_EQ(rules::remind_days({{"license_remind_days", value}}), days) << value.toStdString();
    EXPECT_EQ(rules::remind_days({}), 30);

    const QDate today(2026, 11, 1);
    const std::vector<db::License> list = {licence("2026-11-20"), licence("2026-11-30"),
                                           licence("2026-10-01"), licence("2027-06-01"),
                                           licence("长期"),       licence("")};
    const rules::Counts counts = rules::count_terms(list, today, 30);
    EXPECT_EQ(counts.total, 6);
    EXPECT_EQ(counts.expiring, 2);
    EXPECT_EQ(counts.expired, 1);
    // "长期" is written and cannot be read; the last has no date written at all.
    EXPECT_EQ(counts.unknown, 1);
    EXPECT_EQ(counts.undated, 1);
    EXPECT_EQ(counts.due(), 3);
    EXPECT_EQ(rules::license_stats(counts, 30),
              "共 6 份 · 2 份 30 天内到期 · 1 份已过期 · 1 份日期无法识别 · 1 份未填写日期");
    const rules::Counts undated = rules::count_terms({licence(""), licence("  ")}, today, 30);
    EXPECT_EQ(undated.unknown, 0);
    EXPECT_EQ(rules::license_stats(undated, 30), "共 2 份 · 0 份 30 天内到期 · 0 份已过期 · 2 份未填写日期");
    EXPECT_EQ(rules::license_stats(rules::Counts{}, 15), "共 0 份 · 0 份 15 天内到期 · 0 份已过期");
    EXPECT_EQ(rules::reminder_text(counts, 30), "2 份授权将在 30 天内到期，1 份已过期");
    EXPECT_EQ(rules::reminder_text({.total = 1, .expiring = 1}, 7), "1 份授权将在 7 天内到期");
    EXPECT_EQ(rules::reminder_text({.total = 1, .expired = 1}, 7), "1 份授权已过期");
    EXPECT_EQ(rules::reminder_text({.total = 4, .unknown = 4}, 7), "");
}

TEST(LicenceDates, PublishWarningNamesTheLicensorsLicences) {
    const QDate today(2026, 12, 10);
    struct Case {
        const char* what;
        std::vector<db::License> list;
        QString licensor;
        QString warning;
    };
    // One licence covering today is enough for silence, whatever older ones say. Otherwise the
    // text depends on whether the licensor's licences have ended, have not begun or have no
    // readable end. Licensor names match despite surrounding spaces, so the second case lists both
    // 甲 and 乙, while the 2030 licence of another licensor neither covers today nor supplies the
    // date. A licensor with no records gives no warning.
    const std::vector<Case> cases = {
        {"one covers today",
         {licence("2026-11-30", "2025-12-01", "星河", "旧约"),
          licence("2027-11-30", "2026-12-01", "星河", "续约")},
         "星河",
         ""},
        {"ended; the latest end is named",
         {licence("2026-11-30", "", "星河", "甲"), licence("2025-06-30", "", " 星河 ", "乙"),
          licence("2030-01-01", "", "别家", "丙")},
         "星河",
         "授权方「星河」的授权已于 2026-11-30 到期\n相关授权：「甲」、「乙」"},
        {"ends today: still covered", {licence("2026-12-10", "2026-01-01", "星河")}, "星河", ""},
        {"not begun yet",
         {licence("2027-12-31", "2027-01-01", "星河", "明年")},
         "星河",
         "授权方「星河」的授权自 2027-01-01 起生效，今天不在授权期内\n相关授权：「明年」"},
        {"free-text end",
         {licence("长期", "", "星河", "长约")},
         "星河",
         "授权方「星河」的授权记录没有可识别的到期日期，无法确认今天在授权期内\n相关授权：「长约」"},
        {"none recorded", {licence("2030-01-01", "", "别家")}, "星河", ""},
        {"no licensor", {}, "  ", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rules::publish_warning(c.licensor, c.list, today), c.warning) << c.what;
}

TEST_F(Licences, StoreOfThePreviousSchemaGainsTheLicensorAndKeepsItsRows) {
    // As schema 2 left it: no licensor column.
    raw_sql("DROP TABLE licenses");
    raw_sql("CREATE TABLE licenses (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL,"
            " content TEXT DEFAULT '', contract_no TEXT DEFAULT '', start_date TEXT DEFAULT '',"
            " end_date TEXT DEFAULT '', file_path TEXT DEFAULT '', created_at TEXT)");
    raw_sql("INSERT INTO licenses(name, end_date, created_at) VALUES('旧授权', '2026年底', '2024-01-01 "
            "08:00:00')");
    // The version is set back by hand because the fixture's store is not at schema 2; init_db()
    // has to see the old number to upgrade the rebuilt table.
    raw_sql("PRAGMA user_version = 2");
    // Run twice on purpose: the second call meets a store that is already upgraded and must leave
    // it as it is.
    db::init_db();
    db::init_db();
    EXPECT_EQ(raw_text("PRAGMA user_version"), QString::number(db::SCHEMA_VERSION));
    const auto listed = db::list_licenses();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, "旧授权");
    EXPECT_EQ(listed[0].end_date.value_or(""), "2026年底");
    // The marker tells a null from an empty string. A row older than the column has to read as
    // empty.
    EXPECT_EQ(listed[0].licensor.value_or("<null>"), "");
    EXPECT_EQ(listed[0].created_at.value_or(""), "2024-01-01 08:00:00");
}

TEST_F(Licences, CreateUpdateGetAndDelete) {
    const qint64 id = db::create_license({.name = "甲",
                                          .licensor = "星河",
                                          .contract_no = "HT-1",
                                          .start_date = "2026-01-01",
                                          .end_date = "2026-12-31",
                                          .content = "改编",
                                          .file_path = "/a.pdf"});
    auto stored = db::get_license(id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->licensor.value_or(""), "星河");
    EXPECT_FALSE(stored->created_at.value_or("").isEmpty());
    // Starting from the stored record carries the untouched values into the update, so the
    // contract number is the one thing that changes.
    db::LicenseFields fields = db::license_fields(*stored);
    fields.contract_no = "HT-2";
    EXPECT_TRUE(db::update_license(id, fields));
    EXPECT_EQ(db::get_license(id)->contract_no.value_or(""), "HT-2");
    EXPECT_EQ(db::get_license(id)->created_at, stored->created_at);
    // Updating an id with no row reports false.
    EXPECT_FALSE(db::update_license(id + 100, fields));
    db::delete_license(id);
    EXPECT_FALSE(db::get_license(id));
}

TEST_F(Licences, DocumentsAreCopiedUnderNamesNothingShares) {
    const QString folder = path("授权/文件");
    // The nested target folder does not exist yet; the first store call has to create it.
    const QString original = source("合同.pdf", "first");
    std::vector<QString> copies;
    for (int i = 0; i < 3; ++i) {
        auto stored = rules::store_license_file(original, folder);
        ASSERT_TRUE(std::holds_alternative<QString>(stored))
            << std::get<rules::Refusal>(stored).message.toStdString();
        copies.push_back(std::get<QString>(stored));
    }
    // A space sorts before a dot, so the numbered copies come ahead of the plain name although
    // that one was made first.
    EXPECT_EQ(files_in(folder), (QStringList{"合同 (2).pdf", "合同 (3).pdf", "合同.pdf"}));
    EXPECT_EQ(QFileInfo(copies[1]).fileName(), "合同 (2).pdf");
    // Nothing is overwritten; every copy holds the source's bytes; the source stays.
    QFile first(copies[0]);
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    EXPECT_EQ(first.readAll(), "first");
    EXPECT_TRUE(QFile::exists(original));

    // A file already inside the folder is not copied again.
    auto again = rules::store_license_file(copies[2], folder);
    EXPECT_EQ(std::get<QString>(again), QFileInfo(copies[2]).absoluteFilePath());
    EXPECT_EQ(files_in(folder).size(), 3);
    // Names without a suffix, or with only one.
    for (const QString& name : {QStringLiteral("扫描件"), QStringLiteral(".pdf")}) {
        // The first store call takes the plain name and the second has to number it. The number
        // goes at the very end here: a name like .pdf counts as a whole name, not as a suffix, and
        // becomes ".pdf (2)".
        const QString other = source(name);
        std::get<QString>(rules::store_license_file(other, folder));
        EXPECT_EQ(QFileInfo(std::get<QString>(rules::store_license_file(other, folder))).fileName(),
                  name + " (2)");
    }
}

TEST_F(Licences, DocumentsThatCannotBeCopiedLeaveNothingBehind) {
    const QString folder = path("licenses");
    struct Case {
        const char* what;
        QString source;
        QString target;
        QString title;
        QString starts;
    };
    // A regular file stands where a parent folder is needed, so creating the target fails for root
    // as well.
    test::write_file(path("a-file"), "not a folder");
    const std::vector<Case> cases = {
        {"missing source", path("无此文件.pdf"), folder, "文件不存在", "找不到授权文件："},
        {"a folder as source", path("原件"), folder, "无法读取文件", "无法读取授权文件："},
        {"unreadable source", unreadable_file(dir()), folder, "无法读取文件", "无法读取授权文件："},
        {"folder under a file", source("a.pdf"), path("a-file/licenses"), "无法保存授权文件",
         "授权资料目录无法写入："},
        {"read-only folder", source("b.pdf"), unwritable_folder(dir()), "无法保存授权文件",
         "授权资料目录无法写入："},
    };
    // The second case needs this to exist as a folder; a path with nothing there belongs to the
    // missing-file refusal instead.
    QDir().mkpath(path("原件"));
    for (const Case& c : cases) {
        const auto stored = rules::store_license_file(c.source, c.target);
        ASSERT_TRUE(std::holds_alternative<rules::Refusal>(stored)) << c.what;
        const rules::Refusal refusal = std::get<rules::Refusal>(stored);
        EXPECT_EQ(refusal.title, c.title) << c.what;
        // Only the start of the message is fixed here; the rest is shown on failure.
        EXPECT_TRUE(refusal.message.startsWith(c.starts)) << c.what << ": " << refusal.message.toStdString();
    }
    // No partial copy anywhere: the default folder was never even created.
    EXPECT_FALSE(QFileInfo::exists(folder));
    // Root was given a folder under /proc instead, so there is no read-only folder of the test's
    // own to inspect.
    if (geteuid() != 0) {
        EXPECT_TRUE(files_in(path("readonly")).isEmpty());
    }
}

TEST_F(Licences, SaveRefusesBadInputAndWritesNothing) {
    db::create_company({{"name", "星河传媒"}});
    const QString folder = path("licenses");
    const QString doc = source("合同.pdf");
    struct Case {
        const char* what;
        db::LicenseFields fields;
        QString title;
        QString message;
    };
    // Apart from the last case, the document is a good one, so the refusal comes from the field
    // under test. An empty message means that only the title is compared.
    const std::vector<Case> cases = {
        {"blank name", {.name = "  ", .file_path = doc}, "请填写授权名称", "授权名称不能为空。"},
        {"end before start",
         {.name = "甲", .start_date = "2026-03-01", .end_date = "2026-01-01", .file_path = doc},
         "日期有误",
         "到期日期（2026-01-01）早于开始日期（2026-03-01），请检查授权期限。"},
        {"typed free text",
         {.name = "甲", .end_date = "明年", .file_path = doc},
         "日期有误",
         "到期日期「明年」无法识别，请按 YYYY-MM-DD 填写，例如 2026-11-30。"},
        {"licensor not a company",
         {.name = "甲", .licensor = "不存在的公司", .file_path = doc},
         "授权方不存在",
         "公司列表中没有「不存在的公司」，请先在「公司管理」中新增该公司。"},
        {"missing file", {.name = "甲", .file_path = path("丢失.pdf")}, "文件不存在", ""},
    };
    for (const Case& c : cases) {
        // No id means a new record.
        const auto saved = rules::save_license(std::nullopt, c.fields, with_folder(folder));
        ASSERT_TRUE(std::holds_alternative<rules::Refusal>(saved)) << c.what;
        EXPECT_EQ(std::get<rules::Refusal>(saved).title, c.title) << c.what;
        if (!c.message.isEmpty()) {
            EXPECT_EQ(std::get<rules::Refusal>(saved).message, c.message) << c.what;
        }
    }
    EXPECT_TRUE(db::list_licenses().empty());
    EXPECT_FALSE(QFileInfo::exists(folder)); // no document copied for a refused record

    // A store that refuses the write: the copy made for it is removed again.
    raw_sql("CREATE TRIGGER refuse BEFORE INSERT ON licenses BEGIN SELECT RAISE(ABORT, '磁盘已满'); END");
    // The input is valid and the document gets copied before the insert fails. The failure arrives
    // as an exception, not as a Refusal, and the copy must not outlive it.
    EXPECT_THROW(rules::save_license(std::nullopt, {.name = "甲", .file_path = doc}, with_folder(folder)),
                 db::Error);
    EXPECT_TRUE(files_in(folder).isEmpty());
    EXPECT_TRUE(db::list_licenses().empty());
}

TEST_F(Licences, SaveNormalisesTypedDatesAndKeepsWhatWasNotEdited) {
    // The company has to exist at this point, because a newly typed licensor is checked against
    // the company list.
    const qint64 company = db::create_company({{"name", "星河传媒"}});
    const QString doc = source("合同.pdf");
    const auto created = rules::save_license(std::nullopt,
                                             {.name = " 甲剧授权 ",
                                              .licensor = "星河传媒",
                                              .start_date = "2026/1/5",
                                              .end_date = "2026年12月31日",
                                              .file_path = doc},
                                             with_folder());
    const qint64 id = std::get<qint64>(created);
    db::License stored = *db::get_license(id);
    EXPECT_EQ(stored.name, "甲剧授权");
    EXPECT_EQ(stored.start_date.value_or(""), "2026-01-05");
    EXPECT_EQ(stored.end_date.value_or(""), "2026-12-31");
    // The default folder lies in the data directory.
    EXPECT_EQ(stored.file_path.value_or(""), QFileInfo(path("licenses/合同.pdf")).absoluteFilePath());

    // An edit that leaves the file and the licensor alone copies nothing and keeps a licensor
    // whose company was deleted since.
    db::delete_company(company);
    // Written straight to the table, since save_license() would refuse this text if it were typed
    // as a new date.
    raw_sql(QStringLiteral("UPDATE licenses SET start_date = '签约当日' WHERE id = %1").arg(id));
    // Read after the direct change, so these fields equal the stored ones except for the contract
    // number set next. That equality is what lets the free-text date and the deleted company's
    // name through.
    db::LicenseFields fields = db::license_fields(*db::get_license(id));
    fields.contract_no = "HT-9";
    ASSERT_TRUE(std::holds_alternative<qint64>(rules::save_license(id, fields, with_folder())));
    stored = *db::get_license(id);
    EXPECT_EQ(stored.contract_no.value_or(""), "HT-9");
    EXPECT_EQ(stored.start_date.value_or(""), "签约当日"); // free text, not edited: kept as written
    EXPECT_EQ(stored.licensor.value_or(""), "星河传媒");
    // The stored path already lies in the licence folder; a second copy would have appeared as "合同
    // (2).pdf".
    EXPECT_EQ(files_in(path("licenses")), QStringList{"合同.pdf"});

    // A record removed meanwhile.
    db::delete_license(id);
    // Saving under an id whose row is gone is refused; it does not quietly create a new record.
    const auto gone = rules::save_license(id, fields, with_folder());
    EXPECT_EQ(std::get<rules::Refusal>(gone).title, "授权记录不存在");
}

} // namespace
