// The delivery pages' helpers and frame: escaping, sizes, fill-in fields, the cover, the frame.

#include "app/docs/document_set.h"
#include "app/docs/page_frame.h"
#include "tests/support/docs_media.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The ampersand has to go first because the other replacements bring ampersands of their own. In
// the other order "<" would become "&lt;" and then "&amp;lt;".
TEST(DocsEscape, ReplacesTheFiveCharactersAmpersandFirst) {
    // One row for each replaced character, then a row with all five together among Chinese text,
    // which must pass through unchanged.
    const std::pair<QString, QString> cases[] = {
        {"", ""},
        {"第01集 剧名", "第01集 剧名"},
        {"&", "&amp;"},
        {"<b>", "&lt;b&gt;"},
        {"\"x\"", "&quot;x&quot;"},
        {"O'Neil", "O&#x27;Neil"},
        {"A&B<剧>'\"集", "A&amp;B&lt;剧&gt;&#x27;&quot;集"},
        // Already escaped text is data like any other: escaped once more, never left alone.
        {"&amp;&lt;", "&amp;amp;&amp;lt;"},
    };
    for (const auto& [raw, escaped] : cases)
        EXPECT_EQ(docs::esc(raw), escaped) << raw.toStdString();
    // An absent optional gives an empty string, not a dash or the text of a null, so callers can
    // pass nullable columns straight in. A present one is escaped like a plain string.
    EXPECT_EQ(docs::esc(std::optional<QString>()), "");
    EXPECT_EQ(docs::esc(std::optional<QString>("a<b")), "a&lt;b");
    EXPECT_EQ(docs::esc(qint64(42)), "42");
}

