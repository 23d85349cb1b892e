// The four page builders on hand-made inputs: the markup conventions, the empty states, the rows.

#include "app/docs/creation.h"
#include "app/docs/doc_settings.h"
#include "app/docs/engineering.h"
#include "app/docs/index_page.h"
#include "app/docs/rights.h"
#include "tests/support/docs_media.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using docs::EpisodeEntry;
using docs::Sources;

// Baseline for the settings cases, which override one or two keys with set(). It has no bitrate,
// fps_limit, rights_notice_extra or doc_signer/doc_contact/doc_footer, so a test that needs one of
// them must add it. Expected texts such as the empty watermark file name rest on the values here.
db::Settings defaults() {
    return db::Settings{{"output_spec", "1080x1920"}, {"subtitle_mode", "extract"}, {"cover_enabled", "1"},
                        {"watermark_enabled", "0"},   {"watermark_path", ""},       {"watermark_pos", "tr"},
                        {"trim_head", "0"},           {"trim_tail", "0"},           {"concurrency", "2"},
                        {"perf_mode", "balanced"},    {"doc_include_cover", "1"}};
}

// Smallest usable input for the page builders: no company, no episodes and no cover, so a test
// that adds nothing gets the empty states. The caller receives its own copy and may change it
// freely.
Sources sources() {
    Sources s;
    s.project.id = 1;
    // Holds all five characters that HTML escaping rewrites, so a builder that forgets to escape
    // fails the exact comparisons. They must come out as &amp; &lt; &gt; &#x27; and &quot;.
    s.project.name = "A&B<剧>'\"集";
    s.project.source_dir = "D:\\素材\\A&B";
    s.project.licensor = "星河<原创>";
    s.project.created_at = "2024-05-01 08:00:00";
    s.project.updated_at = "2024-05-02 09:00:00";
    s.settings = defaults();
    // Fixed text instead of the current time; the pages print it as it stands, which lets whole
    // lines be compared.
    s.generated_at = "2024-05-06 10:00:00";
    s.device_label = "Windows · EDIT-PC";
    s.platform = "windows";
    return s;
}

// Makes an episode whose file name follows from its number: idx 1 gives 第01集.mkv, padded to two
// digits. Duration, subtitle flag, output size and output time keep their defaults, which the
// dossier shows as 0.0 秒, 无 and dashes.
EpisodeEntry entry(qint64 idx, const QString& status, bool exists = false) {
    EpisodeEntry e;
    e.idx = idx;
    e.src = QStringLiteral("第%1集.mkv").arg(idx, 2, 10, QChar('0'));
    // Read the way a stored value is, so a text outside the known states, such as "paused", is
    // accepted here and still reaches the page.
    e.status = status::Stored<status::Episode>::read(status);
    e.out_name = docs::out_name(e.src);
    e.exists = exists;
    e.created_at = "2024-05-01 08:00:01";
    return e;
}

// The lines of `page` between the h2 with `heading` and the next h2 (or the end).
QStringList section(const QString& page, const QString& heading) {
    // Splitting keeps empty lines, so the blank line before the next heading is part of the
    // result. That is why many expected lists end with an empty string.
    const QStringList lines = page.split('\n');
    QStringList out;
    bool inside = false;
    for (const QString& line : lines) {
        // A heading is recognised only at the start of a line, and below it must match the whole
        // line. An unknown heading yields an empty list, while the last section of a page runs on
        // to the closing body and html tags.
        if (line.startsWith("<h2>")) {
            if (inside)
                break;
            inside = line == "<h2>" + heading + "</h2>";
            continue;
        }
        if (inside)
            out << line;
    }
    return out;
}

// ---- rights declaration ----

