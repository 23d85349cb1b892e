// Where the filing number and the watermark go: the layout rule on a table of sizes, its line
// breaking, and real frames drawn by FFmpeg through the preview (the transcode's own filters),
// measured pixel by pixel for the watermark in every corner and numbers of 5 to 64 characters.

#include "app/db/settings.h"
#include "app/media/probe.h"
#include "app/media/tool_run.h"
#include "app/pipeline/preview.h"
#include "app/rules/overlay_layout.h"
#include "tests/support/temp_store.h"

#include <QDir>
#include <QFile>

namespace {

using rules::Corner;
using rules::Rect;
using rules::Size;

const QString SHORT = QStringLiteral("备字001号");                       // 5 characters
const QString USUAL = QStringLiteral("（2026）横店微短剧备字第 018 号"); // the one that ran into the mark
const QString LONGEST = QString(61, QChar(0x5907)) + QStringLiteral("第1号"); // 64, all wide but the digit
const QString LATIN = QStringLiteral("WM") + QString(62, QLatin1Char('W'));   // 64 of the widest Latin letter

rules::OverlayLayout layout(Size frame, std::optional<Size> mark, Corner corner, const QString& text) {
    return rules::layout_overlays({frame, mark, corner, text});
}

TEST(OverlayLayout, TheNumberTakesATopCornerTheWatermarkLeavesAndStaysClearOfIt) {
    struct Case {
        Size frame;
        std::optional<Size> mark;
        Corner mark_corner;
        QString text;
        Corner expected;
        int lines; // how many lines the number takes
    };
    const Size vertical{1080, 1920}, landscape{1280, 720};
    const std::vector<Case> cases = {
        {vertical, std::nullopt, Corner::tr, USUAL, Corner::tl, 1},
        {vertical, Size{240, 80}, Corner::tr, USUAL, Corner::tl, 1},
        {vertical, Size{240, 80}, Corner::tl, USUAL, Corner::tr, 1},
        {vertical, Size{240, 80}, Corner::bl, USUAL, Corner::tl, 1},
        {vertical, Size{240, 80}, Corner::br, LONGEST, Corner::tl, 3},
        // With the watermark below, the whole width is free: one line, a little smaller.
        {landscape, Size{240, 80}, Corner::bl, LONGEST, Corner::tl, 1},
        {vertical, Size{240, 80}, Corner::tr, LONGEST, Corner::tl, 3},
        {landscape, Size{240, 80}, Corner::tr, SHORT, Corner::tl, 1},
        {landscape, Size{240, 80}, Corner::tr, LONGEST, Corner::tl, 2},
        {landscape, Size{240, 80}, Corner::tl, LATIN, Corner::tr, 2},
        // A watermark across the whole top: the number goes below, as wide as the picture.
        {vertical, Size{1040, 200}, Corner::tl, USUAL, Corner::bl, 1},
    };
    for (const Case& c : cases) {
        const auto got = layout(c.frame, c.mark, c.mark_corner, c.text);
        const std::string what = c.text.toStdString() + " at " + std::to_string(c.frame.width);
        ASSERT_TRUE(got.fits) << what;
        EXPECT_EQ(got.corner, c.expected) << what;
        EXPECT_EQ(int(got.lines.size()), c.lines) << what;
        const Rect safe{got.margin, got.margin, c.frame.width - 2 * got.margin,
                        c.frame.height - 2 * got.margin};
        EXPECT_TRUE(safe.contains(got.text_box)) << what;
        if (got.watermark) {
            EXPECT_FALSE(got.text_box.intersects(*got.watermark)) << what;
            // At least a margin apart, so outlines and antialiasing never touch.
            const Rect grown{got.watermark->x - got.margin + 1, got.watermark->y - got.margin + 1,
                             got.watermark->width + 2 * got.margin - 2,
                             got.watermark->height + 2 * got.margin - 2};
            EXPECT_FALSE(got.text_box.intersects(grown)) << what;
        }
        QString rejoined;
        for (const auto& line : got.lines) {
            EXPECT_LE(line.box.width, got.text_box.width);
            EXPECT_EQ(line.right_aligned, c.expected == Corner::tr || c.expected == Corner::br) << what;
            rejoined += line.text;
        }
        QString compact = c.text;
        EXPECT_EQ(rejoined.remove(' '), compact.remove(' ')) << what;
    }
}

TEST(OverlayLayout, ALongNumberIsDrawnSmallerBeforeItIsWrapped) {
    const Size frame{1080, 1920};
    const auto roomy = layout(frame, std::nullopt, Corner::tr, SHORT);
    EXPECT_EQ(roomy.font_size, rules::nominal_font_size(frame)); // 53: a thirty-sixth of 1920
    EXPECT_EQ(roomy.font_size, 53);
    // Beside a watermark the usual number no longer fits at full size, but fits one line smaller.
    const auto beside = layout(frame, Size{240, 80}, Corner::tr, USUAL);
    EXPECT_LT(beside.font_size, 53);
    EXPECT_GE(beside.font_size, rules::minimum_font_size(frame));
    EXPECT_EQ(beside.lines.size(), 1u);
    // The longest is wrapped only at the smallest readable size.
    const auto longest = layout(frame, Size{240, 80}, Corner::tr, LONGEST);
    EXPECT_EQ(longest.font_size, rules::minimum_font_size(frame));
    EXPECT_EQ(rules::minimum_font_size(frame), 32);
    EXPECT_EQ(rules::minimum_font_size(Size{1280, 720}), 16);
}

TEST(OverlayLayout, AWatermarkThatFillsThePictureLeavesNoRoom) {
    const auto got = layout(Size{1080, 1920}, Size{1040, 1880}, Corner::tl, USUAL);
    EXPECT_FALSE(got.fits);
    EXPECT_TRUE(
        rules::layout_overlays({Size{1080, 1920}, std::nullopt, Corner::tr, QString()}).lines.empty());
}

TEST(OverlayLayout, LinesBreakAtSensiblePlaces) {
    struct Case {
        QString text;
        int width_em; // the room, in whole ems at 100 px
        QStringList lines;
    };
    const std::vector<Case> cases = {
        // After the closing bracket and at the blank rather than inside "2026" or "微短剧".
        {USUAL, 8, {"（2026）", "横店微短剧备字第", "018 号"}},
        {USUAL, 12, {"（2026）横店微短剧备字", "第 018 号"}},
        // A blank is the better place when it leaves the line at least half full.
        {"备案号 ABCDEFGHIJ", 9, {"备案号", "ABCDEFGHIJ"}},
        // A run of letters wider than a line is cut where it must.
        {QString(30, 'x'), 10, {QString(15, 'x'), QString(15, 'x')}},
        {"甲乙丙丁", 2, {"甲乙", "丙丁"}},
        // Not even one character fits: each goes alone rather than nothing being drawn.
        {"甲乙", 0, {"甲", "乙"}},
    };
    for (const Case& c : cases) {
        const int width = rules::text_width(QString(c.width_em, QChar(0x7532)), 100);
        EXPECT_EQ(rules::wrap_text(c.text, 100, width), c.lines) << c.text.toStdString();
    }
}

// ---- real frames ----------------------------------------------------------------------------

class OverlayFrames : public test::TempStore {
protected:
    struct Picture {
        int width = 0, height = 0;
        QByteArray rgb;
    };