TEST(DocsSize, UnitsAndDashes) {
    // The constants are 64-bit because the products outgrow an int: 3 * GiB is already 3221225472.
    const qint64 KiB = 1024, GiB = KiB * KiB * KiB;
    // The dash stands for "no usable size": a null, text that is not a finite number, and zero in
    // any form. Text is trimmed and read as a number, so " 1536 " gives 1536 / 1024 = 1.5 KB.
    // Plain bytes lose their fraction (512.7 becomes 512 B) while larger units keep one decimal:
    // 43271 / 1024 = 42.26, shown as 42.3 KB. GB is the last unit, so 5 TiB reads as 5120.0 GB.
    const std::pair<QVariant, QString> cases[] = {
        {QVariant(), "—"},
        {QVariant(QString("abc")), "—"},
        {QVariant(QString("")), "—"},
        {QVariant(QString("nan")), "—"},
        {QVariant(QString("inf")), "—"},
        {QVariant(0), "—"},
        {QVariant(QString("0")), "—"},
        {QVariant(0.0), "—"},
        {QVariant(1), "1 B"},
        {QVariant(512), "512 B"},
        {QVariant(512.7), "512 B"},
        {QVariant(1023), "1023 B"},
        {QVariant(1024), "1.0 KB"},
        {QVariant(1536), "1.5 KB"},
        {QVariant(QString(" 1536 ")), "1.5 KB"},
        {QVariant(QString("1536.0")), "1.5 KB"},
        {QVariant(KiB * KiB - 1), "1024.0 KB"}, // rounding does not move it to the next unit
        {QVariant(KiB * KiB), "1.0 MB"},
        {QVariant(qint64(43271)), "42.3 KB"},
        {QVariant(3 * GiB), "3.0 GB"},
        {QVariant(5 * GiB * KiB), "5120.0 GB"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(docs::size_text(value), text) << value.toString().toStdString();
}

TEST(DocsFill, EditableFieldWithEscapedText) {
    // No argument and an empty argument differ: the first shows the prompt, the second leaves the
    // field blank. Code that passes an empty value on will not get the prompt back.
    EXPECT_EQ(docs::fill_blank(), "<span class=\"fill\" contenteditable=\"true\">请填写</span>");
    EXPECT_EQ(docs::fill_blank(""), "<span class=\"fill\" contenteditable=\"true\"></span>");
    EXPECT_EQ(docs::fill_blank("A&B<剧>"),
              "<span class=\"fill\" contenteditable=\"true\">A&amp;B&lt;剧&gt;</span>");
}

// cover_data_uri takes the folder and looks for cover.jpg inside it. A missing, empty or too large
// file gives an empty string in each case, so the caller cannot tell them apart from the result.
TEST(DocsCover, EmbedsOneByteUpToSixMebibytesInclusive) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString cover = dir.filePath("cover.jpg");
    EXPECT_EQ(docs::cover_data_uri(dir.path()), "") << "missing";

    test::docs_write(cover, {});
    EXPECT_EQ(docs::cover_data_uri(dir.path()), "") << "empty";

    // Three bytes make exactly four base64 characters without padding: ff d8 ff splits into the
    // six-bit values 63, 61, 35 and 63, written "/9j/".
    test::docs_write(cover, QByteArray("\xff\xd8\xff", 3));
    EXPECT_EQ(docs::cover_data_uri(dir.path()), "data:image/jpeg;base64,/9j/");

    // 6 * 1024 * 1024 bytes. The limit itself is still accepted, so the comparison in the helper
    // must not turn into "at or above".
    const qint64 limit = 6291456;
    QByteArray big(limit, 'x');
    // The first and last bytes differ from the filler, so content lost or shifted at either end
    // shows up when the decoded bytes are compared.
    big[0] = '\xff';
    big[limit - 1] = '\xd9';
    test::docs_write(cover, big);
    const QString uri = docs::cover_data_uri(dir.path());
    ASSERT_TRUE(uri.startsWith("data:image/jpeg;base64,"));
    // 23 is the length of the prefix "data:image/jpeg;base64,"; what follows is the base64 text
    // alone.
    EXPECT_EQ(QByteArray::fromBase64(uri.mid(23).toLatin1()), big)
        << "exactly 6 MiB is embedded whole, on one line";
    // This needs its own check: fromBase64 skips characters outside its alphabet by default, so
    // the comparison above would pass even with line breaks in the text.
    EXPECT_FALSE(uri.contains('\n'));

    big.append('x');
    test::docs_write(cover, big);
    EXPECT_EQ(docs::cover_data_uri(dir.path()), "") << "one byte over the limit";
}

TEST(DocsFrame, LinesOfThePage) {
    // The arguments are treated differently. The title is passed raw and escaped by the frame, in
    // <title> and again in <h1>; the subtitle and the body go in as they are, so the caller must
    // escape the data in them.
    const QString page = docs::page_html("A<B>", "项目：A&amp;B", "\n<p>x</p>\n");
    const QStringList lines = page.split('\n');
    ASSERT_GT(lines.size(), 40);
    EXPECT_EQ(lines[0], "<!DOCTYPE html>");
    EXPECT_EQ(lines[1], "<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">");
    EXPECT_EQ(lines[2], "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">");
    EXPECT_EQ(lines[3], "<title>A&lt;B&gt;</title><style>");
    // 28 rules, one a line, then the closing of the head.
    EXPECT_EQ(lines[4], ":root{--ink:#1a2230;--muted:#5b6779;--line:#d8dee8;--bg:#f5f7fa;--accent:#0f766e}");
    EXPECT_EQ(lines[31],
              "@media print{body{background:#fff}.page{box-shadow:none;margin:0;max-width:none;padding:"
              "18mm 16mm}.toolbar{display:none}h2{page-break-after:avoid}table{page-break-inside:auto}"
              "tr{page-break-inside:avoid}}");
    EXPECT_EQ(lines[32], "</style></head>");
    EXPECT_EQ(lines[33], "<body>");
    EXPECT_EQ(lines[34],
              "<div class=\"toolbar\"><button onclick=\"window.print()\">打印 / 另存为 PDF</button>");
    EXPECT_EQ(lines[35], "<a href=\"index.html\">← 返回交付资料目录</a></div>");
    EXPECT_EQ(lines[36], "<div class=\"page\">");
    EXPECT_EQ(lines[37], "<h1>A&lt;B&gt;</h1>");
    EXPECT_EQ(lines[38], "<div class=\"sub\">项目：A&amp;B</div>"); // inserted as given
    EXPECT_EQ(lines[39], "");
    EXPECT_EQ(lines[40], "<p>x</p>");
    EXPECT_EQ(lines[41], "");
    EXPECT_EQ(lines[42], "</div></body></html>");
    EXPECT_EQ(lines.size(), 43) << "no line break after the closing tags";
}

TEST(DocsFrame, StylesheetIsTwentyEightBareRules) {
    const QString css = docs::stylesheet();
    ASSERT_TRUE(css.startsWith('\n'));
    ASSERT_TRUE(css.endsWith("}\n"));
    // The outer line breaks are cut off before splitting; otherwise the list would start and end
    // with an empty entry and hold 30 items.
    const QStringList rules = css.mid(1).chopped(1).split('\n');
    ASSERT_EQ(rules.size(), 28);
    QStringList selectors;
    for (const QString& rule : rules) {
        // The first brace ends the selector. In the print rule the nested braces come later, so
        // its selector is still read as "@media print". A result of -1 or 0 means that the line is
        // not a rule with a selector.
        const qsizetype open = rule.indexOf('{');
        ASSERT_GT(open, 0) << rule.toStdString();
        selectors << rule.left(open);
        // Blanks only where the declarations themselves have them: never around braces,
        // colons or semicolons.
        for (const char* loose : {" {", "{ ", " }", "; ", " ;", ": "})
            EXPECT_FALSE(rule.contains(loose)) << rule.toStdString();
    }
    // The comparison covers the order too, and order matters in CSS: between selectors of equal
    // weight the later rule wins, so "th" has to follow "th,td" to override it.
    EXPECT_EQ(selectors, (QStringList{":root",       "*",
                                      "body",        ".page",
                                      "h1",          ".sub",
                                      "h2",          "p",
                                      "table",       "th,td",
                                      "th",          ".mono",
                                      ".muted",      ".fill",
                                      ".fill:focus", ".note",
                                      ".warn",       ".sig",
                                      ".sig div",    ".sig .line",
                                      ".sig .cap",   ".flow",
                                      ".flow span",  ".cover",
                                      ".toolbar",    ".toolbar button",
                                      ".toolbar a",  "@media print"}));
    // Two rules are pinned in full. They show the blanks that must stay, such as those inside
    // quoted font names and between the parts of "1px solid".
    EXPECT_EQ(rules[2], "body{margin:0;background:var(--bg);color:var(--ink);font-family:\"PingFang SC\","
                        "\"Microsoft YaHei\",system-ui,sans-serif;font-size:14px;line-height:1.85}");
    EXPECT_EQ(rules[13], ".fill{display:inline-block;min-width:110px;border-bottom:1px solid #9aa7b8;"
                         "color:#b42318;padding:0 6px;outline:none}");
}

TEST(DocsFrame, DecorAddsLogoAboveTitleAndFooterAtTheEnd) {
    const QString plain = docs::page_html("T", "S", "\n<p>x</p>\n");
    const QString decorated = docs::page_html(
        "T", "S", "\n<p>x</p>\n", {"data:image/png;base64,AAAA", "<p class=\"muted\">签署人 张三</p>"});
    // The expected page is made from the plain one by two replacements, so the test also fails if
    // the decoration changes anything besides the logo and the footer.
    QString expected = plain;
    expected.replace(
        "<div class=\"page\">\n<h1>",
        "<div class=\"page\">\n<div style=\"text-align:center\"><img src=\"data:image/png;base64,AAAA\" "
        "alt=\"logo\" style=\"max-height:48px\"></div>\n<h1>");
    // The footer takes the place of the empty line before the closing tags. Without a footer that
    // line stays empty, which is why the plain page has two line breaks there.
    expected.replace("<p>x</p>\n\n</div></body></html>",
                     "<p>x</p>\n<p class=\"muted\">签署人 张三</p>\n</div></body></html>");
    EXPECT_EQ(decorated, expected);
    // If the decoration were ignored and neither replacement found its text, the comparison above
    // would pass with two plain pages. This line rules that out.
    EXPECT_NE(decorated, plain);
}

TEST(DocsEpisodes, OutputNameKeepsAllButTheLastExtension) {
    // Only the part after the last dot is replaced, so "ep.final.MOV" keeps "ep.final". A name
    // without a dot gets .mp4 appended.
    const std::pair<QString, QString> cases[] = {
        {"第01集.mkv", "第01集.mp4"},
        {"ep.final.MOV", "ep.final.mp4"},
        {"第02集.mp4", "第02集.mp4"},
        {"no_extension", "no_extension.mp4"},
    };
    for (const auto& [src, out] : cases)
        EXPECT_EQ(docs::out_name(src), out);
}

TEST(DocsEpisodes, FileStatOfMissingAndExistingFiles) {
    QTemporaryDir dir;
    // A missing file is not an error: it gives size 0 and an empty time, the values that the pages
    // later show as dashes.
    const auto missing = docs::file_stat(dir.filePath("none.mp4"));
    EXPECT_EQ(missing.size, 0);
    EXPECT_EQ(missing.mtime, "");

    test::docs_write(dir.filePath("a.mp4"), QByteArray(1536, 'a'));
    // The time is set after the write, because writing would change it again. It has no seconds,
    // yet the text form must show them as ":00".
    test::docs_set_mtime(dir.filePath("a.mp4"), QDateTime(QDate(2024, 5, 1), QTime(8, 30)));
    const auto stat = docs::file_stat(dir.filePath("a.mp4"));
    EXPECT_EQ(stat.size, 1536);
    EXPECT_EQ(stat.mtime, "2024-05-01 08:30:00");
}

TEST(DocsEpisodes, EntriesFromRecords) {
    QTemporaryDir dir;
    test::docs_write(dir.filePath("第01集.mp4"), QByteArray(2048, 'v'));
    db::Episode done;
    done.idx = 1;
    done.src_name = "第01集.mkv";
    done.status = status::Episode::done;
    done.duration = 63.456;
    done.has_subtitle = 1;
    done.created_at = "2024-05-01 08:00:00";
    db::Episode bare; // a row with nulls where the store allows them
    bare.idx = 2;
    bare.src_name = "第02集.mkv";
    // episode_rows joins each record with the file in the given folder whose name out_name derives
    // from src_name. Only the first episode has such a file here, so the second shows the values
    // for a missing output.
    const auto entries = docs::episode_rows({done, bare}, dir.path());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].idx, 1);
    EXPECT_EQ(entries[0].out_name, "第01集.mp4");
    EXPECT_TRUE(entries[0].exists);
    EXPECT_EQ(entries[0].out_size, 2048);
    // The file was written just now, so its time is unknown to the test. Only the length of the
    // form "2024-05-01 08:30:00" can be checked, 19 characters.
    EXPECT_EQ(entries[0].out_mtime.size(), 19);
    EXPECT_TRUE(entries[0].subtitle);
    EXPECT_DOUBLE_EQ(entries[0].duration, 63.456);
    EXPECT_FALSE(entries[1].exists);
    EXPECT_EQ(entries[1].out_size, 0);
    EXPECT_EQ(entries[1].out_mtime, "");
    // An unset duration and subtitle flag become 0.0 and false in the entry, while created_at
    // stays an empty optional. Code that uses an entry must still check the latter.
    EXPECT_EQ(entries[1].duration, 0.0);
    EXPECT_FALSE(entries[1].subtitle);
    EXPECT_EQ(entries[1].status.stored().value_or(""), "");
    EXPECT_FALSE(entries[1].created_at.has_value());
}

TEST(DocsList, ThreeDocumentsWithoutTheIndex) {
    // The list holds the three documents in page order and leaves out index.html, although
    // generate writes that page too. Code that needs all four files must add the index itself.
    const auto& docs = docs::documents();
    ASSERT_EQ(docs.size(), 3u);
    EXPECT_EQ(docs[0].name, "01-rights.html");
    EXPECT_EQ(docs[0].title, "权利声明及改编授权书（二次创作）");
    EXPECT_EQ(docs[0].desc, "主体信息与授权范围填写模板，自行用印");
    EXPECT_EQ(docs[1].name, "02-engineering.html");
    EXPECT_EQ(docs[1].title, "工程参数图");
    EXPECT_EQ(docs[1].desc, "真实媒体参数、转码设置与抽帧封面");
    EXPECT_EQ(docs[2].name, "03-creation.html");
    EXPECT_EQ(docs[2].title, "创作资料汇编");
    EXPECT_EQ(docs[2].desc, "分集明细、处理日志与素材清单");
    // EXPECT_STREQ compares the characters; EXPECT_EQ on C strings would compare the pointers.
    EXPECT_STREQ(docs::APP_VERSION, "2.0.2");
}

} // namespace