TEST(DocsRights, LicenseeFieldsFollowTheCompany) {
    // The other companies are copies of this one with fields removed, so each case differs from
    // the full one only in what is missing.
    db::Company full;
    full.name = "青禾<影视>";
    full.credit_code = "91310000MA1FL0000X";
    full.address = "上海市";
    full.contact = "李四";
    full.phone = "021-5555";
    db::Company no_contact = full;
    no_contact.contact = "";
    // One field is absent and the other is an empty string; both must be left out of the joined
    // cell in the same way.
    db::Company only_contact = full;
    only_contact.address = std::nullopt;
    only_contact.phone = "";
    // A company with an empty name has to fall back to the same prompt as no company at all.
    db::Company bare;
    bare.name = "";

    const QString fill = "<span class=\"fill\" contenteditable=\"true\">";
    struct Case {
        const char* what;
        std::optional<db::Company> company;
        // Expected cell contents, already escaped. The contact cell joins address, contact and
        // phone with a full-width space and skips empty parts, so a missing contact leaves one
        // separator, not two.
        QString licensee, credit, contact;
    } cases[] = {
        {"no company", std::nullopt, "请填写被授权方全称", "", ""},
        {"company without any detail", bare, "请填写被授权方全称", "", ""},
        {"all three", full, "青禾&lt;影视&gt;", "91310000MA1FL0000X", "上海市　李四　021-5555"},
        {"address and phone", no_contact, "青禾&lt;影视&gt;", "91310000MA1FL0000X", "上海市　021-5555"},
        {"contact only", only_contact, "青禾&lt;影视&gt;", "91310000MA1FL0000X", "李四"},
    };
    for (const Case& c : cases) {
        Sources s = sources();
        s.company = c.company;
        const QString page = docs::rights_html(s);
        EXPECT_TRUE(page.contains("<tr><th>被授权方</th><td>" + fill + c.licensee + "</span></td></tr>\n"))
            << c.what;
        EXPECT_TRUE(
            page.contains("<tr><th>统一社会信用代码</th><td>" + fill + c.credit + "</span></td></tr>\n"))
            << c.what;
        EXPECT_TRUE(
            page.contains("<tr><th>联系地址 / 联系人</th><td>" + fill + c.contact + "</span></td></tr>\n"))
            << c.what;
    }
}

TEST(DocsRights, WorkTableWithEscapedDataAndEpisodeCount) {
    Sources s = sources();
    // One finished and one waiting episode: the count in the table must be 2, since it covers
    // episodes whatever their status.
    s.episodes = {entry(1, "done"), entry(2, "pending")};
    const QStringList rows = section(docs::rights_html(s), "一、作品基本信息");
    // Stops the test here if the section is missing or short, because the lines below index up to
    // rows[8].
    ASSERT_GE(rows.size(), 9);
    EXPECT_EQ(rows[0], "<table>");
    EXPECT_EQ(rows[1], "<tr><th style=\"width:130px\">作品名称</th><td><span class=\"fill\" "
                       "contenteditable=\"true\">A&amp;B&lt;剧&gt;&#x27;&quot;集</span></td></tr>");
    EXPECT_EQ(rows[2], "<tr><th>作品形式</th><td>短剧 · 共 2 集（以源素材目录实际文件数为准）</td></tr>");
    EXPECT_EQ(rows[3], "<tr><th>源素材目录</th><td class=\"mono\">D:\\素材\\A&amp;B</td></tr>");
    EXPECT_EQ(rows[4], "<tr><th>权利方（原作品）</th><td><span class=\"fill\" "
                       "contenteditable=\"true\">星河&lt;原创&gt;</span></td></tr>");
    // Pins the length of the table; the three rows before this one are not compared.
    EXPECT_EQ(rows[8], "</table>");

    s.episodes.clear();
    // An unset licensor and an empty one must both produce the editable prompt, not an empty cell.
    for (const std::optional<QString>& licensor : {std::optional<QString>(), std::optional<QString>("")}) {
        s.project.licensor = licensor;
        const QStringList empty = section(docs::rights_html(s), "一、作品基本信息");
        EXPECT_EQ(empty[2],
                  "<tr><th>作品形式</th><td>短剧 · 共 0 集（以源素材目录实际文件数为准）</td></tr>");
        EXPECT_EQ(empty[4], "<tr><th>权利方（原作品）</th><td><span class=\"fill\" "
                            "contenteditable=\"true\">请填写权利方全称</span></td></tr>");
    }
}

TEST(DocsRights, SubtitleNeverCarriesProjectData) {
    Sources a = sources();
    // The two inputs differ only in the project name, so finding the identical subtitle line in
    // both pages shows that the name does not leak into it.
    Sources b = sources();
    b.project.name = "另一个项目";
    const QString sub = "<div class=\"sub\">本文件为填写模板 · 请核实主体信息后自行用印</div>\n";
    EXPECT_TRUE(docs::rights_html(a).contains(sub));
    EXPECT_TRUE(docs::rights_html(b).contains(sub));
    EXPECT_TRUE(docs::rights_html(a).contains("<title>权利声明及改编授权书（二次创作）</title>"));
}

