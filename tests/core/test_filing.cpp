// The filing number: its rule, the font it is drawn with, the drawtext filter (its escaping
// checked by real FFmpeg) and its place in the transcode command.

#include "app/db/records.h"
#include "app/db/settings.h"
#include "app/media/probe.h"
#include "app/media/tool_run.h"
#include "app/pipeline/encode.h"
#include "app/pipeline/filing_overlay.h"
#include "app/platform/cjk_font.h"
#include "app/rules/filing_number.h"
#include "app/rules/settings_rules.h"
#include "tests/support/media.h"
#include "tests/support/temp_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

using Refusal = rules::Refusal;

// Follows a filing number from the typed text to the picture: the rule that accepts or refuses it,
// the search for a Chinese font, the plan that yields an overlay, nothing or a reason, the
// drawtext filter, and its place in the transcode command. Punctuation passes the rule unchanged,
// so the filter's escaping alone has to protect it. That escaping is tested by drawing a text
// twice with FFmpeg, once escaped and once from a file, and comparing the pixels.
TEST(FilingRule, KeepsOneLineOfUpToSixtyFourCharacters) {
    struct Case {
        QString typed;
        std::optional<QString> stored; // none: refused
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"  （2025）某微短剧备字第 001 号  ", "（2025）某微短剧备字第 001 号"},
        {"a:b'c\\d%{pts}[x],y;z", "a:b'c\\d%{pts}[x],y;z"},
        {QString(64, QChar(0x5907)), QString(64, QChar(0x5907))}, // 64 × 备
        {QString(65, QChar(0x5907)), std::nullopt},
        // A character outside the basic plane counts once, though it takes two UTF-16 units.
        {QString::fromUcs4(std::u32string(64, U'\U00020000').c_str()),
         QString::fromUcs4(std::u32string(64, U'\U00020000').c_str())},
        {"第一行\n第二行", std::nullopt},
        {"备字\t001", std::nullopt},
        {QStringLiteral("备字\u2028001"), std::nullopt},
        {QStringLiteral("备字\u202E100"), std::nullopt}, // a direction override
        {QStringLiteral("备字\x07"), std::nullopt},
    };
    for (const Case& c : cases) {
        const auto checked = rules::check_filing_no(c.typed);
        if (c.stored) {
            // Stops the test before std::get, which would throw if the rule had returned the other
            // alternative.
            ASSERT_TRUE(std::holds_alternative<QString>(checked)) << c.typed.toStdString();
            EXPECT_EQ(std::get<QString>(checked), *c.stored);
        } else {
            ASSERT_TRUE(std::holds_alternative<Refusal>(checked)) << c.typed.toStdString();
            EXPECT_EQ(std::get<Refusal>(checked).title, "备案号无效");
        }
    }
    EXPECT_EQ(std::get<Refusal>(rules::check_filing_no(QString(65, 'x'))).message,
              "备案号不能超过 64 个字符。");
}

TEST(CjkFont, EachPlatformLooksWhereItsFontLives) {
    // The first argument selects the Windows list, so both lists can be tested on one machine. The
    // second is the Windows folder: its backslashes become forward slashes, and when it is empty
    // C:/Windows is used.
    const QStringList windows = platform::cjk_font_candidates(true, "D:\\WINNT");
    ASSERT_FALSE(windows.isEmpty());
    EXPECT_EQ(windows.front(), "D:/WINNT/Fonts/msyh.ttc");
    EXPECT_EQ(platform::cjk_font_candidates(true, {}).front(), "C:/Windows/Fonts/msyh.ttc");
    const QStringList linux_places = platform::cjk_font_candidates(false, {});
    EXPECT_TRUE(linux_places.front().contains("NotoSansCJK"));

    // The existence test is passed in, so these paths need not exist. The order of the list
    // decides: /a is turned down and /b wins, though /c would do too.
    EXPECT_EQ(platform::first_font({"/a", "/b", "/c"}, [](const QString& p) { return p != "/a"; }), "/b");
    // An empty path means that no font was found; plan_filing_overlay turns that into a reason.
    EXPECT_EQ(platform::first_font({"/a"}, [](const QString&) { return false; }), "");
    // This machine has Noto Sans CJK (fonts-noto-cjk).
    const QString found = platform::system_cjk_font();
    EXPECT_TRUE(QFileInfo(found).isFile()) << found.toStdString();
}

TEST(CjkFont, TitlesLookForTheBoldFontFirst) {
    EXPECT_EQ(
        platform::cjk_bold_font_candidates(true, "D:\\WINNT"),
        (QStringList{"D:/WINNT/Fonts/msyhbd.ttc", "D:/WINNT/Fonts/msyhbd.ttf", "D:/WINNT/Fonts/simhei.ttf"}));
    for (const QString& place : platform::cjk_bold_font_candidates(false, {}))
        EXPECT_TRUE(place.contains("-Bold.")) << place.toStdString();
    // fonts-noto-cjk brings the bold face too.
    EXPECT_TRUE(platform::system_cjk_bold_font().endsWith("NotoSansCJK-Bold.ttc"))
        << platform::system_cjk_bold_font().toStdString();
}

