// Subtitles burned into the picture, measured on real frames drawn by FFmpeg and libass with the
// shipped font: the size the setting gives, Chinese lines wrapped inside the width, Latin lines
// balanced, the safe area kept, and the mask present only while a cue of the source is on screen.

#include "app/media/burned_subtitles.h"
#include "app/media/probe.h"
#include "app/pipeline/preview.h"
#include "app/pipeline/subtitle_burn.h"
#include "app/platform/cjk_font.h"
#include "app/platform/whole_file.h"
#include "tests/support/media.h"
#include "tests/support/temp_store.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

struct Gray {
    int width = 0;
    int height = 0;
    QByteArray pixels;
    int at(int x, int y) const { return quint8(pixels[y * width + x]); }
};

// What FFmpeg draws: one frame as 8-bit gray.
Gray frame(const QStringList& inputs, const QString& filter, const rules::Size& size, double at = 0.0) {
    QStringList args{"-v", "error"};
    args << inputs;
    if (!filter.isEmpty())
        args << "-vf" << filter;
    args << "-ss" << QString::number(at) << "-frames:v"
         << "1"
         << "-f"
         << "rawvideo"
         << "-pix_fmt"
         << "gray"
         << "-";
    QProcess ffmpeg;
    ffmpeg.start(media::ffmpeg_bin(), args);
    EXPECT_TRUE(ffmpeg.waitForFinished(60000));
    EXPECT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
    Gray gray{size.width, size.height, ffmpeg.readAllStandardOutput()};
    EXPECT_EQ(gray.pixels.size(), qsizetype(size.width) * size.height);
    return gray;
}

struct Ink {
    int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
    int rows_with_ink = 0;
    bool any() const { return right >= 0; }
};

// Where the white text is (its dark outline and shadow aside).
Ink ink_of(const Gray& g) {
    Ink ink;
    for (int y = 0; y < g.height; ++y) {
        bool row = false;
        for (int x = 0; x < g.width; ++x)
            if (g.at(x, y) > 160) {
                ink.left = std::min(ink.left, x);
                ink.right = std::max(ink.right, x);
                ink.top = std::min(ink.top, y);
                ink.bottom = std::max(ink.bottom, y);
                row = true;
            }
        ink.rows_with_ink += row;
    }
    return ink;
}

class BurnFrames : public test::TempStore {
protected:
    // One cue burned over a black 1080×1920 picture at the settings' layout.
    Ink burned(const QString& text, const db::Settings& settings, const rules::Size& size = {1080, 1920}) {
        const auto fonts = pipeline::BurnFonts::make();
        EXPECT_TRUE(std::holds_alternative<std::shared_ptr<pipeline::BurnFonts>>(fonts));
        const QString srt = path("cue.srt");
        EXPECT_EQ(
            platform::save_whole_file(srt, ("1\n00:00:00,000 --> 00:00:05,000\n" + text + "\n").toUtf8()),
            "");
        // A folder name the filter graph would otherwise read as syntax.
        EXPECT_TRUE(QDir().mkpath(path("it's [a], b:c")));
        const pipeline::Burn burn{srt, path("it's [a], b:c/cue.ass"), size,
                                  std::get<std::shared_ptr<pipeline::BurnFonts>>(fonts)->dir(), std::nullopt};
        const auto filters = pipeline::prepare_burn(burn, settings);
        EXPECT_TRUE(std::holds_alternative<pipeline::BurnFilters>(filters));
        const QString input =
            QStringLiteral("color=c=black:s=%1x%2:d=1:r=1").arg(size.width).arg(size.height);
        return ink_of(
            frame({"-f", "lavfi", "-i", input}, std::get<pipeline::BurnFilters>(filters).subtitle, size));
    }
    db::Settings with(std::initializer_list<std::pair<QString, QString>> values) {
        db::Settings s = db::default_settings();
        for (const auto& [key, value] : values)
            s.set(key, value);
        return s;
    }
};

