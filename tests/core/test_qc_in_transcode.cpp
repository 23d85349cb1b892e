// The delivery check's analysis inside the transcode: the branches of the transcode's filter
// graph, the lines they write picked out of FFmpeg's standard error, and what is read from them.

#include "app/db/settings.h"
#include "app/pipeline/encode.h"
#include "app/media/tool_run.h"
#include "app/media/probe.h"
#include "app/pipeline/transcode.h"
#include "app/qc/analysis.h"
#include "app/qc/measure.h"
#include "tests/support/media.h"
#include "tests/support/temp_store.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A transcode's standard error as FFmpeg 5.1 writes it, with the analysis lines among the rest
// (the encoder's closing statistics carry "I:" and "P:" fields of their own).
const QByteArray TRANSCODE_LOG =
    "ffmpeg version 5.1.6-0+deb12u1 Copyright (c) 2000-2024 the FFmpeg developers\n"
    "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'e.mp4':\n"
    "  Duration: 00:00:10.00, start: 0.000000, bitrate: 200 kb/s\n"
    "[Parsed_ebur128_8 @ 0x5601] Summary:\n\n  Integrated loudness:\n    I:         -70.0 LUFS\n"
    "    Threshold:   0.0 LUFS\n\n  Loudness range:\n    LRA:         0.0 LU\n\n  True peak:\n"
    "    Peak:       -inf dBFS\n"
    "[blackdetect @ 0x5602] black_start:2 black_end:4.04 black_duration:2.04\n"
    "[silencedetect @ 0x5603] silence_start: 3\n"
    "frame=  250 fps=0.0 q=-1.0 Lsize=     262kB time=00:00:10.00 bitrate= 214.5kbits/s speed=20x\n"
    "[silencedetect @ 0x5603] silence_end: 5.5 | silence_duration: 2.5\n"
    "[freezedetect @ 0x5604] lavfi.freezedetect.freeze_start: 7\n"
    "[libx264 @ 0x5605] frame I:1     Avg QP:19.84  size:  5512\n"
    "[libx264 @ 0x5605] frame P:63    Avg QP:22.35  size:   876\n"
    "[Parsed_ebur128_9 @ 0x5606] Summary:\n\n  Integrated loudness:\n    I:         -16.2 LUFS\n"
    "    Threshold: -26.2 LUFS\n\n  Loudness range:\n    LRA:         0.4 LU\n\n  True peak:\n"
    "    Peak:      -13.1 dBFS\n"
    "[aac @ 0x5607] Qavg: 6431.294\n";

// Ten seconds is the length given in the log above. It has to be set before the log is read,
// because the freeze that starts at 7 has no end line and is closed with it.
qc::Measurement read(const QByteArray& log) {
    qc::Measurement m;
    m.duration = 10.0;
    qc::read_analysis_log(log, m);
    return m;
}

TEST(AnalysisLines, KeepsOnlyTheFiltersLinesHoweverTheOutputArrives) {
    // The complete output is read first, without any picking, as the reference. It also shows that
    // the encoder's own I: and P: fields are not taken for loudness figures.
    const qc::Measurement whole = read(TRANSCODE_LOG);
    ASSERT_TRUE(whole.loudness);
    EXPECT_DOUBLE_EQ(whole.loudness->integrated, -16.2);
    // One byte at a time breaks every line at every place; 7 and 64 break lines wherever they
    // happen to fall; the last size hands over everything at once.
    for (const qsizetype chunk : {qsizetype(1), qsizetype(7), qsizetype(64), TRANSCODE_LOG.size()}) {
        qc::AnalysisLines lines;
        // The last piece is usually shorter than the rest. Its length is cut to what is left,
        // since sliced() must not reach past the end.
        for (qsizetype at = 0; at < TRANSCODE_LOG.size(); at += chunk)
            lines.add(QByteArrayView(TRANSCODE_LOG).sliced(at, std::min(chunk, TRANSCODE_LOG.size() - at)));
        const QByteArray kept = lines.lines();
        // Each of the three words comes from a different kind of line that is not the filters':
        // the encoder's statistics, the progress line and the description of the input.
        EXPECT_FALSE(kept.contains("libx264") || kept.contains("frame=") || kept.contains("Duration"))
            << "chunks of " << chunk << ":\n"
            << kept.toStdString();
        const qc::Measurement m = read(kept);
        ASSERT_TRUE(m.loudness) << "chunks of " << chunk;
        // The figures of a summary stand on lines of their own, without the filter's name, so they
        // must be kept along with their heading. The earlier summary with -70.0 is kept too and
        // must lose to this one.
        EXPECT_DOUBLE_EQ(m.loudness->integrated, -16.2);
        EXPECT_DOUBLE_EQ(m.loudness->true_peak, -13.1);
        ASSERT_EQ(m.black.size(), 1u);
        EXPECT_DOUBLE_EQ(m.black[0].end, 4.04);
        ASSERT_EQ(m.silent.size(), 1u);
        // A progress line stands between the start and the end of this silence in the log, and the
        // two must still be joined into one stretch from 3 to 5.5.
        EXPECT_DOUBLE_EQ(m.silent[0].end, 5.5);
        ASSERT_EQ(m.frozen.size(), 1u);
        EXPECT_DOUBLE_EQ(m.frozen[0].end, 10.0) << "open at the end: ends with the file";
    }
}