// The checks start from the settings of a fresh store, which supplies the default values.
class FilingSettings : public test::TempStore {};

TEST_F(FilingSettings, OverlaySecondsAndNamingAreChecked) {
    // Changes one key in an otherwise default set, so a refusal comes from that value.
    auto check = [](const QString& key, const QString& value) {
        db::Settings s = db::get_settings();
        s.set(key, value);
        return rules::validate_settings(s);
    };
    EXPECT_EQ(db::get_settings().value("filing_overlay_seconds"), "5");
    EXPECT_EQ(db::get_settings().value("output_naming"), "source");
    // validate_settings returns a refusal or nothing, so false means accepted. Zero is valid and
    // shows the number for the whole episode.
    EXPECT_FALSE(check("filing_overlay_seconds", "0"));
    EXPECT_FALSE(check("filing_overlay_seconds", "2.5"));
    EXPECT_TRUE(check("filing_overlay_seconds", "五秒"));
    EXPECT_EQ(check("filing_overlay_seconds", "-1")->message, "备案号显示时长不能为负数（0 表示整集显示）。");
    // This checks a single key by itself, without a full set of settings.
    EXPECT_FALSE(rules::check_typed_value("output_naming", "episode"));
    EXPECT_FALSE(rules::check_typed_value("output_naming", "source"));
    EXPECT_TRUE(rules::check_typed_value("output_naming", "剧名"));
}

TEST_F(FilingSettings, AProjectWithoutTheFontGetsItsReason) {
    db::Project project;
    project.name = "剧";
    // A project without a filing number needs neither overlay nor font, and gets the empty
    // alternative. The other two alternatives are the overlay and a text saying why it cannot be
    // drawn.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(pipeline::plan_filing_overlay(project, {})));
    project.filing_no = "备字第 1 号";
    const auto plan = pipeline::plan_filing_overlay(project, {{"filing_overlay_seconds", "0"}});
    ASSERT_TRUE(std::holds_alternative<pipeline::FilingOverlay>(plan));
    EXPECT_EQ(std::get<pipeline::FilingOverlay>(plan).seconds, 0.0);
    EXPECT_EQ(std::get<pipeline::FilingOverlay>(plan).font, platform::system_cjk_font());

    const auto previous = pipeline::set_font_finder([] { return QString(); });
    const auto missing = pipeline::plan_filing_overlay(project, {});
    // The earlier finder goes back before the assertions, because a failed ASSERT leaves the
    // function at once and would keep the empty finder in place for later tests.
    pipeline::set_font_finder(previous);
    ASSERT_TRUE(std::holds_alternative<QString>(missing));
    EXPECT_TRUE(std::get<QString>(missing).contains("中文字体"));
}

// ---- drawing, through real FFmpeg ----------------------------------------------------------

// One line of the number at 12 px near the top-left corner of a small frame.
QString draw(const pipeline::FilingOverlay& overlay) {
    return pipeline::drawtext_filter(overlay, {overlay.text, {4, 4, 150, 24}, false}, 12);
}