TEST_F(BurnFrames, TheSizeMeansTheSizeOnACanvas384Wide) {
    ASSERT_FALSE(platform::subtitle_font().isEmpty()) << "Noto Sans CJK is part of the set-up";
    const Ink normal = burned(QStringLiteral("国国国"), with({}));
    ASSERT_TRUE(normal.any());
    // 18 × 1080 / 384 ≈ 51 px glyphs; a Han character's ink is most of its em.
    const int px = media::burn_font_pixels({{1080, 1920}, 18.0, 22.0, 78.0, {}});
    EXPECT_EQ(px, 51);
    EXPECT_GE(normal.bottom - normal.top + 1, int(px * 0.8));
    EXPECT_LE(normal.bottom - normal.top + 1, px);
    const Ink doubled = burned(QStringLiteral("国国国"), with({{"subtitle_font_size", "36"}}));
    const double ratio = double(doubled.bottom - doubled.top + 1) / (normal.bottom - normal.top + 1);
    EXPECT_NEAR(ratio, 2.0, 0.15);
    // The baseline 22 % of the height above the bottom edge at least: no ink below it.
    EXPECT_LE(normal.bottom, 1920 - 1920 * 22 / 100);
    EXPECT_LE(burned(QStringLiteral("国"), with({{"subtitle_safe_bottom", "40"}})).bottom, 1920 - 768);
}

TEST_F(BurnFrames, ALongChineseLineIsWrappedInsideTheWidth) {
    const QString line = QStringLiteral("我从来没有想过你还会回到这个家里来看我们");
    ASSERT_EQ(line.size(), 20);
    const Ink ink = burned(line, with({}));
    ASSERT_TRUE(ink.any());
    // Nothing within 2 % of either edge, and two lines of text.
    EXPECT_GT(ink.left, 1080 * 2 / 100);
    EXPECT_LT(ink.right, 1080 - 1080 * 2 / 100);
    EXPECT_GT(ink.bottom - ink.top, 2 * 51);
    // Narrower lines with a narrower safe width.
    const Ink narrow = burned(line, with({{"subtitle_safe_width", "40"}}));
    EXPECT_GE(narrow.left, 324 - 10);
    EXPECT_LE(narrow.right, 756 + 10);
    EXPECT_GT(narrow.bottom - narrow.top, ink.bottom - ink.top);
}

TEST(BurnWrap, BreaksWhereAReaderWould) {
    struct Case {
        QString text;
        int width;
        QStringList lines;
    };
    const std::vector<Case> cases{
        // A phrase's end is the break, not the middle.
        {QStringLiteral("你怎么现在才回来，我们都等了你一个晚上"),
         842,
         {QStringLiteral("你怎么现在才回来，"), QStringLiteral("我们都等了你一个晚上")}},
        // No line starts with a closing mark, none ends with an opening one.
        {QStringLiteral("他说「好」。然后就走了再也没有回来过"),
         700,
         {QStringLiteral("他说「好」。"), QStringLiteral("然后就走了再也没有回来过")}},
        // Latin text at blanks, into lines of about equal length.
        {QStringLiteral("I never thought you would come back to this house again"),
         842,
         {QStringLiteral("I never thought you would"), QStringLiteral("come back to this house again")}},
        {QStringLiteral("Short line"), 842, {QStringLiteral("Short line")}},
        // Line breaks of the cue are kept.
        {QStringLiteral("第一行\n第二行"), 842, {QStringLiteral("第一行"), QStringLiteral("第二行")}},
    };
    for (const Case& c : cases) {
        const QStringList lines = media::wrap_subtitle(c.text, 51, c.width);
        EXPECT_EQ(lines, c.lines) << c.text.toStdString() << " → " << lines.join('|').toStdString();
        for (const QString& line : lines)
            EXPECT_LE(media::estimated_width(line, 51), c.width) << line.toStdString();
    }
    // A word longer than a line is cut rather than left to run off the picture.
    for (const QString& line : media::wrap_subtitle(QString(40, QLatin1Char('W')), 51, 400))
        EXPECT_LE(media::estimated_width(line, 51), 400);
}

TEST(BurnWrap, TheSubtitleStaysAboveAWatermarkInTheLowerHalf) {
    media::BurnLayout layout{{1080, 1920}, 18.0, 22.0, 78.0, {}};
    EXPECT_EQ(media::burn_bottom_margin(layout), 423);
    layout.keep_clear = {{440, 1400, 200, 300}}; // under the subtitle's column
    EXPECT_GE(media::burn_bottom_margin(layout), 1920 - 1400 + 20);
    layout.keep_clear = {{20, 1400, 90, 300}}; // beside it
    EXPECT_EQ(media::burn_bottom_margin(layout), 423);
    layout.keep_clear = {{440, 20, 200, 100}}; // a filing number at the top
    EXPECT_EQ(media::burn_bottom_margin(layout), 423);
}

