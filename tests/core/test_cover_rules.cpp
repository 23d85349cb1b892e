// The decisions behind the covers, without FFmpeg or a store: which measured frames may be offered
// and in which order, how a title sits on a poster, what a stored cover choice says, and what a
// vision model's review answer means.

#include "app/covers/candidate_set.h"
#include "app/covers/cover_prompt.h"
#include "app/covers/frame_scores.h"
#include "app/covers/generation.h"
#include "app/covers/posters.h"
#include "app/rules/cover_choice.h"
#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

namespace {

// One frame's block as FFmpeg's metadata filter prints it.
QByteArray block(int frame, double seconds, double yavg, double ylow, double yhigh, const char* blur,
                 double scene = 0.5, double sat = 40) {
    return QStringLiteral("frame:%1    pts:%2      pts_time:%3\n"
                          "lavfi.scd.mafd=0.000\nlavfi.scd.score=%4\n"
                          "lavfi.signalstats.YMIN=16\nlavfi.signalstats.YLOW=%5\n"
                          "lavfi.signalstats.YAVG=%6\nlavfi.signalstats.YHIGH=%7\n"
                          "lavfi.signalstats.SATAVG=%8\nlavfi.blur=%9\n")
        .arg(frame)
        .arg(int(seconds * 2))
        .arg(seconds)
        .arg(scene)
        .arg(ylow)
        .arg(yavg)
        .arg(yhigh)
        .arg(sat)
        .arg(QLatin1String(blur))
        .toUtf8();
}

TEST(CoverFrames, TheMetadataPrintIsReadFrameByFrame) {
    const QByteArray print = block(0, 0, 16, 16, 16, "-nan") + block(1, 2.5, 125.4, 41, 210, "4.59", 42.7) +
                             "frame:2 pts:9 pts_time:4.5\nlavfi.signalstats.YAVG=90\n" + // no blur: left out
                             "garbage without a frame\nlavfi.blur=3\n" + block(3, 6.0, 130, 50, 200, "6.25");
    const auto frames = covers::read_frame_scores(print);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].frame, 0);
    EXPECT_FALSE(frames[0].blur); // no edges at all
    EXPECT_EQ(frames[1].frame, 1);
    EXPECT_DOUBLE_EQ(frames[1].seconds, 2.5);
    EXPECT_DOUBLE_EQ(frames[1].brightness, 125.4);
    EXPECT_DOUBLE_EQ(*frames[1].blur, 4.59);
    EXPECT_DOUBLE_EQ(frames[1].scene, 42.7);
    EXPECT_EQ(frames[2].frame, 3);
    EXPECT_TRUE(covers::read_frame_scores("").empty());
    EXPECT_TRUE(covers::read_frame_scores("frame:x pts_time:y\nlavfi.blur=1\n").empty());
}