class Drawtext : public test::TempStore {
protected:
    // One 160×90 frame of grey with `filter` drawn on it, as raw RGB.
    static QByteArray frame(const QString& filter) {
        const media::ToolRun run =
            media::run_tool(media::ffmpeg_bin(),
                            {"-v", "error", "-f", "lavfi", "-i", "color=gray:size=160x90:rate=1:duration=1",
                             "-vf", filter, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"},
                            std::chrono::seconds(60));
        EXPECT_TRUE(run.ok()) << filter.toStdString();
        return run.out;
    }
    // The same text drawn from a file, which drawtext reads as it stands.
    QByteArray frame_from_file(const QString& text) {
        const QString file = path("text.txt");
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(text.toUtf8());
        out.close();
        QString filter = draw({"X", font(), 0});
        filter.replace(QStringLiteral("text=") + pipeline::filter_value("X"),
                       QStringLiteral("textfile=") + pipeline::filter_value(file));
        return frame(filter);
    }
    static QString font() { return platform::system_cjk_font(); }
};

TEST_F(Drawtext, HostileTextsAreDrawnExactlyAsTyped) {
    const QByteArray blank = frame("null");
    ASSERT_EQ(blank.size(), 160 * 90 * 3);
    struct Case {
        QString typed;
        QString drawn; // what must appear
    };
    const std::vector<Case> cases = {
        {"（2025）某微短剧备字第 001 号", "（2025）某微短剧备字第 001 号"},
        {"a:b=c", "a:b=c"},
        {"it's 'quoted'", "it's 'quoted'"},
        {"back\\slash\\", "back\\slash\\"},
        {"100% %{pts} %{eif:1+1:d} %%", "100% %{pts} %{eif:1+1:d} %%"},
        {"[in],x;y[out]", "[in],x;y[out]"},
        {"';\\:,'", "';\\:,'"},
        {"行一\n行二", "行一 行二"}, // never a second line
    };
    for (const Case& c : cases) {
        const QByteArray escaped = frame(draw({c.typed, font(), 0}));
        EXPECT_NE(escaped, blank) << c.typed.toStdString();
        EXPECT_EQ(escaped, frame_from_file(c.drawn)) << c.typed.toStdString();
    }
}

TEST_F(Drawtext, AFontPathWithSpecialCharactersIsPassedWhole) {
    const QString odd = path("字体 [a],b;c'd:e.ttc");
    ASSERT_TRUE(QFile::copy(font(), odd));
    EXPECT_EQ(frame(draw({"备字 1", odd, 0})), frame(draw({"备字 1", font(), 0})));
}

TEST(DrawtextFilter, ShowsForTheSetSecondsOrTheWholeEpisode) {
    const QString five = draw({"号", "/f.ttc", 5});
    EXPECT_TRUE(five.startsWith("drawtext=fontfile=\\'/f.ttc\\':text=\\'号\\':expansion=none:"));
    EXPECT_TRUE(five.endsWith(":enable=\\'lt(t\\,5.0)\\'"));
    EXPECT_FALSE(draw({"号", "/f.ttc", 0}).contains("enable"));
    EXPECT_TRUE(draw({"号", "/f.ttc", 2.5}).endsWith("lt(t\\,2.5)\\'"));
    // Placed in its box: from its left edge, or against its right edge by the drawn width.
    EXPECT_TRUE(five.contains(":fontsize=12:") && five.contains(":x=7:y=6"));
    const QString right = pipeline::drawtext_filter({"号", "/f.ttc", 0}, {"号", {100, 40, 50, 24}, true}, 12);
    EXPECT_TRUE(right.contains(":x=147-tw:y=42")) << right.toStdString();
}

// ---- the command ------------------------------------------------------------------------------

class FilingCommand : public test::TempStore {};

TEST_F(FilingCommand, TheNumberIsDrawnAfterScalingAndTheCapsUnderTheWatermark) {
    const QString image = path("wm.png");
    ASSERT_TRUE(
        media::run_tool(media::ffmpeg_bin(),
                        {"-v", "error", "-f", "lavfi", "-i", "color=red:s=240x80", "-frames:v", "1", image},
                        std::chrono::seconds(60))
            .ok());
    db::Settings s = db::get_settings();
    s.set("hw_accel", "cpu");
    s.set("fps_limit", "30");
    s.set("bitrate", "4000");
    s.set("watermark_enabled", "1");
    s.set("watermark_path", image);
    const pipeline::FilingOverlay filing{"备字:1", "/f.ttc", 5};
    // Laid out on the delivered picture, clear of the 240×80 watermark in the top right.
    const auto beside = pipeline::filing_layout(filing, {1080, 1920}, s);
    ASSERT_TRUE(std::holds_alternative<rules::OverlayLayout>(beside));
    EXPECT_EQ(std::get<rules::OverlayLayout>(beside).watermark, (rules::Rect{820, 20, 240, 80}));
    const QString draw = pipeline::filing_filters(filing, std::get<rules::OverlayLayout>(beside));

    const auto cmd = pipeline::build_cmd("/src/e.mp4", "/out/e.mp4", s, 10.0, {}, 60.0, filing);
    const qsizetype at = cmd.args.indexOf("-filter_complex");
    ASSERT_GT(at, 0);
    EXPECT_EQ(cmd.args[at + 1],
              "[0:v]scale=1080:1920:force_original_aspect_ratio=decrease,pad=1080:1920:(ow-iw)/2:(oh-ih)/2,"
              "fps=30," +
                  draw + ",null[bg];[bg][1:v]overlay=W-w-20:20");
    EXPECT_TRUE(cmd.args.contains("-maxrate"));

    s.set("watermark_enabled", "0");
    s.set("output_spec", "original");
    // The source's own size is the picture's: the number is laid out on it.
    const QString source = path("e.mp4");
    test::make_clip(source, 0.2, "160x90");
    const auto plain = pipeline::build_cmd(source, "/out/e.mp4", s, 10.0, {}, 25.0, filing);
    const qsizetype vf = plain.args.indexOf("-vf");
    ASSERT_GT(vf, 0);
    const auto own = pipeline::filing_layout(filing, {160, 90}, s);
    ASSERT_TRUE(std::holds_alternative<rules::OverlayLayout>(own));
    EXPECT_EQ(plain.args[vf + 1], pipeline::filing_filters(filing, std::get<rules::OverlayLayout>(own)));
    // Without a filing number the command is what it always was.
    EXPECT_FALSE(pipeline::build_cmd("/src/e.mp4", "/out/e.mp4", s, 10.0, {}, 25.0).args.contains("-vf"));
}

} // namespace
