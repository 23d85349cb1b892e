// Covers worth showing, with real FFmpeg on episodes that start black and blurred: the candidate
// frames a run gathers from its first transcodes, the contact sheet, the posters, and the
// operator's choice of cover from the CLI, with the manifest, SHA256SUMS and documents following.

#include "app/covers/candidate_set.h"
#include "app/covers/posters.h"
#include "app/db/projects.h"
#include "app/db/settings.h"
#include "app/docs/document_set.h"
#include "app/pipeline/cover_actions.h"
#include "app/pipeline/folder_lock.h"
#include "app/pipeline/processing.h"
#include "app/platform/cjk_font.h"
#include "app/qc/fingerprint.h"
#include "tests/support/media.h"
#include "tests/support/temp_store.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <cmath>
#include <nlohmann/json.hpp>

using nlohmann::json;
using test::run_cli;

namespace {

QByteArray bytes(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// FFmpeg's own measurements of a picture, taken apart from the workbench: mean luma, the
// blurdetect value (none: no edges), width and height.
struct Measured {
    double brightness = 0;
    std::optional<double> blur;
    int width = 0, height = 0;
};
Measured measure(const QString& image) {
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg",
                 {"-v", "error", "-i", image, "-vf",
                  "format=yuv420p,signalstats,blurdetect,metadata=mode=print:file=-", "-f", "null", "-"});
    EXPECT_TRUE(ffmpeg.waitForFinished(60000));
    Measured m;
    for (const QByteArray& line : ffmpeg.readAllStandardOutput().split('\n')) {
        if (line.startsWith("lavfi.signalstats.YAVG="))
            m.brightness = line.mid(23).toDouble();
        if (line.startsWith("lavfi.blur=")) {
            bool ok = false;
            const double blur = line.mid(11).toDouble(&ok);
            if (ok && std::isfinite(blur))
                m.blur = blur;
        }
    }
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-show_entries", "stream=width,height", "-of", "csv=p=0", image});
    EXPECT_TRUE(probe.waitForFinished(60000));
    const QList<QByteArray> size = probe.readAllStandardOutput().trimmed().split(',');
    if (size.size() == 2) {
        m.width = size[0].toInt();
        m.height = size[1].toInt();
    }
    return m;
}

json read_json(const QString& file) {
    return json::parse(bytes(file).toStdString());
}

// Hidden files and folders of a run's work in progress under `folder`.
QStringList left_overs(const QString& folder) {
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        if (const QString name = QFileInfo(it.next()).fileName();
            name.startsWith(".vantorel-") && name.contains(".part"))
            found << name;
    return found;
}

class Covers : public test::TempStore {
protected:
    void SetUp() override {
        TempStore::SetUp();
        ASSERT_TRUE(QDir().mkpath(source()));
        db::save_settings({{"hw_accel", "cpu"}, {"output_spec", "90x160"}, {"qc_enabled", "0"}});
    }
    QString source(const QString& name = {}) const {
        return name.isEmpty() ? path("素材") : QDir(path("素材")).filePath(name);
    }
    QString out(const QString& name = {}) const {
        const QString folder = QDir(db::get_settings()["output_dir"]).filePath("逆光之城");
        return name.isEmpty() ? folder : QDir(folder).filePath(name);
    }
    qint64 processed(int episodes) {
        // Each episode a little different in size, so that no two give the same picture.
        for (int i = 1; i <= episodes; ++i)
            test::make_rough_start_clip(source(QStringLiteral("第%1集.mp4").arg(i)), 8.0,
                                        QStringLiteral("%1x%2").arg(180 + 2 * i).arg(320 + 4 * i));
        const qint64 id = db::create_project("逆光之城", source(), "青禾影视", episodes);
        pipeline::process_project(id);
        EXPECT_EQ(db::get_project(id)->status.stored().value_or(""), "ready");
        return id;
    }
    test::CliRun cli(const QStringList& args) { return run_cli(dir(), args); }
};

TEST_F(Covers, ARoughStartGivesSharpCandidatesWhileTheCoverStaysTheFirstFrame) {
    const qint64 id = processed(2);

    // cover.jpg is the first frame, as it always was: here black.
    EXPECT_LT(measure(out("cover.jpg")).brightness, 30);

    const auto candidates = covers::read_candidates(out());
    ASSERT_GE(candidates.size(), 3u);
    ASSERT_LE(candidates.size(), 8u);
    for (const auto& c : candidates) {
        SCOPED_TRACE(c.number);
        const Measured m = measure(covers::candidate_file(out(), c.number));
        EXPECT_GT(m.brightness, 60);
        ASSERT_TRUE(m.blur);
        EXPECT_LT(*m.blur, 12);
        EXPECT_GE(c.seconds, 3.5); // after the black and the blur
        EXPECT_TRUE(c.episode == 1 || c.episode == 2);
        EXPECT_EQ(m.width, 1080); // a poster's width, whatever the source's
        EXPECT_EQ(c.sha256, qc::file_sha256(covers::candidate_file(out(), c.number)).value());
    }
    const Measured sheet = measure(QDir(covers::candidates_folder(out())).filePath("候选总览.jpg"));
    EXPECT_EQ(sheet.width, 216 * int(std::min<size_t>(4, candidates.size())));
    EXPECT_EQ(sheet.height, 384 * int((candidates.size() + 3) / 4));

    // The posters, from the best candidate while the operator has chosen nothing.
    for (const auto& [file, w, h] :
         {std::tuple{"poster_3x4.jpg", 1080, 1440}, {"poster_9x16.jpg", 1080, 1920}}) {
        const Measured poster = measure(out(file));
        EXPECT_EQ(poster.width, w);
        EXPECT_EQ(poster.height, h);
        EXPECT_GT(poster.brightness, 40) << file;
    }

    const json manifest = read_json(out("manifest.json"));
    EXPECT_EQ(manifest["cover"]["source"], "first_frame");
    EXPECT_EQ(manifest["cover"]["sha256"], manifest["cover_sha256"]);
    EXPECT_EQ(manifest["cover_candidates"].size(), candidates.size());
    EXPECT_EQ(manifest["cover_candidates"][0]["file"], "封面候选/01.jpg");
    EXPECT_EQ(manifest["cover_sheet"], "封面候选/候选总览.jpg");
    EXPECT_EQ(manifest["posters"].size(), 2u);
    EXPECT_EQ(manifest["posters_from"], "封面候选/01.jpg");
    EXPECT_TRUE(manifest["cover_ai"].is_null());
    const qc::Sums sums = qc::read_sums(bytes(out("SHA256SUMS")));
    EXPECT_EQ(sums.at("poster_3x4.jpg"), qc::file_sha256(out("poster_3x4.jpg")).value());
    EXPECT_EQ(sums.at("poster_9x16.jpg"), qc::file_sha256(out("poster_9x16.jpg")).value());
    EXPECT_EQ(left_overs(out()), QStringList());
    (void)id;
}

TEST_F(Covers, TheOperatorPicksTheCoverAndTheFingerprintsFollow) {
    const qint64 id = processed(2);
    const QString project = QString::number(id);
    const QByteArray first_frame = bytes(out("cover.jpg"));
    const QByteArray poster_before = bytes(out("poster_9x16.jpg"));

    const auto picked = cli({"--json", "project", "cover", project, "--pick", "2"});
    ASSERT_EQ(picked.code, 0) << picked.err.toStdString();
    EXPECT_EQ(bytes(out("cover.jpg")), bytes(covers::candidate_file(out(), 2)));
    const json state = json::parse(picked.out.toStdString());
    EXPECT_TRUE(QString::fromStdString(state["cover"]["origin"]).startsWith("候选 2 · 第 "));
    json manifest = read_json(out("manifest.json"));
    EXPECT_EQ(manifest["cover"]["source"], "candidate");
    EXPECT_EQ(manifest["cover"]["candidate"], 2);
    EXPECT_EQ(manifest["cover_sha256"], qc::file_sha256(out("cover.jpg")).value().toStdString());
    EXPECT_EQ(manifest["posters_from"], "cover.jpg");
    qc::Sums sums = qc::read_sums(bytes(out("SHA256SUMS")));
    EXPECT_EQ(sums.at("cover.jpg"), qc::file_sha256(out("cover.jpg")).value());
    EXPECT_EQ(sums.at("poster_9x16.jpg"), qc::file_sha256(out("poster_9x16.jpg")).value());
    EXPECT_NE(bytes(out("poster_9x16.jpg")), poster_before); // made again from the chosen cover
    // The episodes' own fingerprints are untouched.
    EXPECT_EQ(sums.at("第1集.mp4"), db::list_episodes(id)[0].sha256.value_or(""));

    // The documents say what the cover is now.
    docs::generate(id);
    const QString sheet = QString::fromUtf8(bytes(out("交付资料/02-engineering.html")));
    EXPECT_TRUE(sheet.contains("处真实抽取（操作员选定）")) << sheet.right(400).toStdString();

    // A moment of the second episode.
    const auto moment = cli({"project", "cover", project, "--at", "6.2", "--episode", "2"});
    ASSERT_EQ(moment.code, 0) << moment.err.toStdString();
    EXPECT_TRUE(moment.out.contains("封面：cover.jpg（第 2 集 00:06.2）")) << moment.out.toStdString();
    EXPECT_GT(measure(out("cover.jpg")).brightness, 60);
    manifest = read_json(out("manifest.json"));
    EXPECT_EQ(manifest["cover"]["source"], "moment");
    EXPECT_EQ(manifest["cover"]["episode"], 2);
    EXPECT_DOUBLE_EQ(manifest["cover"]["seconds"].get<double>(), 6.2);

    // Refusals change nothing.
    const QByteArray chosen = bytes(out("cover.jpg"));
    struct Refused {
        QStringList args;
        int code;
        QString says;
    };
    const Refused refusals[] = {
        {{"--pick", "99"}, 1, "没有第 99 号封面候选"},
        {{"--pick", "ai"}, 1, "还没有生成的封面"},
        {{"--at", "60"}, 1, "时间超出第 1 集的长度"},
        {{"--at", "1", "--episode", "9"}, 1, "项目没有第 9 集"},
        {{"--pick", "1", "--at", "2"}, 2, "--pick 与 --at 只能选一个"},
        {{"--pick", "zero"}, 2, "--pick 需要候选编号"},
    };
    for (const Refused& r : refusals) {
        SCOPED_TRACE(r.args.join(' ').toStdString());
        const auto run = cli(QStringList{"project", "cover", project} + r.args);
        EXPECT_EQ(run.code, r.code);
        EXPECT_TRUE(run.err.contains(r.says)) << run.err.toStdString();
    }
    EXPECT_EQ(bytes(out("cover.jpg")), chosen);
    EXPECT_NE(chosen, first_frame);
    EXPECT_EQ(left_overs(out()), QStringList());
}

TEST_F(Covers, NoCoverChangesWhileARunWritesTheFolder) {
    const qint64 id = processed(1);
    const QByteArray cover = bytes(out("cover.jpg"));
    {
        const auto held = pipeline::FolderLock::acquire(out());
        const auto outcome = pipeline::pick_candidate(id, 1);
        EXPECT_FALSE(outcome.ok());
        EXPECT_TRUE(outcome.error.startsWith("项目正在处理，暂不能更换封面")) << outcome.error.toStdString();
        EXPECT_EQ(bytes(out("cover.jpg")), cover);
    }
    EXPECT_TRUE(pipeline::pick_candidate(id, 1).ok());
    EXPECT_EQ(bytes(out("cover.jpg")), bytes(covers::candidate_file(out(), 1)));
}

TEST_F(Covers, ALaterRunKeepsTheCandidatesOfEpisodesItDidNotMakeAgain) {
    const qint64 id = processed(3);
    const auto before = covers::read_candidates(out());
    std::set<qint64> episodes;
    for (const auto& c : before)
        episodes.insert(c.episode);
    ASSERT_GE(episodes.size(), 2u);

    // Episode 2 is made again, alone: the candidates of 1 and 3 stay where they are in the
    // ranking's eyes, episode 2's are made anew, and no picture is offered twice.
    ASSERT_TRUE(QFile::remove(out("第2集.mp4")));
    pipeline::process_project(id);
    const auto after = covers::read_candidates(out());
    std::set<QString> digests;
    std::set<qint64> after_episodes;
    for (const auto& c : after) {
        EXPECT_TRUE(digests.insert(c.sha256).second) << c.number;
        after_episodes.insert(c.episode);
        EXPECT_EQ(c.sha256, qc::file_sha256(covers::candidate_file(out(), c.number)).value());
    }
    EXPECT_EQ(after.size(), before.size());
    EXPECT_EQ(after_episodes, episodes);
    EXPECT_EQ(left_overs(out()), QStringList());
}

TEST_F(Covers, AFailedEpisodeKeepsNoFramesAndTheSwitchesTurnCoversOff) {
    test::make_rough_start_clip(source("第1集.mp4"));
    test::write_file(source("第2集.mp4"), "not a video");
    const qint64 id = db::create_project("逆光之城", source(), "", 2);
    pipeline::process_project(id);
    for (const auto& c : covers::read_candidates(out()))
        EXPECT_EQ(c.episode, 1);
    EXPECT_EQ(left_overs(out()), QStringList());

    // Without posters, or without covers at all.
    db::save_settings({{"poster_enabled", "0"}});
    const qint64 plain = db::create_project("无海报", source(), "", 2);
    QFile::remove(source("第2集.mp4"));
    pipeline::process_project(plain);
    const QString plain_out = QDir(db::get_settings()["output_dir"]).filePath("无海报");
    EXPECT_TRUE(QFileInfo::exists(QDir(plain_out).filePath("cover.jpg")));
    EXPECT_FALSE(QFileInfo::exists(QDir(plain_out).filePath("poster_3x4.jpg")));
    db::save_settings({{"cover_enabled", "0"}, {"poster_enabled", "1"}});
    const qint64 none = db::create_project("无封面", source(), "", 1);
    pipeline::process_project(none);
    const QString none_out = QDir(db::get_settings()["output_dir"]).filePath("无封面");
    EXPECT_FALSE(QFileInfo::exists(QDir(none_out).filePath("封面候选")));
    EXPECT_FALSE(QFileInfo::exists(QDir(none_out).filePath("poster_9x16.jpg")));
}

TEST_F(Covers, AwkwardTitlesAreDrawnAsTypedOnBothPosters) {
    const QString font = platform::system_cjk_bold_font();
    ASSERT_FALSE(font.isEmpty()) << "Noto Sans CJK is part of the development machine";
    const QString cover = path("cover.jpg");
    test::make_picture(cover, "540x960");
    const QString titles[] = {
        "霸总'回来了'[第一季],%{pts};\\n",
        "重生之我在八零年代当首富：从摆地摊开始的逆袭人生与爱情",
        "Love in the Time of Deadlines",
    };
    for (const QString& title : titles) {
        SCOPED_TRACE(title.toStdString());
        const QString folder = path(QString::number(qHash(title)));
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_EQ(covers::make_posters(cover, title, folder, font), "");
        EXPECT_EQ(measure(QDir(folder).filePath("poster_3x4.jpg")).height, 1440);
        EXPECT_EQ(measure(QDir(folder).filePath("poster_9x16.jpg")).height, 1920);
        EXPECT_EQ(left_overs(folder), QStringList());
    }
    // A landscape cover is fitted over a blurred copy of itself rather than cut to a sliver.
    const QString wide = path("wide.jpg");
    test::make_picture(wide, "960x540");
    EXPECT_EQ(covers::make_posters(wide, "逆光之城", path("."), font), "");
    EXPECT_TRUE(covers::posters_current(wide, path(".")));
    // A cover that is no picture makes nothing.
    test::write_file(path("broken.jpg"), "not a picture");
    EXPECT_TRUE(
        covers::make_posters(path("broken.jpg"), "逆光之城", path("x"), font).startsWith("封面图片无法读取"));
}

} // namespace