TEST(CoverFrames, OnlyFramesWorthShowingAreUsable) {
    struct Case {
        const char* what;
        covers::FrameScore frame;
        QString reason;
    };
    const Case cases[] = {
        {"black", {0, 0, 16, 16, 16, 0, std::nullopt, 0}, "画面过暗"},
        {"nearly black", {0, 0, 35, 20, 80, 10, 5.0, 0}, "画面过暗"},
        {"washed out", {0, 0, 225, 200, 235, 5, 5.0, 0}, "画面过亮"},
        {"a fade or a plain wall", {0, 0, 120, 110, 130, 20, 5.0, 0}, "画面缺少层次"},
        {"no edges at all", {0, 0, 120, 60, 190, 30, std::nullopt, 0}, "画面模糊"},
        {"out of focus", {0, 0, 120, 60, 190, 30, 31.0, 0}, "画面模糊"},
        {"a good frame", {0, 0, 120, 60, 190, 30, 5.0, 0}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(covers::unusable_reason(c.frame), c.reason);
        EXPECT_EQ(covers::merit(c.frame) > 0, c.reason.isEmpty());
    }
}

TEST(CoverFrames, SharperBetterExposedFramesRankHigherAndACutCostsHalf) {
    const covers::FrameScore sharp{0, 0, 125, 40, 210, 60, 4.5, 0.2};
    covers::FrameScore softer = sharp;
    softer.blur = 14.0;
    covers::FrameScore dim = sharp;
    dim.brightness = 60;
    covers::FrameScore after_cut = sharp;
    after_cut.scene = 40;
    EXPECT_GT(covers::merit(sharp), covers::merit(softer));
    EXPECT_GT(covers::merit(sharp), covers::merit(dim));
    EXPECT_NEAR(covers::merit(after_cut), covers::merit(sharp) / 2, 1e-9);
    EXPECT_LE(covers::merit(sharp), 1.0);
}

TEST(CoverFrames, TheChoiceIsTheBestSpreadOverTheEpisodes) {
    std::vector<covers::Candidate> pool{
        {1, 10.0, 0.90, "a"}, {1, 11.0, 0.89, "b"}, // the same scene of episode 1
        {1, 30.0, 0.70, "c"}, {2, 10.5, 0.80, "d"}, // episode 2 at the same time is another picture
        {2, 40.0, 0.60, "e"},
    };
    auto files = [](const std::vector<covers::Candidate>& chosen) {
        QStringList out;
        for (const auto& c : chosen)
            out << c.file;
        return out;
    };
    EXPECT_EQ(files(covers::choose(pool, 3)), (QStringList{"a", "d", "c"}));
    // Crowded frames come only when nothing else is left, best first.
    EXPECT_EQ(files(covers::choose(pool, 5)), (QStringList{"a", "b", "d", "c", "e"}));
    EXPECT_EQ(files(covers::choose(pool, 0)), QStringList());
    EXPECT_TRUE(covers::choose({}, 8).empty());
}

TEST(CoverRecord, ADamagedOrHandEditedRecordKeepsOnlyWhatItCanRead) {
    const QByteArray record = R"({"candidates":[
        {"number":1,"episode":1,"seconds":12.5,"merit":0.9,"sha256":"ab"},
        {"number":1,"episode":2,"seconds":3.0},
        {"number":"2","episode":1,"seconds":1},
        {"number":3,"episode":2,"seconds":-1},
        {"number":200,"episode":2,"seconds":1},
        {"number":4,"episode":2,"seconds":7.0},
        "not an object"]})";
    const auto entries = covers::candidates_from_json(record);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].number, 1);
    EXPECT_EQ(entries[0].episode, 1); // the first of a number stands
    EXPECT_DOUBLE_EQ(entries[0].seconds, 12.5);
    EXPECT_EQ(entries[0].sha256, "ab");
    EXPECT_EQ(entries[1].number, 4);
    for (const char* text : {"", "[]", "{}", R"({"candidates":{}})", "{\"candidates\":[", "null"})
        EXPECT_TRUE(covers::candidates_from_json(QByteArray(text)).empty()) << text;
}