TEST(AnalysisLines, AnOverlongLineIsDroppedAndALastLineWithoutItsBreakCounts) {
    qc::AnalysisLines lines;
    // What follows the 100000 letters looks like a valid black stretch but belongs to the same
    // overlong line, so it must be dropped with it.
    lines.add(QByteArray(100000, 'x') + "[blackdetect @ 0x1] black_start:0 black_end:9 black_duration:9");
    // The line break at the start ends the overlong line. From there on lines must be kept again,
    // so this stretch is the one that counts.
    lines.add("\n[blackdetect @ 0x1] black_start:1 black_end:3 black_duration:2\n");
    // No line break follows, as when the output simply stops; lines() must still hand this text
    // over.
    lines.add("[silencedetect @ 0x2] silence_start: 6");
    const qc::Measurement m = read(lines.lines());
    // Two stretches here would mean that the tail of the overlong line had been taken for a line
    // of its own.
    ASSERT_EQ(m.black.size(), 1u);
    EXPECT_DOUBLE_EQ(m.black[0].start, 1.0);
    ASSERT_EQ(m.silent.size(), 1u);
    EXPECT_DOUBLE_EQ(m.silent[0].start, 6.0);
}

// Every shape of the transcode command runs with its analysis branches on real FFmpeg, delivers
// the file, and the branches see what the delivered file holds (times counted from its start,
// after the head cut).
class AnalysedTranscode : public test::TempStore {
protected:
    QTemporaryDir dir_;
    // Puts a command together, runs it and remembers where the result lies. The command writes to
    // the partial path, while run_transcode is given the final one, under which the file is found
    // once it is delivered.
    pipeline::TranscodeEnd run(const QString& source, const db::Settings& settings, bool audio,
                               const QString& audio_filter = {}) {
        const QString destination = dir_.filePath(QStringLiteral("out%1.mp4").arg(++made_));
        auto command = pipeline::build_cmd(source, pipeline::partial_path(destination), settings,
                                           std::nullopt, [] { return std::optional<QString>(); });
        // The sound filter is added before the analysis, so the branches measure the sound after
        // it. The other way round the case with -6 dB would be measured at the source's -16.
        command = pipeline::with_analysis(pipeline::with_audio_filter(command, audio_filter), audio);
        last_ = destination;
        return pipeline::run_transcode(0, command, destination, [](double) {});
    }
    // The file of the latest run, which the test measures once the transcode has been delivered.
    QString last_;
    int made_ = 0;
};

TEST_F(AnalysedTranscode, EachCommandShapeDeliversAndItsBranchesMeasureTheResult) {
    test::KnownClip clip;
    clip.seconds = 8;
    clip.black = {{3.0, 5.5}};
    clip.silent = {{4.0, 6.5}};
    const QString source = dir_.filePath("source.mp4");
    test::make_known_clip(source, clip);
    const QString mute = dir_.filePath("mute.mp4");
    test::make_clip(mute, 4.0, "64x64", test::Subtitles::None, false);
    // Small beside the picture, as a watermark is: a black picture under it still counts as black.
    const QString image = dir_.filePath("mark.png");
    ASSERT_TRUE(
        media::run_tool(media::ffmpeg_bin(),
                           {"-v", "error", "-f", "lavfi", "-i", "color=red:s=4x4", "-frames:v", "1", image},
                           std::chrono::seconds(30))
            .ok());

    db::Settings settings = db::get_settings();
    settings.set("hw_accel", "cpu");
    settings.set("output_spec", "64x112");
    settings.set("trim_head", "1");
    db::Settings marked = settings;
    marked.set("watermark_enabled", "1");
    marked.set("watermark_path", image);
    struct Case {
        const char* what;
        QString source;
        db::Settings settings;
        bool audio;
        QString audio_filter;
    };
    const std::vector<Case> cases{
        {"plain", source, settings, true, {}},
        {"watermark", source, marked, true, {}},
        {"sound filtered", source, settings, true, "volume=-6dB"},
        {"no sound", mute, settings, false, {}},
    };
    for (const Case& c : cases) {
        const pipeline::TranscodeEnd end = run(c.source, c.settings, c.audio, c.audio_filter);
        ASSERT_TRUE(end.delivered()) << c.what << ": " << end.explanation.toStdString();
        ASSERT_TRUE(end.analysis) << c.what;
        const qc::Measurement m = qc::measure_file(last_, {}, end.analysis);
        ASSERT_TRUE(m.ok()) << c.what << ": " << m.problem.toStdString();
        EXPECT_EQ(m.width, 64) << c.what;
        EXPECT_EQ(m.height, 112) << c.what;
        if (!c.audio) {
            EXPECT_FALSE(m.loudness) << c.what;
            continue;
        }
        ASSERT_EQ(m.black.size(), 1u) << c.what;
        EXPECT_NEAR(m.black[0].start, 2.0, 0.1) << c.what;
        EXPECT_NEAR(m.black[0].end, 4.5, 0.1) << c.what;
        ASSERT_EQ(m.silent.size(), 1u) << c.what;
        EXPECT_NEAR(m.silent[0].start, 3.0, 0.1) << c.what;
        ASSERT_TRUE(m.loudness) << c.what;
        // The sound is measured as delivered: after its filter.
        const double expected = c.audio_filter.isEmpty() ? -16.0 : -22.0;
        EXPECT_NEAR(m.loudness->integrated, expected, 1.0) << c.what;
    }
}

} // namespace