    static void ffmpeg(const QStringList& args) {
        const media::ToolRun run = media::run_tool(
            media::ffmpeg_bin(), QStringList{"-v", "error", "-y"} + args, std::chrono::seconds(60));
        ASSERT_TRUE(run.ok()) << args.join(' ').toStdString();
    }
    // An episode of one flat grey picture in the output's shape, so nothing is padded.
    QString series(const Size& frame) {
        const QString folder = path(QStringLiteral("剧%1").arg(frame.width));
        QDir().mkpath(folder);
        const QString size = QStringLiteral("%1x%2").arg(frame.width / 4).arg(frame.height / 4);
        ffmpeg({"-f", "lavfi", "-i", "color=c=0x808080:s=" + size + ":d=0.2:r=5", "-c:v", "libx264",
                "-pix_fmt", "yuv420p", QDir(folder).filePath("第1集.mp4")});
        return folder;
    }
    QString image(const QString& name, const QString& color) {
        const QString file = path(name);
        ffmpeg({"-f", "lavfi", "-i", "color=c=" + color + ":s=240x80,format=rgba", "-frames:v", "1", file});
        return file;
    }
    Picture render(const QString& folder, const QString& filing, const QString& mark, Corner corner,
                   rules::OverlayLayout* layout = nullptr) {
        db::Settings s = db::get_settings();
        s.set("output_spec", QStringLiteral("%1x%2").arg(width_).arg(height_));
        s.set("watermark_enabled", "1");
        s.set("watermark_path", mark);
        s.set("watermark_pos", QStringList{"tl", "tr", "bl", "br"}[int(corner)]);
        // PPM: the same picture as the PNG a preview usually writes, readable here as it stands.
        const QString out = path("frame.ppm");
        const auto frame = pipeline::render_preview({folder, filing, s, out, 0.0});
        EXPECT_TRUE(std::holds_alternative<pipeline::PreviewFrame>(frame))
            << std::get<QString>(frame).toStdString();
        if (!std::holds_alternative<pipeline::PreviewFrame>(frame))
            return {};
        const auto& made = std::get<pipeline::PreviewFrame>(frame);
        if (layout && made.layout)
            *layout = *made.layout;
        QFile in(out);
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        const QByteArray bytes = in.readAll();
        const QByteArray header = QStringLiteral("P6\n%1 %2\n255\n").arg(width_).arg(height_).toLatin1();
        EXPECT_TRUE(bytes.startsWith(header));
        EXPECT_EQ(bytes.size(), header.size() + qsizetype(width_) * height_ * 3);
        return {width_, height_, bytes.mid(header.size())};
    }
    // The box around every pixel where `a` differs visibly from `b`; none when nothing does.
    static std::optional<Rect> changed(const Picture& a, const Picture& b) {
        int left = a.width, top = a.height, right = -1, bottom = -1;
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x) {
                const qsizetype at = (qsizetype(y) * a.width + x) * 3;
                int diff = 0;
                for (int k = 0; k < 3; ++k)
                    diff += std::abs(int(quint8(a.rgb[at + k])) - int(quint8(b.rgb[at + k])));
                if (diff < 48)
                    continue;
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
        if (right < 0)
            return std::nullopt;
        return Rect{left, top, right - left + 1, bottom - top + 1};
    }