TEST(PosterTitle, ATitleFitsInsideTheMarginsAtASizeThatReads) {
    const covers::PosterSize size = covers::poster_sizes()[1]; // 1080×1920
    const double usable = size.width * (1 - 2 * covers::TITLE_MARGIN);
    struct Case {
        QString title;
        int lines;
    };
    const Case cases[] = {
        {"逆光之城", 1},
        {"闪婚后，豪门老公每天都在追我", 2},
        {"Love in the Time of Deadlines", 2},
        {"重生之我在八零年代当首富：从摆地摊开始的逆袭人生与爱情", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        const covers::TitleLayout layout = covers::title_layout(c.title, size);
        EXPECT_EQ(layout.lines.size(), c.lines);
        EXPECT_EQ(layout.lines.join("").remove(' '), QString(c.title).remove(' ')); // nothing lost
        for (const QString& line : layout.lines)
            EXPECT_LE(covers::em_width(line) * layout.font_size, usable + 1) << line.toStdString();
        EXPECT_GE(layout.font_size, size.width / 15); // about 18 px when shown a quarter wide
        EXPECT_LE(layout.font_size, int(size.width * 0.11));
        EXPECT_LE(layout.top + layout.line_height * layout.lines.size(),
                  int(size.height * size.title_bottom) + 1);
        EXPECT_GT(layout.top, size.height / 2);
    }
    // A Latin word is never broken while there is a blank to break at.
    for (const QString& line : covers::title_layout("Love in the Time of Deadlines", size).lines)
        EXPECT_FALSE(line.startsWith(' ') || line.endsWith(' '));
}

TEST(PosterTitle, AnEndlessTitleIsShortenedNotDrawnPastTheEdge) {
    const covers::PosterSize size = covers::poster_sizes()[0];
    const QString endless = QString("长").repeated(200);
    const covers::TitleLayout layout = covers::title_layout(endless, size);
    ASSERT_EQ(layout.lines.size(), 3);
    EXPECT_TRUE(layout.lines.back().endsWith("…"));
    for (const QString& line : layout.lines)
        EXPECT_LE(covers::em_width(line) * layout.font_size, size.width * (1 - 2 * covers::TITLE_MARGIN) + 1);
    EXPECT_TRUE(covers::title_layout("   ", size).lines.isEmpty());
}

TEST(CoverChoice, TheStoredFormReadsBackAndOnlyDescribesItsOwnFile) {
    const rules::CoverChoice picked{rules::CoverKind::candidate, 3, 1, 12.5, {}, QString(64, 'a')};
    const QString text = rules::cover_choice_text(picked);
    EXPECT_EQ(rules::cover_choice_of(text), picked);
    const rules::CoverChoice made{rules::CoverKind::generated, 0, 0, 0, "gpt-image-2", QString(64, 'b')};
    EXPECT_EQ(rules::cover_choice_of(rules::cover_choice_text(made)), made);

    EXPECT_EQ(rules::cover_in_force(text, QString(64, 'a')).kind, rules::CoverKind::candidate);
    // cover.jpg was taken again since (another digest), or is gone: the first frame.
    EXPECT_EQ(rules::cover_in_force(text, QString(64, 'c')).kind, rules::CoverKind::first_frame);
    EXPECT_EQ(rules::cover_in_force(text, std::nullopt).kind, rules::CoverKind::first_frame);
    for (const char* bad : {"", "{", "[]", R"({"kind":"poster"})", R"({"kind":"moment","seconds":-3})"})
        EXPECT_FALSE(rules::cover_choice_of(bad)) << bad;
}

TEST(CoverChoice, TheDocumentsSayWhatTheCoverIs) {
    EXPECT_EQ(rules::engineering_caption({}), "cover.jpg · 由软件从成品首帧真实抽取");
    EXPECT_EQ(rules::creation_caption({}), "cover.jpg · 真实首帧抽帧");
    const rules::CoverChoice moment{rules::CoverKind::moment, 0, 2, 75.25, {}, "x"};
    EXPECT_EQ(rules::engineering_caption(moment),
              "cover.jpg · 由软件从第 2 集 01:15.3处真实抽取（操作员选定）");
    EXPECT_EQ(rules::creation_caption(moment), "cover.jpg · 第 2 集 01:15.3真实抽帧（操作员选定）");
    const rules::CoverChoice made{rules::CoverKind::generated, 0, 0, 0, "gpt-image-2", "x"};
    EXPECT_EQ(rules::engineering_caption(made), "cover.jpg · 由生图模型 gpt-image-2 生成，并非成品画面");
    EXPECT_EQ(rules::moment_text(0), "00:00.0");
    EXPECT_EQ(rules::moment_text(3725.04), "1:02:05.0");
}

TEST(CoverReview, OnlyAClearAnswerCounts) {
    struct Case {
        QString answer;
        std::optional<bool> contradiction;
    };
    const Case cases[] = {
        {R"({"contradiction": true, "reason": "剧情是古装，封面是现代都市"})", true},
        {"判断如下：\n```json\n{\"contradiction\": false, \"reason\": \"一致\"}\n```", false},
        {R"({"contradiction": "yes"})", std::nullopt},
        {"没有矛盾", std::nullopt},
        {"}{", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.toStdString());
        const auto review = covers::read_review(c.answer);
        ASSERT_EQ(review.has_value(), c.contradiction.has_value());
        if (review) {
            EXPECT_EQ(review->contradiction, *c.contradiction);
        }
    }
    EXPECT_EQ(
        covers::read_review(R"({"contradiction": true, "reason": "剧情是古装，封面是现代都市"})")->reason,
        "剧情是古装，封面是现代都市");
}

TEST(CoverPrompt, ThePromptCarriesTheTitleAndSummaryAndAsksForNoText) {
    const QString prompt = covers::prompt_for("逆光之城", "落魄千金与冷面总裁因一纸契约结婚。");
    EXPECT_TRUE(
        prompt.startsWith("短剧《逆光之城》的竖版封面海报。剧情：落魄千金与冷面总裁因一纸契约结婚。"));
    EXPECT_TRUE(prompt.contains("不要出现任何文字"));
    EXPECT_TRUE(prompt.contains("二维码"));
    EXPECT_FALSE(covers::prompt_for("逆光之城", "").contains("剧情："));
    // What the operator types is kept as typed, less control characters and past the limit.
    EXPECT_EQ(covers::clean_prompt("  第一行\r\n第二行\x1b[31m  "), "第一行\n第二行 [31m");
    EXPECT_EQ(covers::clean_prompt(QString(3000, 'x')).size(), covers::MOST_PROMPT);
}

} // namespace
