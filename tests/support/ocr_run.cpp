#include "tests/support/ocr_run.h"

#include "app/db/settings.h"
#include "app/pipeline/transcode.h"
#include "app/translate/srt.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace test {

const QString TWO_CUES = QStringLiteral("1\n00:00:00,600 --> 00:00:02,400\n你好，世界\n\n"
                                        "2\n00:00:03,000 --> 00:00:05,200\n我们明天早上八点出发\n");
const std::vector<ExpectedCue> TWO_CUES_READ = {{0.6, 2.4, {QStringLiteral("你好，世界")}},
                                                {3.0, 5.2, {QStringLiteral("我们明天早上八点出发")}}};

namespace {

double seconds_of(const QString& stamp) {
    static const QRegularExpression form(QStringLiteral(R"((\d+):(\d+):(\d+),(\d+))"));
    const auto m = form.match(stamp);
    return m.captured(1).toInt() * 3600 + m.captured(2).toInt() * 60 + m.captured(3).toInt() +
           m.captured(4).toInt() / 1000.0;
}

} // namespace

void OcrRun::SetUp() {
    TempStore::SetUp();
    ASSERT_TRUE(QDir().mkpath(source()));
    // The pipes go where this test can look for them.
    old_tmpdir_ = qgetenv("TMPDIR");
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("tmp"))));
    qputenv("TMPDIR", path(QStringLiteral("tmp")).toUtf8());
    db::save_settings({{"hw_accel", "cpu"},
                       {"output_spec", "180x320"},
                       {"ocr_enabled", "1"},
                       {"subtitle_mode", "extract"},
                       {"export_manifest", "1"}});
}

void OcrRun::TearDown() {
    if (old_tmpdir_.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", old_tmpdir_);
}

QString OcrRun::out(const QString& project, const QString& name) const {
    const QString folder = QDir(db::get_settings()[QStringLiteral("output_dir")]).filePath(project);
    return name.isEmpty() ? folder : QDir(folder).filePath(name);
}

void OcrRun::burn(const QString& name, const BurnedClip& clip) const {
    make_burned_clip(QDir(source()).filePath(name), clip);
}

QByteArray OcrRun::read_all(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

nlohmann::json OcrRun::manifest(const QString& project) const {
    return nlohmann::json::parse(read_all(out(project, QStringLiteral("manifest.json"))).toStdString(),
                                 nullptr, false);
}

QStringList OcrRun::pipe_folders() const {
    return QDir(path(QStringLiteral("tmp"))).entryList({QStringLiteral("vantorel-ocr-*")}, QDir::AllEntries);
}

QStringList OcrRun::partial_files(const QString& project) const {
    QStringList partial;
    for (const QString& name : QDir(out(project)).entryList(QDir::Files | QDir::Hidden))
        if (pipeline::is_partial_name(name))
            partial << name;
    return partial;
}

void OcrRun::expect_srt(const QString& file, const std::vector<ExpectedCue>& expected, double edge) {
    const auto doc = translate::srt::parse(QString::fromUtf8(read_all(file)));
    ASSERT_TRUE(doc) << file.toStdString() << " is no SubRip file";
    ASSERT_EQ(doc->cues.size(), expected.size()) << QString::fromUtf8(read_all(file)).toStdString();
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto& cue = doc->cues[i];
        const QStringList times = cue.timing.split(QStringLiteral(" --> "));
        ASSERT_EQ(times.size(), 2) << cue.timing.toStdString();
        EXPECT_NEAR(seconds_of(times[0]), expected[i].start, edge) << "cue " << i;
        EXPECT_NEAR(seconds_of(times[1]), expected[i].end, edge) << "cue " << i;
        ASSERT_EQ(cue.lines.size(), expected[i].lines.size()) << "cue " << i;
        for (qsizetype l = 0; l < cue.lines.size(); ++l)
            EXPECT_EQ(significant(cue.lines[l]), significant(expected[i].lines[l])) << "cue " << i;
    }
}

} // namespace test