TEST(DocsRights, ProvenanceAndSignatureBlock) {
    const QString page = docs::rights_html(sources());
    EXPECT_TRUE(
        page.contains("<p>本模板中「作品名称、集数、源素材目录、授权方名称」来自本机项目记录（生成时间 "
                      "2024-05-06 10:00:00）；\n"));
    // Runs from the closing paragraph to the end of the page, so anything inserted between the
    // text and the signatures, or after them, breaks the match. The baseline settings have no
    // extra notice, hence no fifth section.
    EXPECT_TRUE(page.contains("《工程参数图》《创作资料汇编》中核对。</p>\n\n<div class=\"sig\">\n"
                              "  <div><div class=\"line\"></div><div class=\"cap\">权利方（盖章 / "
                              "签字）&nbsp;&nbsp;日期：____年__月__日</div></div>\n"
                              "  <div><div class=\"line\"></div><div class=\"cap\">被授权方（盖章 / "
                              "签字）&nbsp;&nbsp;日期：____年__月__日</div>"
                              "</div>\n</div>\n\n</div></body></html>"));
    EXPECT_FALSE(page.contains("五、补充说明"));
    EXPECT_FALSE(page.contains("<img")) << "no seal or signature image";
}

TEST(DocsRights, ExtraNoticeEndsTheDeclarationBeforeTheSignatures) {
    Sources s = sources();
    // Taken before the setting is added, as the reference for both comparisons below.
    const QString plain = docs::rights_html(s);
    // Mixes a Windows and a Unix line break; each must become a single <br>. The text also needs
    // escaping, which has to happen before the <br> tags go in, or they would be escaped too.
    s.settings.set("rights_notice_extra", "本授权书一式两份。\r\n附件：<授权链> & '证明'\n第三行");
    const QString page = docs::rights_html(s);
    // Builds the expected page by inserting the new section into the plain one. Comparing whole
    // pages proves that nothing else moves. If the signature block's markup changes, the
    // replacement finds nothing and the comparison fails.
    QString expected = plain;
    expected.replace(
        "\n<div class=\"sig\">",
        "\n<h2>五、补充说明</h2>\n<p>本授权书一式两份。<br>附件：&lt;授权链&gt; &amp; &#x27;证明&#x27;<br>"
        "第三行</p>\n\n<div class=\"sig\">");
    EXPECT_EQ(page, expected);

    // Text made of white space counts as unset, so the page must equal the plain one exactly.
    s.settings.set("rights_notice_extra", "  \n ");
    EXPECT_EQ(docs::rights_html(s), plain) << "blank text adds no empty section";
}

// ---- engineering sheet ----

