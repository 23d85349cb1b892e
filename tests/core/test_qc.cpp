// The delivery check: measuring real clips whose faults are known, judging them, and the
// fingerprints.

#include "app/media/delivery_file.h"
#include "app/media/probe.h"
#include "app/media/tool_run.h"
#include "app/qc/check.h"
#include "app/qc/fingerprint.h"
#include "app/qc/loudnorm.h"
#include "app/qc/report_json.h"
#include "tests/support/media.h"
#include "tests/support/temp_store.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

namespace {

using qc::Verdict;

// The default size is the one the known clips come out with, so a case that is not about the
// picture size gives only the seconds. What is not set here keeps the defaults of Expectation,
// among them the loudness target, which the sentences expected below show to be -16 LUFS.
qc::Expectation expecting(double seconds, int width = 64, int height = 112) {
    qc::Expectation e;
    e.duration = seconds;
    e.width = width;
    e.height = height;
    return e;
}

// FFmpeg is found through the settings, so the clips are checked with a store in place.
class QcClip : public test::TempStore {
protected:
    // Makes the clip as a real file and runs the whole check on it, so a test sees the
    // measurement, the judgement and the fingerprint together. The counter is raised before it is
    // used: the first clip of a test is clip1.mp4, a name the first test relies on.
    qc::Check check(const test::KnownClip& clip, const qc::Expectation& expected) {
        const QString path = dir_.filePath(QStringLiteral("clip%1.mp4").arg(++made_));
        test::make_known_clip(path, clip);
        return qc::check_file(path, expected);
    }
    QTemporaryDir dir_;
    // Shared by check() and the test that makes its own files, so no two files of one test get the
    // same name. GoogleTest builds a new fixture for each test, and the count starts again at 0.
    int made_ = 0;
};

TEST_F(QcClip, ACleanEpisodePassesWithItsMeasurements) {
    const qc::Check c = check({}, expecting(6.0));
    // Fatal, with the problem printed: the figures below mean nothing if the file could not be
    // measured.
    ASSERT_TRUE(c.measurement.ok()) << c.measurement.problem.toStdString();
    EXPECT_EQ(c.judgement.verdict, Verdict::pass) << c.judgement.reasons.join("; ").toStdString();
    EXPECT_TRUE(c.judgement.reasons.isEmpty());
    const qc::Measurement& m = c.measurement;
    // The loudness is optional and is dereferenced in the next lines, so the test must stop here
    // if it is absent.
    ASSERT_TRUE(m.loudness);
    EXPECT_NEAR(m.loudness->integrated, -16.0, 0.5);
    EXPECT_NEAR(m.loudness->range, 0.0, 1.0);
    // The tone's peak: 3.01 dB above its loudness, plus what the AAC coding adds.
    EXPECT_NEAR(m.loudness->true_peak, -12.0, 1.0);
    // The tolerance is two and a half pictures at 25 frames a second, since the lengths of coded
    // picture and sound are whole numbers of frames.
    EXPECT_NEAR(m.duration, 6.0, 0.1);
    EXPECT_EQ(m.video_codec, "h264");
    EXPECT_EQ(m.width, 64);
    EXPECT_EQ(m.height, 112);
    EXPECT_NEAR(m.fps, 25.0, 0.01);
    EXPECT_EQ(m.audio_codec, "aac");
    EXPECT_EQ(m.sample_rate, 48000);
    EXPECT_EQ(m.channels, 1);
    EXPECT_TRUE(m.index_first);
    EXPECT_TRUE(m.black.empty() && m.frozen.empty() && m.silent.empty());
    // The fingerprint is computed a second time from the file itself, found under the name check()
    // gave its first clip.
    EXPECT_EQ(c.sha256, qc::file_sha256(dir_.filePath("clip1.mp4")).value());
    // A SHA-256 is 32 bytes, written as 64 hexadecimal digits.
    EXPECT_EQ(c.sha256.size(), 64);
}

TEST_F(QcClip, EachKnownFaultGivesItsVerdictAndSentence) {
    struct Case {
        const char* name;
        test::KnownClip clip;
        qc::Expectation expected;
        Verdict verdict;
        QString reason; // a pattern: the measured loudness varies by a tenth or two
    };
    test::KnownClip black;
    black.seconds = 9;
    black.black = {{3.0, 6.0}};
    test::KnownClip frozen;
    frozen.seconds = 9;
    frozen.frozen = {{3.0, 6.0}};
    test::KnownClip silent;
    silent.seconds = 9;
    silent.silent = {{3.0, 6.0}};
    test::KnownClip loud;
    loud.lufs = -9.8;
    test::KnownClip quiet;
    quiet.lufs = -19.5;
    test::KnownClip index_last;
    index_last.index_first = false;
    test::KnownClip fade; // black only in the first second and a half: a fade, not a fault
    fade.seconds = 6;
    fade.black = {{0.0, 2.5}};
    const std::vector<Case> cases = {
        {"black", black, expecting(9.0), Verdict::review, "第 3.0–6.0 秒黑场"},
        {"frozen", frozen, expecting(9.0), Verdict::review, "第 3\\.[0-3]–6\\.0 秒画面静止"},
        {"silent", silent, expecting(9.0), Verdict::review, "第 3.0–6.0 秒无声"},
        // Failing, it names the failing tolerance (5 LU), not the review one.
        {"loud", loud, expecting(6.0), Verdict::fail, "响度 -(9|10)\\.\\d LUFS，高于目标 -16 LUFS 超过 5 LU"},
        {"quiet", quiet, expecting(6.0), Verdict::review,
         "响度 -(19|20)\\.\\d LUFS，低于目标 -16 LUFS 超过 2 LU"},
        {"short", {}, expecting(9.2), Verdict::fail, "时长比预期短 3.2 秒"},
        {"size", {}, expecting(6.0, 1080, 1920), Verdict::fail, "画面尺寸 64×112，应为 1080×1920"},
        {"index", index_last, expecting(6.0), Verdict::review,
         "索引（moov）位于媒体数据之后，文件须全部下载后才能播放"},
        {"fade", fade, expecting(6.0), Verdict::pass, ""},
    };
    for (const Case& c : cases) {
        const qc::Check result = check(c.clip, c.expected);
        const std::string reasons = result.judgement.reasons.join(" | ").toStdString();
        EXPECT_EQ(result.judgement.verdict, c.verdict) << c.name << ": " << reasons;
        if (c.reason.isEmpty())
            EXPECT_TRUE(result.judgement.reasons.isEmpty()) << c.name << ": " << reasons;
        else
            EXPECT_TRUE(result.judgement.reasons.size() == 1 &&
                        QRegularExpression(QRegularExpression::anchoredPattern(c.reason))
                            .match(result.judgement.reasons[0])
                            .hasMatch())
                << c.name << ": " << reasons;
    }
}

// Silence and stillness share one clip and run to its last moment, where a detector may have no
// later sound or picture to mark their end.
TEST_F(QcClip, AStretchRunningToTheEndEndsWithTheFile) {
    test::KnownClip clip;
    clip.seconds = 8;
    clip.silent = std::make_pair(4.6, 8.0);
    clip.frozen = std::make_pair(4.6, 8.0);
    const qc::Check c = check(clip, expecting(8.0));
    // Both lists must hold exactly one stretch; the size check is fatal because front() on an
    // empty list is undefined.
    for (const auto* stretches : {&c.measurement.silent, &c.measurement.frozen}) {
        ASSERT_EQ(stretches->size(), 1u);
        // The encoder still refines a still picture for a few frames: its stillness starts a
        // little later in the file.
        EXPECT_NEAR(stretches->front().start, 4.7, 0.3);
        // Compared with the measured length, not with 8.0, because an open stretch is closed with
        // the file's own length. The tolerance is little more than one picture of 0.04 s.
        EXPECT_NEAR(stretches->front().end, c.measurement.duration, 0.05);
    }
    // 2.4 seconds outside the file's last second.
    EXPECT_EQ(c.judgement.verdict, Verdict::review);
}

// The stream facts of a delivered MP4 are read through FFmpeg's library, without starting
// FFprobe; on every kind of file the workbench may meet they are what FFprobe says.
TEST_F(QcClip, TheLibraryTellsWhatFfprobeTells) {
    const std::vector<std::pair<const char*, QStringList>> clips{
        {"mono 48 kHz", {"-ac", "1", "-ar", "48000"}},
        {"stereo 44.1 kHz, NTSC rate", {"-ac", "2", "-ar", "44100", "-r", "30000/1001"}},
        {"5.1, index at the end", {"-ac", "6", "-ar", "48000", "-movflags", "0"}},
        {"HEVC picture", {"-c:v", "libx265", "-x265-params", "log-level=none", "-ac", "2"}},
        {"no sound", {"-an"}},
    };
    for (const auto& [what, options] : clips) {
        const QString path = dir_.filePath(QStringLiteral("facts%1.mp4").arg(++made_));
        QStringList args{"-v",      "error",
                         "-f",      "lavfi",
                         "-i",      "testsrc2=s=96x54:r=25:d=2",
                         "-f",      "lavfi",
                         "-i",      "sine=f=440:d=2",
                         "-c:v",    "libx264",
                         "-preset", "ultrafast",
                         "-c:a",    "aac"};
        args << options << path;
        ASSERT_TRUE(media::run_tool(media::ffmpeg_bin(), args, std::chrono::seconds(60)).ok()) << what;
        const media::ToolRun probe =
            media::run_tool(media::ffprobe_bin(),
                            {"-v", "error", "-print_format", "json", "-show_streams", "-show_format", path},
                            std::chrono::seconds(30));
        ASSERT_TRUE(probe.ok()) << what;
        qc::Measurement told;
        qc::read_stream_facts(probe.out, told);
        const media::DeliveredFile file = media::read_delivery(path);
        ASSERT_TRUE(file.ok() && file.has_video && file.facts) << what;
        qc::Measurement read;
        qc::read_stream_facts(*file.facts, read);
        ASSERT_TRUE(read.ok()) << what;
        EXPECT_EQ(read.video_codec, told.video_codec) << what;
        EXPECT_EQ(read.width, told.width) << what;
        EXPECT_EQ(read.height, told.height) << what;
        EXPECT_NEAR(read.fps, told.fps, 0.01) << what;
        EXPECT_NEAR(read.duration, told.duration, 0.03) << what;
        EXPECT_EQ(file.duration, told.duration) << what;
        ASSERT_EQ(!read.audio_codec.isEmpty(), !told.audio_codec.isEmpty()) << what;
        if (!read.audio_codec.isEmpty()) {
            EXPECT_EQ(read.audio_codec, told.audio_codec) << what;
            EXPECT_EQ(read.sample_rate, told.sample_rate) << what;
            EXPECT_EQ(read.channels, told.channels) << what;
        }
    }
}

// Neither a file of 4096 equal bytes nor a path with no file behind it may throw or pass: both
// come back as an ordinary failed judgement.
TEST_F(QcClip, AFileThatCannotBeMeasuredFailsWithTheReason) {
    const QString garbage = dir_.filePath("garbage.mp4");
    test::write_file(garbage, QByteArray(4096, 'x'));
    const qc::Check c = qc::check_file(garbage, expecting(6.0));
    EXPECT_EQ(c.judgement.verdict, Verdict::fail);
    ASSERT_EQ(c.judgement.reasons.size(), 1);
    // Only some explanation is asked for; its wording is not fixed by this test.
    EXPECT_FALSE(c.judgement.reasons[0].isEmpty());
    EXPECT_EQ(qc::check_file(dir_.filePath("missing.mp4"), expecting(6.0)).judgement.verdict, Verdict::fail);
}

TEST(QcLog, TheLastLoudnessSummaryCountsAndOpenStretchesEndWithTheFile) {
    // Written by hand so that no FFmpeg is needed. It holds two loudness summaries, a freeze
    // without an end, a complete black stretch and a silence of 0.51 s that begins just before
    // zero.
    const QByteArray log = "[Parsed_ebur128_2 @ 0x1] Summary:\n"
                           "    I:         -70.0 LUFS\n    LRA:         0.0 LU\n    Peak:       -inf dBFS\n"
                           "[freezedetect @ 0x2] lavfi.freezedetect.freeze_start: 4.5\n"
                           "[blackdetect @ 0x3] black_start:1 black_end:3.5 black_duration:2.5\n"
                           "[silencedetect @ 0x4] silence_start: -0.01\n"
                           "[silencedetect @ 0x4] silence_end: 0.5 | silence_duration: 0.51\n"
                           "[Parsed_ebur128_3 @ 0x5] Summary:\n\n  Integrated loudness:\n"
                           "    I:         -21.3 LUFS\n    Threshold: -31.3 LUFS\n  Loudness range:\n"
                           "    LRA:         7.0 LU\n    LRA low:   -28.1 LUFS\n  True peak:\n"
                           "    Peak:      -16.9 dBFS\n";
    qc::Measurement m;
    // Set before the log is read, because the freeze that starts at 4.5 has no end line and takes
    // this length as its end.
    m.duration = 10.0;
    qc::read_analysis_log(log, m);
    ASSERT_TRUE(m.loudness);
    // The first summary says -70.0 and must be replaced by the second. The threshold and the low
    // end of the range are also given in LUFS and must not be taken for the loudness.
    EXPECT_DOUBLE_EQ(m.loudness->integrated, -21.3);
    EXPECT_DOUBLE_EQ(m.loudness->range, 7.0);
    EXPECT_DOUBLE_EQ(m.loudness->true_peak, -16.9);
    ASSERT_EQ(m.frozen.size(), 1u);
    EXPECT_DOUBLE_EQ(m.frozen[0].end, 10.0);
    ASSERT_EQ(m.black.size(), 1u);
    EXPECT_DOUBLE_EQ(m.black[0].start, 1.0);
    EXPECT_TRUE(m.silent.empty()); // half a second is not listed
}

TEST(QcLoudnorm, TheLastBlockOfTheFirstPassGivesTheSecondPassFilter) {
    // The block is JSON after a line of ordinary log text, and its numbers are written as strings,
    // so they have to be found and converted.
    const QByteArray log = "[Parsed_loudnorm_0 @ 0x1] \n{\n\t\"input_i\" : \"-27.03\",\n\t\"input_tp\" : "
                           "\"-23.99\",\n\t\"input_lra\" : \"0.00\",\n\t\"input_thresh\" : \"-37.03\",\n\t"
                           "\"normalization_type\" : \"dynamic\",\n\t\"target_offset\" : \"0.02\"\n}\n";
    const auto m = qc::read_loudnorm_log(log);
    ASSERT_TRUE(m);
    EXPECT_DOUBLE_EQ(m->integrated, -27.03);
    EXPECT_EQ(qc::loudnorm_filter(*m, -16),
              "loudnorm=I=-16.00:TP=-1.50:LRA=11:measured_I=-27.03:measured_TP=-23.99:measured_LRA=0.00:"
              "measured_thresh=-37.03:offset=0.02:linear=true:print_format=none");
    // A silent source measures -inf: nothing to normalise.
    QByteArray silent = log;
    // Only the integrated loudness is changed, on a copy, so the empty result can have no other
    // cause.
    silent.replace("\"-27.03\"", "\"-inf\"");
    EXPECT_FALSE(qc::read_loudnorm_log(silent));
    EXPECT_FALSE(qc::read_loudnorm_log("no block"));
}

TEST(QcVerdict, DigitalSilenceHasNoPeakFigureAndFailsOnLoudness) {
    qc::Measurement m;
    m.duration = 6;
    m.video_codec = "h264";
    m.audio_codec = "aac";
    m.width = 64;
    m.height = 112;
    m.index_first = true;
    m.loudness = qc::Loudness{-70.0, 0.0, -INFINITY};
    const qc::Judgement j = qc::judge(m, expecting(6.0));
    EXPECT_EQ(j.verdict, Verdict::fail);
    EXPECT_EQ(j.reasons, QStringList{"响度 -70 LUFS，低于目标 -16 LUFS 超过 5 LU"});
    const auto json = qc::result_json(m, j, expecting(6.0));
    EXPECT_TRUE(json["measurements"]["loudness"]["true_peak_dbtp"].is_null());
    const auto back = qc::stored_result(QString::fromStdString(json.dump()));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->verdict, Verdict::fail);
    EXPECT_EQ(back->reasons, j.reasons);
    EXPECT_FALSE(qc::stored_result("{\"verdict\":\"好\"}"));
    EXPECT_FALSE(qc::stored_result("not json"));
}