    int width_ = 0, height_ = 0;
};

TEST_F(OverlayFrames, TheNumberAndTheWatermarkNeverTouchInAnyCornerAtEitherSize) {
    const QString opaque = image("mark.png", "0xd02020@1.0");
    // The same size, drawing nothing: the number is laid out as beside the real one, and every
    // pixel of it stays visible.
    const QString clear = image("clear.png", "black@0.0");
    for (const Size frame : {Size{1080, 1920}, Size{1280, 720}}) {
        width_ = frame.width, height_ = frame.height;
        const QString folder = series(frame);
        const Picture plain = render(folder, {}, clear, Corner::tr);
        ASSERT_FALSE(plain.rgb.isEmpty());
        for (const Corner corner : {Corner::tl, Corner::tr, Corner::bl, Corner::br}) {
            const auto mark = changed(render(folder, {}, opaque, corner), plain);
            ASSERT_TRUE(mark);
            EXPECT_GE(mark->x, rules::WATERMARK_MARGIN);
            EXPECT_LE(mark->right(), frame.width - rules::WATERMARK_MARGIN);
            // Every length in the corners beside the watermark's; the two extremes everywhere.
            const bool beside = corner == Corner::tl || corner == Corner::tr;
            for (const QString& text :
                 beside ? QStringList{SHORT, USUAL, LONGEST, LATIN} : QStringList{SHORT, LONGEST}) {
                const std::string what = text.toStdString() + " / corner " + std::to_string(int(corner)) +
                                         " / " + std::to_string(frame.width);
                rules::OverlayLayout placed;
                const auto number = changed(render(folder, text, clear, corner, &placed), plain);
                ASSERT_TRUE(number) << what;
                EXPECT_FALSE(number->intersects(*mark)) << what;
                // Drawn where the layout said, inside the safe margin.
                EXPECT_TRUE(placed.text_box.contains(*number))
                    << what << " drawn " << number->x << "," << number->y << " " << number->width << "x"
                    << number->height;
                const Rect safe{placed.margin, placed.margin, frame.width - 2 * placed.margin,
                                frame.height - 2 * placed.margin};
                EXPECT_TRUE(safe.contains(*number)) << what;
                ASSERT_TRUE(placed.watermark);
                EXPECT_TRUE(placed.watermark->contains(*mark)) << what;
            }
        }
    }
}

} // namespace