TEST(DocsEngineering, SettingsRows) {
    // Finds a row by its label. The "<missing>" result keeps a row that does not exist apart from
    // one whose value is empty, which is a valid result further down.
    const auto value_of = [](const db::Settings& settings, const QString& label) {
        for (const auto& [l, v] : docs::settings_rows(settings))
            if (l == label)
                return v;
        return QString("<missing>");
    };
    const auto rows = docs::settings_rows(defaults());
    // The count and the label list fix both the set of rows and their order, so adding a setting
    // to the sheet means changing both.
    ASSERT_EQ(rows.size(), 14u);
    QStringList labels;
    for (const auto& row : rows)
        labels << row.first;
    EXPECT_EQ(labels, (QStringList{"输出分辨率", "画面处理", "视频编码", "音频编码", "字幕处理", "水印叠加",
                                   "片头裁切", "片尾裁切", "封面提取", "同时处理数", "性能模式", "码率上限",
                                   "帧率上限", "文件索引"}));

    struct Case {
        // Key and value to set, then the row to look at and its expected text. An unknown subtitle
        // mode becomes a dash, while an unknown performance mode is shown as stored. Bit rates are
        // normalised: 2000k becomes 2 Mbit/s, a bare 850 is read as kbit/s, and 2.5M keeps its
        // fraction.
        QString key, value, label, shown;
    } cases[] = {
        {"subtitle_mode", "extract", "字幕处理", "提取原软字幕"},
        {"subtitle_mode", "extract_translate", "字幕处理", "提取并翻译字幕"},
        {"subtitle_mode", "none", "字幕处理", "不处理字幕"},
        {"subtitle_mode", "ocr", "字幕处理", "—"},
        {"watermark_enabled", "0", "水印叠加", "关闭"},
        {"cover_enabled", "0", "封面提取", "关闭"},
        {"cover_enabled", "1", "封面提取", "开启（首帧）"},
        {"trim_head", "2.5", "片头裁切", "2.5 秒"},
        {"trim_tail", "3", "片尾裁切", "3 秒"},
        {"perf_mode", "turbo", "性能模式", "turbo"},
        {"concurrency", "4", "同时处理数", "4"},
        {"output_spec", "original", "输出分辨率", "original"},
        {"bitrate", "auto", "码率上限", "不限（auto）"},
        {"bitrate", "2000k", "码率上限", "2 Mbit/s"},
        {"bitrate", "850", "码率上限", "850 kbit/s"},
        {"bitrate", "2.5M", "码率上限", "2.5 Mbit/s"},
        {"fps_limit", "30", "帧率上限", "30 fps"},
        {"fps_limit", "auto", "帧率上限", "保持源帧率（auto）"},
    };
    for (const Case& c : cases) {
        // Starts from fresh defaults each time, so one case cannot influence the next.
        db::Settings settings = defaults();
        settings.set(c.key, c.value);
        EXPECT_EQ(value_of(settings, c.label), c.shown)
            << c.key.toStdString() << "=" << c.value.toStdString();
    }

    db::Settings watermark = defaults();
    watermark.set("watermark_enabled", "1");
    watermark.set("watermark_pos", "br");
    // The path is still empty here; the row keeps its form with nothing after 文件 instead of
    // dropping that part.
    EXPECT_EQ(value_of(watermark, "水印叠加"), "开启（位置 br，文件 ）");
    watermark.set("watermark_path", "D:\\logo<1>.png");
    EXPECT_EQ(value_of(watermark, "水印叠加"),
              "开启（位置 br，文件 D:\\logo<1>.png）"); // escaped when written

    // Keys missing from the map take their fallbacks.
    const db::Settings none;
    // The fallbacks differ by row: the resolution stays empty, the subtitle mode becomes a dash,
    // and the trims, the job count and the performance mode take real default values.
    EXPECT_EQ(value_of(none, "输出分辨率"), "");
    EXPECT_EQ(value_of(none, "字幕处理"), "—");
    EXPECT_EQ(value_of(none, "片头裁切"), "0 秒");
    EXPECT_EQ(value_of(none, "同时处理数"), "2");
    EXPECT_EQ(value_of(none, "性能模式"), "balanced");
    db::Settings on_without_pos;
    on_without_pos.set("watermark_enabled", "1");
    EXPECT_EQ(value_of(on_without_pos, "水印叠加"), "开启（位置 tr，文件 ）");
}

TEST(DocsEngineering, MediaRows) {
    using Json = media::MediaMap;
    EXPECT_TRUE(docs::media_rows(Json::object(), "x.mp4").empty());

    const auto rows_of = [](const Json& media) {
        QStringList values;
        for (const auto& [label, value] : docs::media_rows(media, "第01集.mkv"))
            values << value;
        return values;
    };
    const Json full = {
        {"width", 1080},        {"height", 1920},     {"video_codec", "h264"},         {"fps", 29.97},
        {"pix_fmt", "yuv420p"}, {"bit_rate", "1000"}, {"audio_codec", "aac"},          {"audio_channels", 2},
        {"duration", 63.46},    {"size", 1536},       {"mtime", "2024-05-01 08:30:00"}};
    EXPECT_EQ(rows_of(full), (QStringList{"第01集.mkv", "1080 × 1920", "29.97 fps", "h264", "yuv420p",
                                          "aac · 2 声道", "63.46 秒", "1.5 KB", "2024-05-01 08:30:00"}));

    // A whole frame rate and duration keep one decimal.
    Json whole = full;
    whole["fps"] = 25.0;
    whole["duration"] = 2.0;
    EXPECT_EQ(rows_of(whole)[2], "25.0 fps");
    EXPECT_EQ(rows_of(whole)[6], "2.0 秒");

    // A silent source: no audio keys at all.
    Json silent = full;
    silent.erase("audio_codec");
    silent.erase("audio_channels");
    EXPECT_EQ(rows_of(silent)[5], "— · — 声道");

    // What the probe gives for a file that does not exist yet.
    EXPECT_EQ(rows_of(Json{{"duration", 0.0}, {"size", 0}}),
              (QStringList{"第01集.mkv", "—", "—", "—", "—", "— · — 声道", "0.0 秒", "—", "—"}));

    // Streams that exist without usable values.
    const Json odd = {
        {"width", nullptr}, {"height", nullptr}, {"video_codec", ""}, {"fps", nullptr},
        {"pix_fmt", ""},    {"bit_rate", ""},    {"audio_codec", ""}, {"audio_channels", nullptr},
        {"duration", 0.0}};
    EXPECT_EQ(rows_of(odd),
              (QStringList{"第01集.mkv", "—", "—", "—", "—", "— · — 声道", "0.0 秒", "—", "—"}));
    Json zero_fps = full;
    zero_fps["fps"] = 0.0;
    zero_fps["width"] = 0;
    EXPECT_EQ(rows_of(zero_fps)[1], "—");
    EXPECT_EQ(rows_of(zero_fps)[2], "—");
}

