// The subtitle reader end to end: real clips with burned-in subtitles, real FFmpeg, the prepared
// models.

#include "app/ocr/ocr.h"
#include "tests/support/burned_clip.h"
#include "tests/support/temp_store.h"

#include <cmath>

namespace {

constexpr double EDGE = 0.1; // seconds: a start or end off by more than this is wrong

struct Expected {
    double start, end;
    QStringList lines;
};

class Ocr : public test::TempStore {
protected:
    ocr::Result read(const test::BurnedClip& clip, ocr::Options options = {}) {
        const QString video = path(QStringLiteral("片段.mp4"));
        test::make_burned_clip(video, clip);
        options.threads = 2;
        return ocr::read_video(video, options);
    }

    static void expect_cues(const ocr::Result& result, const std::vector<Expected>& expected) {
        ASSERT_EQ(result.cues.size(), expected.size()) << describe(result);
        for (size_t i = 0; i < expected.size(); ++i) {
            const ocr::Cue& cue = result.cues[i];
            EXPECT_NEAR(cue.start, expected[i].start, EDGE) << "cue " << i;
            EXPECT_NEAR(cue.end, expected[i].end, EDGE) << "cue " << i;
            ASSERT_EQ(cue.lines.size(), expected[i].lines.size()) << describe(result);
            for (qsizetype l = 0; l < cue.lines.size(); ++l)
                EXPECT_EQ(test::significant(cue.lines[l]), test::significant(expected[i].lines[l]))
                    << "cue " << i << " line " << l;
            EXPECT_EQ(cue.reader, ocr::Reader::local);
        }
    }

    static std::string describe(const ocr::Result& result) {
        std::string out;
        for (const ocr::Cue& cue : result.cues)
            out += std::to_string(cue.start) + "-" + std::to_string(cue.end) + " " +
                   cue.lines.join(QStringLiteral(" / ")).toStdString() + "\n";
        return out;
    }
};

const QString TWO_CUES = QStringLiteral("1\n00:00:00,600 --> 00:00:02,400\n你好，世界\n\n"
                                        "2\n00:00:03,000 --> 00:00:05,200\n我们明天早上八点出发\n");

TEST_F(Ocr, ReadsPlainClipWithFrameExactEdges) {
    const ocr::Result result = read({.srt = TWO_CUES});
    expect_cues(result, {{0.6, 2.4, {"你好，世界"}}, {3.0, 5.2, {"我们明天早上八点出发"}}});
    EXPECT_TRUE(result.band_found);
    EXPECT_FALSE(result.stopped);
    for (const ocr::Cue& cue : result.cues)
        EXPECT_GT(cue.confidence, 0.7);
}

TEST_F(Ocr, ReadsOverTexturedAndBrightPictures) {
    struct Case {
        const char* picture;
    };
    for (const Case c : {Case{"testsrc2"}, Case{"color=c=0xe0e0e0"}, Case{"mandelbrot"}}) {
        SCOPED_TRACE(c.picture);
        const ocr::Result result = read({.srt = TWO_CUES, .picture = QString::fromLatin1(c.picture)});
        expect_cues(result, {{0.6, 2.4, {"你好，世界"}}, {3.0, 5.2, {"我们明天早上八点出发"}}});
    }
}

TEST_F(Ocr, KeepsTwoLineSubtitleAsOneCueAndReadsMixedText) {
    const QString srt = QStringLiteral("1\n00:00:00,400 --> 00:00:02,600\n第一行字幕\n第二行字幕\n\n"
                                       "2\n00:00:03,200 --> 00:00:05,400\n第3集 OK 2024年\n");
    const ocr::Result result = read({.srt = srt, .picture = QStringLiteral("testsrc2")});
    expect_cues(result, {{0.4, 2.6, {"第一行字幕", "第二行字幕"}}, {3.2, 5.4, {"第3集 OK 2024年"}}});
}

TEST_F(Ocr, FindsNoCueWhereNoTextIs) {
    for (const char* picture : {"testsrc2", "mandelbrot"}) {
        SCOPED_TRACE(picture);
        const ocr::Result result = read({.srt = QStringLiteral("1\n00:00:09,000 --> 00:00:09,500\n后来\n"),
                                         .seconds = 4,
                                         .picture = QString::fromLatin1(picture)});
        EXPECT_TRUE(result.cues.empty()) << describe(result);
    }
}

TEST_F(Ocr, GivenBandReadsTheSameAsFoundAndOnlyWhatItHolds) {
    test::BurnedClip clip{.srt = TWO_CUES, .picture = QStringLiteral("testsrc2")};
    ocr::Options given;
    given.band = ocr::Band{0.75, 0.98};
    const ocr::Result inside = read(clip, given);
    EXPECT_FALSE(inside.band_found);
    EXPECT_DOUBLE_EQ(inside.band.top, 0.75);
    expect_cues(inside, {{0.6, 2.4, {"你好，世界"}}, {3.0, 5.2, {"我们明天早上八点出发"}}});

    ocr::Options above;
    above.band = ocr::Band{0.1, 0.5};
    EXPECT_TRUE(read(clip, above).cues.empty());
}

TEST_F(Ocr, SecondReaderAnswersUncertainCuesWhenPlausible) {
    ocr::Options options;
    options.second_reader_below = 1.01; // every cue is uncertain enough to ask
    int asked = 0;
    options.second_reader = [&](const QByteArray& png, const QString& local) -> std::optional<QString> {
        ++asked;
        EXPECT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n"));
        if (local.contains(QStringLiteral("世界")))
            return QStringLiteral("你好，世界！");
        return QStringLiteral("很抱歉，我无法识别这张图片中的文字内容，请提供更清晰的图片");
    };
    const ocr::Result result = read({.srt = TWO_CUES}, options);
    ASSERT_EQ(result.cues.size(), 2u);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(result.cues[0].lines, QStringList{QStringLiteral("你好，世界！")});
    EXPECT_EQ(result.cues[0].reader, ocr::Reader::second);
    EXPECT_EQ(test::significant(result.cues[1].lines.join("")), QStringLiteral("我们明天早上八点出发"));
    EXPECT_EQ(result.cues[1].reader, ocr::Reader::local);
}

TEST_F(Ocr, SecondReaderIsNotAskedWhereOnlyTheDetectorSawText) {
    // Text without the outline the mask looks for: the detector finds it, the mask does not.
    ocr::Options options;
    options.second_reader_below = 1.01;
    int asked = 0;
    options.second_reader = [&](const QByteArray&, const QString&) -> std::optional<QString> {
        ++asked;
        return QStringLiteral("编造的一行字");
    };
    const ocr::Result result = read({.srt = TWO_CUES,
                                     .picture = QStringLiteral("color=c=0x20a040"),
                                     .style = QStringLiteral("FontSize=16,Outline=0,Shadow=0,MarginV=40")},
                                    options);
    ASSERT_FALSE(result.cues.empty()); // the detector read them
    EXPECT_EQ(asked, 0);
    for (const ocr::Cue& cue : result.cues)
        EXPECT_EQ(cue.reader, ocr::Reader::local);
}

TEST_F(Ocr, StopEndsTheReadingEarly) {
    ocr::Options options;
    int calls = 0;
    options.stop = [&] { return ++calls > 20; };
    const ocr::Result result = read({.srt = TWO_CUES}, options);
    EXPECT_TRUE(result.stopped);
}

} // namespace