TEST(BurnMask, CloseIntervalsMergeAndLongListsStayBounded) {
    const auto merged = media::merged_intervals({{3, 4}, {0, 1}, {1.2, 2}, {5, 5}}, 0.3);
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_DOUBLE_EQ(merged[0].end, 2.0);
    EXPECT_DOUBLE_EQ(merged[1].start, 3.0);
    std::vector<media::Interval> many;
    for (int i = 0; i < 200; ++i)
        many.push_back({i * 2.0, i * 2.0 + 1.0});
    const QString filters = media::mask_filters(media::MaskKind::box, {0.7, 0.9}, many);
    EXPECT_EQ(filters.count(QStringLiteral("drawbox=")), 5);
    EXPECT_TRUE(media::mask_filters(media::MaskKind::none, {0.7, 0.9}, many).isEmpty());
    EXPECT_TRUE(media::mask_filters(media::MaskKind::blur, {0.7, 0.9}, {}).isEmpty());
}

// How much the rows [top, bottom) of two frames differ, on average.
double difference(const Gray& a, const Gray& b, int top, int bottom) {
    double sum = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < a.width; ++x)
            sum += std::abs(a.at(x, y) - b.at(x, y));
    return sum / (double(bottom - top) * a.width);
}

TEST_F(BurnFrames, TheMaskCoversTheBandOnlyWhileACueIsOnScreen) {
    const QString source = path("source.mp4");
    test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=360x640:d=3:r=10", "-c:v", "libx264", "-pix_fmt",
                      "yuv420p", source});
    const rules::Size size{360, 640};
    const QStringList input{"-i", source};
    for (const auto kind : {media::MaskKind::blur, media::MaskKind::box}) {
        const QString mask = media::mask_filters(kind, {0.7, 0.9}, {{1.0, 2.0}});
        const Gray during = frame(input, mask, size, 1.5), plain_during = frame(input, {}, size, 1.5);
        const Gray between = frame(input, mask, size, 0.5), plain_between = frame(input, {}, size, 0.5);
        // The band (rows 448–576) is changed while the cue shows, and only the band.
        EXPECT_GT(difference(during, plain_during, 452, 572), 8.0);
        EXPECT_EQ(difference(during, plain_during, 0, 440), 0.0);
        EXPECT_EQ(difference(during, plain_during, 584, 640), 0.0);
        // Between cues the picture is untouched.
        EXPECT_EQ(difference(between, plain_between, 0, 640), 0.0);
    }
}

TEST_F(BurnFrames, ThePreviewShowsTheBurnedSubtitleAtItsSecond) {
    ASSERT_TRUE(QDir().mkpath(path("素材")));
    test::run_ffmpeg({"-f", "lavfi", "-i", "color=c=black:s=360x640:d=3:r=10", "-c:v", "libx264", "-pix_fmt",
                      "yuv420p", path("素材/第1集.mp4")});
    ASSERT_TRUE(QDir().mkpath(path("out")));
    const QString srt = path("out/第1集.srt");
    ASSERT_EQ(platform::save_whole_file(srt, "1\n00:00:01,000 --> 00:00:02,000\n你好\n"), "");
    const db::Settings settings =
        with({{"subtitle_mode", "extract"}, {"subtitle_burn", "original"}, {"output_spec", "360x640"}});
    auto bright_pixels = [&](double at) {
        const auto made = pipeline::render_preview({path("素材"), {}, settings, path("p.png"), at, srt});
        EXPECT_TRUE(std::holds_alternative<pipeline::PreviewFrame>(made));
        EXPECT_EQ(std::get<pipeline::PreviewFrame>(made).burned, "original");
        const Gray image = frame({"-i", path("p.png")}, {}, {360, 640});
        int count = 0;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                count += image.at(x, y) > 160;
        return count;
    };
    EXPECT_GT(bright_pixels(1.5), 50);
    EXPECT_EQ(bright_pixels(0.5), 0);
    // Burning nothing, the preview says so.
    const auto plain =
        pipeline::render_preview({path("素材"), {}, db::default_settings(), path("p.png"), 1.5, srt});
    ASSERT_TRUE(std::holds_alternative<pipeline::PreviewFrame>(plain));
    EXPECT_EQ(std::get<pipeline::PreviewFrame>(plain).burned, "");
}

} // namespace