TEST(DocsEngineering, SampleIsTheFirstEpisodeWithAnOutput) {
    // Flags tell which episodes have an output, in order. The first true one wins: {false, true,
    // true} gives 1. If none is true, the first episode is used, so {false, false, false} gives 0;
    // only an empty list has no sample. The result is a zero-based position, whereas the episode
    // numbers start at 1.
    struct Case {
        std::vector<bool> exists;
        std::optional<std::size_t> sample;
    } cases[] = {
        {{}, std::nullopt},         {{false}, 0},
        {{false, false, false}, 0}, {{false, false, true}, 2},
        {{false, true, true}, 1},   {{true, false, true}, 0},
    };
    for (const Case& c : cases) {
        std::vector<EpisodeEntry> episodes;
        for (std::size_t i = 0; i < c.exists.size(); ++i)
            episodes.push_back(entry(qint64(i + 1), "done", c.exists[i]));
        EXPECT_EQ(docs::sample_index(episodes), c.sample) << c.exists.size();
    }
}

TEST(DocsEngineering, ProjectTableAndEmptyMediaTables) {
    Sources s = sources();
    // An empty licensor is shown as 未关联 on this sheet, while the rights page offers an editable
    // prompt for the same state.
    s.project.licensor = "";
    const QString page = docs::eng_html(s, {});
    const QStringList project = section(page, "一、项目与设备信息");
    // Compares the complete section, including the software name and version written out in it. If
    // the pages print another version, this list and the index test need the same change.
    EXPECT_EQ(
        project,
        (QStringList{
            "<table>",
            "<tr><th style=\"width:130px\">项目名称</th><td><b>A&amp;B&lt;剧&gt;&#x27;&quot;集</b></td></tr>",
            "<tr><th>授权方</th><td>未关联</td></tr>",
            "<tr><th>源素材目录</th><td class=\"mono\">D:\\素材\\A&amp;B</td></tr>",
            "<tr><th>分集数量</th><td>0 集</td></tr>",
            "<tr><th>处理设备</th><td>Windows · EDIT-PC（windows）</td></tr>",
            "<tr><th>处理软件</th><td>青禾映坊 v2.0.2</td></tr>",
            "<tr><th>资料生成时间</th><td>2024-05-06 10:00:00</td></tr>",
            "</table>",
            "",
        }));
    // Both media tables must show this same row when no media information was passed in.
    const QString empty = "<table><tr><td colspan=\"2\" class=\"muted\">未读取到媒体信息</td></tr></table>";
    EXPECT_EQ(section(page, "四、源素材参数（抽样）"), (QStringList{empty, ""}));
    EXPECT_EQ(section(page, "五、成品参数（抽样）"), (QStringList{empty, ""}));
    EXPECT_TRUE(page.contains("<div class=\"sub\">项目：A&amp;B&lt;剧&gt;&#x27;&quot;集 · 生成时间 "
                              "2024-05-06 10:00:00</div>\n\n<h2>一、项目与设备信息</h2>\n"));
    // The list of steps is fixed text: the watermark step appears although the watermark is
    // switched off in these settings.
    EXPECT_EQ(section(page, "二、处理流程"),
              (QStringList{
                  "<div class=\"flow\"><span>源素材扫描</span><span>参数探测</span><span>字幕提取</span>"
                  "<span>画面缩放/补边</span><span>水印叠加</span><span>编码压制</span><span>封面抽帧</span>"
                  "<span>成品输出</span></div>",
                  "<p class=\"muted\">流程与下列参数均来自本次真实处理设置，未做人工修饰。</p>", ""}));
}

