// The four pages of one small, representative project, compared byte for byte with copies that
// were reviewed by eye. Everything that would vary between runs is fixed: the clock, the device,
// the record timestamps and the file times; the media are made bit-exact by the real ffmpeg.
// The data directory's path is the one thing replaced (by @DATA@) before comparing.
//
// After a deliberate change to the pages, rewrite the copies with VANTOREL_UPDATE_GOLDEN=1 and
// review the difference before committing it.

#include "app/db/companies.h"
#include "app/db/projects.h"
#include "app/db/settings.h"
#include "app/docs/document_set.h"
#include "app/rules/output_folder.h"
#include "tests/support/docs_media.h"
#include "tests/support/temp_store.h"
#include "tests/support/test_paths.h"

#include <QDir>
#include <QFile>

namespace {

const QString GOLDEN = test::fixtures_dir() + QStringLiteral("/docs/golden");

class DocsGolden : public test::TempStore {
protected:
    // Three episodes: one not started, one delivered (the sample, with a subtitle), one failed
    // with a name full of characters that need escaping.
    qint64 representative_project() {
        const qint64 company = db::create_company({{"name", "青禾<影视>&\"文化\"有限公司"},
                                                   {"credit_code", "91310000MA1FL0000X"},
                                                   {"address", "上海市徐汇区漕溪北路 88 号"},
                                                   {"phone", "021-5555 0000"}});
        db::create_company({{"name", "备用公司"}});
        db::set_default_company(company);

        const QString source = path("素材 A&B");
        const QString name = "A&B<剧>'\"集";
        const qint64 id = db::create_project(name, source, "星河<原创>&'影业'", 3);
        db::replace_episodes(id, {"第01集.mkv", "第02集.mkv", "第03集 <番外>&'终'.mkv"});
        db::update_episode(id, 2, {{"status", "done"}, {"duration", 2.02}, {"has_subtitle", 1}});
        db::update_episode(id, 3, {{"status", "failed"}, {"duration", 63.456}});
        test::raw_sql(
            "UPDATE projects SET created_at = '2024-05-01 08:00:00', updated_at = '2024-05-01 09:12:34'");
        test::raw_sql("UPDATE episodes SET created_at = '2024-05-01 08:00:05'");

        const QString out = rules::project_output_dir(db::get_settings().value("output_dir"), name);
        test::docs_make_clip(QDir(source).filePath("第02集.mkv"), test::DocsClip::Source);
        test::docs_make_clip(QDir(out).filePath("第02集.mp4"), test::DocsClip::Output);
        QDir().mkpath(out);
        QFile::copy(test::fixtures_dir() + QStringLiteral("/docs/cover.jpg"),
                    QDir(out).filePath("cover.jpg"));
        test::docs_set_mtime(QDir(source).filePath("第02集.mkv"), QDateTime(QDate(2024, 5, 1), QTime(8, 30)));
        test::docs_set_mtime(QDir(out).filePath("第02集.mp4"), QDateTime(QDate(2024, 5, 1), QTime(9, 10)));
        return id;
    }

    static docs::Options fixed() {
        docs::Options options;
        options.clock = [] { return QDateTime(QDate(2024, 5, 6), QTime(10, 0)); };
        options.device_label = "Windows · EDIT-PC-01";
        options.platform = "windows";
        return options;
    }
};

QString first_difference(const QString& actual, const QString& expected) {
    const QStringList a = actual.split('\n');
    const QStringList e = expected.split('\n');
    for (qsizetype i = 0; i < std::max(a.size(), e.size()); ++i) {
        const QString left = i < a.size() ? a[i] : "<end>";
        const QString right = i < e.size() ? e[i] : "<end>";
        if (left != right)
            return QStringLiteral("line %1\n  actual:   %2\n  expected: %3")
                .arg(i + 1)
                .arg(left.left(300), right.left(300));
    }
    return {};
}

TEST_F(DocsGolden, RepresentativeProjectMatchesTheReviewedPages) {
    const docs::Result result = docs::generate(representative_project(), std::nullopt, fixed());
    const bool update = qEnvironmentVariableIsSet("VANTOREL_UPDATE_GOLDEN");
    const QString data = QDir::toNativeSeparators(dir());
    for (const QString name : {"01-rights.html", "02-engineering.html", "03-creation.html", "index.html"}) {
        QFile file(QDir(QDir::fromNativeSeparators(result.dir)).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        QByteArray bytes = file.readAll();
#ifdef Q_OS_WIN
        bytes.replace("\r\n", "\n"); // the copies keep the Linux line ending
#endif
        const QByteArray actual = bytes.replace(data.toUtf8(), "@DATA@");
        const QString golden = QDir(GOLDEN).filePath(name);
        if (update) {
            QDir().mkpath(GOLDEN);
            test::docs_write(golden, actual);
            continue;
        }
        QFile expected_file(golden);
        ASSERT_TRUE(expected_file.open(QIODevice::ReadOnly))
            << "missing golden copy " << golden.toStdString();
        const QByteArray expected = expected_file.readAll();
        EXPECT_TRUE(actual == expected)
            << name.toStdString() << " differs at "
            << first_difference(QString::fromUtf8(actual), QString::fromUtf8(expected)).toStdString();
    }
    if (update)
        GTEST_SKIP() << "golden copies rewritten in " << GOLDEN.toStdString() << "; review them";
}

} // namespace