// The names are chosen for the format: non-ASCII letters, a backslash and a line break. In
// sha256sum's lists the last two must be escaped, or one name would spread over two lines.
TEST(QcSums, Sha256sumAcceptsTheFileAndItReadsBack) {
    QTemporaryDir dir;
    qc::Sums sums;
    const std::vector<std::pair<QString, QByteArray>> files = {
        {"第01集.mp4", "episode"}, {"cover.jpg", ""}, {"a\\b.srt", "odd name"}, {"line\nbreak.srt", "x"}};
    for (const auto& [name, content] : files) {
        test::write_file(dir.filePath(name), content);
        sums[name] = qc::file_sha256(dir.filePath(name)).value();
    }
    // The well-known SHA-256 of empty input, which ties file_sha256 to a value that was not
    // computed by the code under test.
    EXPECT_EQ(sums["cover.jpg"], "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    test::write_file(dir.filePath(qc::SUMS_FILE_NAME), qc::sums_text(sums));
    QProcess tool;
    // The list holds bare names, so the tool has to run in the folder that holds the files.
    tool.setWorkingDirectory(dir.path());
    // With --strict a badly formed line also makes the exit code non-zero; without it the tool
    // would only warn.
    tool.start("sha256sum", {"-c", "--strict", qc::SUMS_FILE_NAME});
    ASSERT_TRUE(tool.waitForFinished(30000));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardOutput().toStdString()
                                  << tool.readAllStandardError().toStdString();
    // Starts at a value no count can have, so the 1 below proves that read_sums wrote it.
    int malformed = -1;
    // A line that cannot be read is counted and skipped, and the entries before it are still
    // returned unchanged.
    EXPECT_EQ(qc::read_sums(qc::sums_text(sums) + "not a line\n", &malformed), sums);
    EXPECT_EQ(malformed, 1);
}

} // namespace