TEST(DocsEngineering, CoverAndTheIncludeCoverSetting) {
    Sources s = sources();
    const QString none = "<p class=\"muted\">未找到 cover.jpg（封面提取未开启或尚未处理）。</p>";
    // This is the last section, so the result also contains the closing tags of the page.
    EXPECT_EQ(section(docs::eng_html(s, {}), "六、真实抽帧封面"),
              (QStringList{none, "", "</div></body></html>"}));

    s.cover_uri = "data:image/jpeg;base64,/9j/";
    const QString img = "<img class=\"cover\" src=\"data:image/jpeg;base64,/9j/\" alt=\"cover\"><div "
                        "class=\"muted\">cover.jpg · 由软件从成品首帧真实抽取</div>";
    EXPECT_EQ(section(docs::eng_html(s, {}), "六、真实抽帧封面")[0], img);

    // The cover data is still set, yet the sheet must show the same sentence as when no cover was
    // found.
    s.settings.set("doc_include_cover", "0");
    EXPECT_EQ(section(docs::eng_html(s, {}), "六、真实抽帧封面")[0], none);
    // The dossier's cover does not depend on it.
    EXPECT_TRUE(docs::creation_html(s).contains("<img class=\"cover\" src=\"data:image/jpeg;base64,/9j/\""));
}

// ---- creation dossier ----

TEST(DocsCreation, EmptyProjectShowsItsEmptyStates) {
    Sources s = sources();
    // An unset creation time gives an empty cell, not a dash.
    s.project.created_at = std::nullopt;
    const QString page = docs::creation_html(s);
    EXPECT_TRUE(page.contains("<tr><th>分集数量</th><td>0 集</td></tr>\n"));
    EXPECT_TRUE(page.contains("<tr><th>项目创建时间</th><td></td></tr>\n"));
    // Sections are compared line by line, so the breaks in this list follow those in the page's
    // markup: the table head is split over two lines. The placeholder cell spans all eight
    // columns.
    EXPECT_EQ(
        section(page, "三、分集处理明细"),
        (QStringList{
            "<table>", "<thead><tr><th>集</th><th>源文件</th><th>时长</th><th>软字幕</th><th>状态</th>",
            "<th>成品文件</th><th>大小</th><th>成品时间</th></tr></thead>",
            "<tbody><tr><td colspan=\"8\" class=\"muted\">暂无分集记录</td></tr></tbody></table>", ""}));
    EXPECT_EQ(section(page, "四、处理日志（分集建单时间）"),
              (QStringList{
                  "<table><thead><tr><th>集</th><th>源文件</th><th>状态</th><th>记录时间</th></tr></thead>",
                  "<tbody><tr><td colspan=\"4\" class=\"muted\">暂无日志</td></tr></tbody></table>", ""}));
    EXPECT_EQ(section(page, "五、封面素材"),
              (QStringList{"<p class=\"muted\">暂无封面素材。</p>", "", "</div></body></html>"}));
}

TEST(DocsCreation, EpisodeRowsOverTenLines) {
    Sources s = sources();
    EpisodeEntry pending = entry(1, "pending");
    // The one episode with an output file, and thus the one whose size and time cells are filled.
    // 63.456 seconds is rounded to 63.5, and 1536 bytes becomes 1.5 KB.
    EpisodeEntry done = entry(2, "done", true);
    done.duration = 63.456;
    done.subtitle = true;
    done.out_size = 1536;
    done.out_mtime = "2024-05-01 08:30:00";
    EpisodeEntry failed = entry(3, "failed");
    failed.src = "<特别篇>&'终'.mkv";
    // entry() derived the output name from the old source name, so it has to be derived again
    // after src changes; otherwise the row would show 第03集.mp4.
    failed.out_name = docs::out_name(failed.src);
    // The log must show an empty time cell for this episode.
    failed.created_at = std::nullopt;
    // Not a known status, so there is no translated label for it and both tables must print the
    // stored word.
    EpisodeEntry odd = entry(4, "paused");
    s.episodes = {pending, done, failed, odd};

    const QStringList detail = section(docs::creation_html(s), "三、分集处理明细");
    // Each cell has its own line and neighbouring rows share the line "</tr><tr>". The output name
    // is shown even for episodes without an output file; their size and time are dashes.
    const QStringList expected = {
        "<table>",
        "<thead><tr><th>集</th><th>源文件</th><th>时长</th><th>软字幕</th><th>状态</th>",
        "<th>成品文件</th><th>大小</th><th>成品时间</th></tr></thead>",
        "<tbody><tr>",
        "<td class=\"mono\">1</td>",
        "<td class=\"mono\">第01集.mkv</td>",
        "<td>0.0 秒</td>",
        "<td>无</td>",
        "<td>待处理</td>",
        "<td class=\"mono\">第01集.mp4</td>",
        "<td>—</td>",
        "<td class=\"mono\">—</td>",
        "</tr><tr>",
        "<td class=\"mono\">2</td>",
        "<td class=\"mono\">第02集.mkv</td>",
        "<td>63.5 秒</td>",
        "<td>有</td>",
        "<td>已完成</td>",
        "<td class=\"mono\">第02集.mp4</td>",
        "<td>1.5 KB</td>",
        "<td class=\"mono\">2024-05-01 08:30:00</td>",
        "</tr><tr>",
        "<td class=\"mono\">3</td>",
        "<td class=\"mono\">&lt;特别篇&gt;&amp;&#x27;终&#x27;.mkv</td>",
        "<td>0.0 秒</td>",
        "<td>无</td>",
        "<td>失败</td>",
        "<td class=\"mono\">&lt;特别篇&gt;&amp;&#x27;终&#x27;.mp4</td>",
        "<td>—</td>",
        "<td class=\"mono\">—</td>",
        "</tr><tr>",
        "<td class=\"mono\">4</td>",
        "<td class=\"mono\">第04集.mkv</td>",
        "<td>0.0 秒</td>",
        "<td>无</td>",
        "<td>paused</td>",
        "<td class=\"mono\">第04集.mp4</td>",
        "<td>—</td>",
        "<td class=\"mono\">—</td>",
        "</tr></tbody></table>",
        "",
    };
    EXPECT_EQ(detail, expected);

    const QStringList log = section(docs::creation_html(s), "四、处理日志（分集建单时间）");
    // Head line, body line and the blank line after the table. Unlike the detail table, the log
    // puts all its rows on one line, which is why log[1] holds every episode.
    ASSERT_EQ(log.size(), 3);
    EXPECT_EQ(log[1],
              "<tbody>"
              "<tr><td>1</td><td>第01集.mkv</td><td>待处理</td><td>2024-05-01 08:00:01</td></tr>"
              "<tr><td>2</td><td>第02集.mkv</td><td>已完成</td><td>2024-05-01 08:00:01</td></tr>"
              "<tr><td>3</td><td>&lt;特别篇&gt;&amp;&#x27;终&#x27;.mkv</td><td>失败</td><td></td></tr>"
              "<tr><td>4</td><td>第04集.mkv</td><td>paused</td><td>2024-05-01 08:00:01</td></tr>"
              "</tbody></table>");
}

TEST(DocsCreation, StatementWithOneFillInField) {
    // One paragraph that runs over three lines, compared exactly; the only editable part is the
    // credit for the newly created content.
    EXPECT_EQ(
        section(docs::creation_html(sources()), "二、二次创作说明"),
        (QStringList{
            "<p>本项目对授权素材进行二次创作，修改范围包括：画幅统一与补边、字幕提取与语言处理、",
            "片头片尾裁切、水印与画面包装、统一编码压制、封面截取。具体参数见《工程参数图》。",
            "新增创作部分的署名与权利归属：<span class=\"fill\" contenteditable=\"true\">请填写</span></p>",
            ""}));
}

// ---- index ----

TEST(DocsIndex, BodyLines) {
    const QString page = docs::index_html(sources());
    // Takes everything after the first subtitle tag up to the end of the page. The head with its
    // styles stays out of the comparison, so it can change without touching this test; the title
    // is checked separately below.
    const QString body = page.section("<div class=\"sub\">", 1);
    // The links are plain relative names and must stay equal to the file names the document set is
    // written under, or the index would point nowhere.
    EXPECT_EQ(
        body,
        "项目：A&amp;B&lt;剧&gt;&#x27;&quot;集</div>\n"
        "\n"
        "<p>项目「<b>A&amp;B&lt;剧&gt;&#x27;&quot;集</b>」的交付资料已生成，共 3 "
        "份，均可在浏览器中直接修改、打印或另存 "
        "PDF。</p>\n"
        "<table>\n"
        "<thead><tr><th style=\"width:220px\">文件</th><th>用途</th></tr></thead>\n"
        "<tbody><tr><td><a href=\"01-rights.html\">权利声明及改编授权书（二次创作）</a></td>"
        "<td>主体信息与授权范围填写模板，自行用印</td></tr>"
        "<tr><td><a "
        "href=\"02-engineering.html\">工程参数图</a></td><td>真实媒体参数、转码设置与抽帧封面</td></tr>"
        "<tr><td><a href=\"03-creation.html\">创作资料汇编</a></td><td>分集明细、处理日志与素材清单</td></tr>"
        "</tbody></table>\n"
        "<div class=\"note warn\">权利声明中的主体信息、授权范围与签署信息必须由权利人如实填写；\n"
        "本软件不生成印章，落款请自行用印。二次创作内容请按实际情况修改后再对外使用。</div>\n"
        "<p class=\"muted\">生成时间：2024-05-06 10:00:00 · 青禾映坊 v2.0.2</p>\n"
        "\n"
        "</div></body></html>");
    EXPECT_TRUE(page.contains("<title>交付资料目录</title>"));
}

// ---- documents settings that need no store ----

TEST(DocsSettings, FooterLineHoldsTheNonEmptyOnes) {
    // The parts are joined by " · " in a fixed order: signer, contact, footer. Parts that are
    // blank after trimming are dropped together with their separator, and if nothing is left there
    // is no paragraph at all. A line break inside the footer becomes a space, so the result stays
    // on one line.
    struct Case {
        QString signer, contact, footer, line;
    } cases[] = {
        {"", "", "", ""},
        {" ", "\t", "\n", ""},
        {"张三", "", "", "<p class=\"muted\">签署人 张三</p>"},
        {"", "138 0000 0000", "", "<p class=\"muted\">联系电话 138 0000 0000</p>"},
        {"", "", "青禾<影视> & 出品", "<p class=\"muted\">青禾&lt;影视&gt; &amp; 出品</p>"},
        {"张三", "", "内部资料\n请勿外传", "<p class=\"muted\">签署人 张三 · 内部资料 请勿外传</p>"},
        {"O'Neil", "021-5555", "版权所有",
         "<p class=\"muted\">签署人 O&#x27;Neil · 联系电话 021-5555 · 版权所有</p>"},
    };
    for (const Case& c : cases) {
        db::Settings settings = defaults();
        settings.set("doc_signer", c.signer);
        settings.set("doc_contact", c.contact);
        settings.set("doc_footer", c.footer);
        EXPECT_EQ(docs::footer_line(settings), c.line)
            << c.signer.toStdString() << "|" << c.footer.toStdString();
    }
    // Missing keys count as empty values.
    EXPECT_EQ(docs::footer_line(db::Settings{}), "");
}

TEST(DocsSettings, LogoOnlyFromASmallPngOrJpeg) {
    QTemporaryDir dir;
    // The length is given explicitly because the data contains zero bytes, which would otherwise
    // end the string early. It is the 8-byte PNG signature, a 4-byte chunk length and the chunk
    // name: 16 bytes.
    const QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    const QByteArray jpeg("\xff\xd8\xff\xe0\0\x10JFIF", 10);
    // 2 MiB, or 2097152 bytes, and the limit itself is still allowed: big.png is padded to exactly
    // this size and accepted, while too-big.png has one byte more and is ignored.
    const qint64 limit = 2 * 1024 * 1024;
    struct Case {
        QString name;
        QByteArray content;
        QString prefix; // empty: ignored
    } cases[] = {
        {"logo.png", png, "data:image/png;base64,"},
        {"logo.jpg", jpeg, "data:image/jpeg;base64,"},
        {"named-wrong.png", jpeg, "data:image/jpeg;base64,"}, // judged by content
        {"big.png", png + QByteArray(limit - png.size(), 'x'), "data:image/png;base64,"},
        {"too-big.png", png + QByteArray(limit - png.size() + 1, 'x'), ""},
        {"logo.gif", QByteArray("GIF89a\1\0\1\0", 10), ""},
        {"notes.png", QByteArray("not an image"), ""},
        {"empty.png", QByteArray(), ""},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(c.name);
        test::docs_write(path, c.content);
        const QString uri = docs::logo_data_uri(path);
        if (c.prefix.isEmpty()) {
            EXPECT_EQ(uri, "") << c.name.toStdString();
        } else {
            // Must hold before the next step, which cuts off exactly the length of the prefix and
            // decodes the rest. Getting the original bytes back shows that the file was embedded
            // whole, including the one at the size limit.
            ASSERT_TRUE(uri.startsWith(c.prefix)) << c.name.toStdString();
            EXPECT_EQ(QByteArray::fromBase64(uri.mid(c.prefix.size()).toLatin1()), c.content)
                << c.name.toStdString();
        }
    }
    // A path that cannot be read as a file gives an empty string, the same result as for an
    // unsuitable image, so callers have a single "no logo" case to handle.
    EXPECT_EQ(docs::logo_data_uri(dir.filePath("missing.png")), "");
    EXPECT_EQ(docs::logo_data_uri(dir.path()), "") << "a folder";
    EXPECT_EQ(docs::logo_data_uri(""), "");
}

} // namespace
