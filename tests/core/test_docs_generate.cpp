// generate and docs_dir against a real store, real files and the real ffprobe; and `docs ID`.

#include "app/db/companies.h"
#include "app/db/projects.h"
#include "app/db/settings.h"
#include "app/db/store.h"
#include "app/docs/document_set.h"
#include "app/rules/output_folder.h"
#include "tests/support/docs_media.h"
#include "tests/support/temp_store.h"
#include "tests/support/test_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <csignal>
#include <nlohmann/json.hpp>
#include <sys/resource.h>

namespace {

using test::docs_read;

// The name holds all five characters that need escaping, plus Chinese text. It also goes into
// project_output_dir, so the same string tests both the folder and the pages.
const QString NAME = "A&B<剧>'\"集";
const QString ESCAPED = "A&amp;B&lt;剧&gt;&#x27;&quot;集";
// The order is used in two ways: it equals the sorted listing from entryList, and tests index page
// texts by it (0 rights, 1 engineering, 2 creation, 3 index).
const QStringList PAGES = {"01-rights.html", "02-engineering.html", "03-creation.html", "index.html"};

// Fixture over a temporary store. Its path helpers work out where generate should write, project()
// makes the rows, and page() reads a result back. Tests add the media files themselves, since no
// helper here creates them.
class DocsGenerate : public test::TempStore {
protected:
    QString source_dir() const { return path("素材"); }
    QString out_dir() const {
        // Worked out from the stored settings on each call and never cached, so the path follows
        // an output_dir that a test saves later.
        return rules::project_output_dir(db::get_settings().value("output_dir"), NAME);
    }
    QString docs_folder() const { return QDir(out_dir()).filePath("交付资料"); }
    QString page(const QString& name) const { return docs_read(QDir(docs_folder()).filePath(name)); }

    qint64 project(const QStringList& episodes = {}) {
        QDir().mkpath(source_dir());
        // The project gets its episode count here and the rows separately below. Neither step
        // creates an episode file or the output folder, so a fresh project has records without
        // media.
        const qint64 id = db::create_project(NAME, source_dir(), "", episodes.size());
        if (!episodes.isEmpty())
            db::replace_episodes(id, episodes);
        return id;
    }

    // Pins the clock, the device label and the platform, so that two runs over the same data give
    // identical text and whole pages can be compared.
    static docs::Options fixed() {
        docs::Options options;
        options.clock = [] { return QDateTime(QDate(2024, 5, 6), QTime(10, 0)); };
        options.device_label = "Linux · test";
        options.platform = "linux";
        return options;
    }

    // The licensee name as the rights declaration writes it.
    QString licensee_of(qint64 id, std::optional<db::Company> given = std::nullopt) {
        // Generates the pages afresh on each call, so the answer reflects the companies and
        // settings stored at that moment.
        docs::generate(id, given, fixed());
        const QString rights = page("01-rights.html");
        const QString start = "<tr><th>被授权方</th><td><span class=\"fill\" contenteditable=\"true\">";
        const qsizetype at = rights.indexOf(start);
        // Without this check the cut below would start at the wrong place and return unrelated
        // markup; the marker text makes the failure readable.
        if (at < 0)
            return "<no row>";
        // Returns the text up to the end of the field, still in its escaped form. Expectations
        // must therefore be written with &lt; and the like.
        return rights.mid(at + start.size()).section("</span>", 0, 0);
    }
};

TEST_F(DocsGenerate, MissingOrDeletedProjectIsRefusedAndNothingIsWritten) {
    const qint64 id = project();
    db::delete_project(id);
    // One id was deleted and the other never existed. generate gives the same message for both.
    for (const qint64 bad : {id, id + 100}) {
        try {
            docs::generate(bad);
            ADD_FAILURE() << "no refusal for " << bad;
        } catch (const docs::Error& e) {
            EXPECT_EQ(e.message(), "项目不存在");
        }
    }
    EXPECT_FALSE(QFileInfo::exists(out_dir()));
    // Not even the output root exists, so the project is checked before the first folder is made.
    EXPECT_FALSE(QFileInfo::exists(db::get_settings().value("output_dir")));

    // docs_dir still names a deleted project's folder, without creating it.
    EXPECT_EQ(docs::docs_dir(id), QDir::toNativeSeparators(docs_folder()));
    EXPECT_FALSE(QFileInfo::exists(docs_folder()));
    // An id that was never stored has no name to build a folder from, so docs_dir throws here,
    // unlike for the deleted project above.
    EXPECT_THROW(docs::docs_dir(id + 100), docs::Error);
}

TEST_F(DocsGenerate, NeverProcessedProjectGetsAllFourPagesWithTheirEmptyStates) {
    const qint64 id = project();
    const docs::Result result = docs::generate(id, std::nullopt, fixed());
    EXPECT_EQ(result.dir, QDir::toNativeSeparators(docs_folder()));
    EXPECT_EQ(result.generated_at, "2024-05-06 10:00:00");
    // The result lists the three documents only; the fourth file on disk, index.html, is not among
    // them.
    ASSERT_EQ(result.files.size(), 3u);
    EXPECT_EQ(result.files[0].name, "01-rights.html");
    EXPECT_EQ(result.files[1].name, "02-engineering.html");
    EXPECT_EQ(result.files[2].name, "03-creation.html");
    EXPECT_EQ(QDir(docs_folder()).entryList(QDir::Files, QDir::Name), PAGES);

    EXPECT_TRUE(page("01-rights.html").contains("短剧 · 共 0 集"));
    EXPECT_TRUE(page("01-rights.html").contains("请填写被授权方全称")) << "no company at all";
    const QString eng = page("02-engineering.html");
    // Counted, not just searched for: both the source table and the output table must fall back to
    // the empty row.
    EXPECT_EQ(eng.count("<table><tr><td colspan=\"2\" class=\"muted\">未读取到媒体信息</td></tr></table>"),
              2);
    EXPECT_TRUE(eng.contains("<tr><th>分集数量</th><td>0 集</td></tr>"));
    EXPECT_TRUE(eng.contains("未找到 cover.jpg（封面提取未开启或尚未处理）。"));
    const QString creation = page("03-creation.html");
    // The empty row has to span the whole table, eight columns for the episodes and four for the
    // log, so these numbers change together with the table headings.
    EXPECT_TRUE(creation.contains("<td colspan=\"8\" class=\"muted\">暂无分集记录</td>"));
    EXPECT_TRUE(creation.contains("<td colspan=\"4\" class=\"muted\">暂无日志</td>"));
    EXPECT_TRUE(creation.contains("<p class=\"muted\">暂无封面素材。</p>"));
}

TEST_F(DocsGenerate, FilesAreUtf8WithoutBomAndWithThePlatformLineEnding) {
    docs::generate(project({"第01集.mkv"}), std::nullopt, fixed());
    for (const QString& name : PAGES) {
        QFile file(QDir(docs_folder()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        EXPECT_TRUE(bytes.startsWith("<!DOCTYPE html>")) << "no byte-order mark in " << name.toStdString();
        EXPECT_TRUE(bytes.endsWith("</div></body></html>"));
        // Decoding replaces bad sequences with U+FFFD, so encoding the result again gives the same
        // bytes only if the input was valid UTF-8.
        EXPECT_TRUE(QString::fromUtf8(bytes).toUtf8() == bytes) << "valid UTF-8";
#ifdef Q_OS_WIN
        // Equal counts mean that each line feed belongs to a CR LF pair, with no lone one left.
        EXPECT_EQ(bytes.count("\r\n"), bytes.count("\n"));
#else
        EXPECT_FALSE(bytes.contains('\r'));
#endif
    }
}

TEST_F(DocsGenerate, ProjectNameIsEscapedEverywhere) {
    const qint64 id = project({"第01集.mkv"});
    db::update_project(id, {{"licensor", "星河<原创>&\"影业\""}});
    docs::generate(id, std::nullopt, fixed());
    for (const QString& name : PAGES) {
        const QString text = page(name);
        // The raw form must be absent from the whole page, title and attributes included. The
        // checks below then prove that the escaped form is present and the name was not simply
        // dropped.
        EXPECT_FALSE(text.contains(NAME)) << name.toStdString();
        EXPECT_FALSE(text.contains("星河<原创>")) << name.toStdString();
    }
    // The closing tag is left out on purpose: the index ends the line right after the name, while
    // the engineering and creation pages go on with the generation time.
    const QString sub = "<div class=\"sub\">项目：" + ESCAPED;
    EXPECT_TRUE(page("index.html").contains(sub + "</div>"));
    EXPECT_TRUE(page("index.html").contains("<p>项目「<b>" + ESCAPED + "</b>」"));
    EXPECT_TRUE(page("02-engineering.html").contains(sub + " · 生成时间 2024-05-06 10:00:00</div>"));
    EXPECT_TRUE(page("03-creation.html").contains(sub + " · 生成时间 2024-05-06 10:00:00</div>"));
    EXPECT_TRUE(page("01-rights.html").contains("contenteditable=\"true\">" + ESCAPED + "</span>"));
    EXPECT_TRUE(page("01-rights.html")
                    .contains("contenteditable=\"true\">星河&lt;原创&gt;&amp;&quot;影业&quot;</span>"));
}

TEST_F(DocsGenerate, RegenerationReplacesThePagesAndLeavesOtherFiles) {
    const qint64 id = project();
    docs::generate(id, std::nullopt, fixed());
    const QString mine = QDir(docs_folder()).filePath("盖章扫描件.pdf");
    test::docs_write(mine, "scan");
    // Stands for fields filled in and saved under the same name. Generating again overwrites them,
    // so edits to the four pages do not survive.
    test::docs_write(QDir(docs_folder()).filePath("01-rights.html"), "edited in the browser");

    docs::Options later = fixed();
    // Another time shows that each page was really rewritten, including those whose other content
    // stayed the same.
    later.clock = [] { return QDateTime(QDate(2024, 6, 1), QTime(9, 0)); };
    db::update_project(id, {{"licensor", "新授权方"}});
    docs::generate(id, std::nullopt, later);
    EXPECT_EQ(docs_read(mine), "scan");
    EXPECT_TRUE(page("01-rights.html").contains("新授权方"));
    for (const QString& name : PAGES)
        EXPECT_TRUE(page(name).contains("2024-06-01 09:00:00")) << name.toStdString();
    // The four pages and the user's own PDF: the folder is neither emptied first nor filled with
    // extra files.
    EXPECT_EQ(QDir(docs_folder()).entryList(QDir::Files).size(), 5);
}

TEST_F(DocsGenerate, FolderThatCannotBeMadeGivesTheSystemsMessage) {
    // The output root is a plain file: no folder can be made beneath it.
    const QString blocker = path("not-a-folder");
    test::docs_write(blocker, "x");
    db::Settings settings;
    settings.set("output_dir", blocker);
    // Saved before generate runs, since the output root is read from the settings.
    db::save_settings(settings);
    const qint64 id = project();
    try {
        docs::generate(id);
        ADD_FAILURE() << "no error";
    } catch (const docs::Error& e) {
        EXPECT_TRUE(e.message().startsWith("无法创建文件夹")) << e.message().toStdString();
        // The system's own reason follows the path (its wording depends on the platform).
        EXPECT_TRUE(e.message().contains(QDir::toNativeSeparators(blocker))) << e.message().toStdString();
        // The reason is the part after the last full-width colon, and it must not be blank.
        EXPECT_FALSE(e.message().section("：", -1).trimmed().isEmpty()) << e.message().toStdString();
    }
    // The file in the way keeps its content; generate does not replace it to make room for a
    // folder.
    EXPECT_EQ(docs_read(blocker), "x");
}

TEST_F(DocsGenerate, PageThatCannotBeWrittenStopsTheLaterOnes) {
    const qint64 id = project();
    // A folder where the engineering sheet belongs cannot be replaced by a file.
    QDir().mkpath(QDir(docs_folder()).filePath("02-engineering.html"));
    // Pages are written one after another: rights, engineering, creation, index. The second fails
    // here, so the first already exists and the last two are never started.
    try {
        docs::generate(id, std::nullopt, fixed());
        ADD_FAILURE() << "no error";
    } catch (const docs::Error& e) {
        EXPECT_TRUE(e.message().startsWith("无法写入")) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains("02-engineering.html")) << e.message().toStdString();
    }
    EXPECT_TRUE(page("01-rights.html").startsWith("<!DOCTYPE html>")) << "written before the failure, kept";
    EXPECT_FALSE(QFileInfo::exists(QDir(docs_folder()).filePath("03-creation.html")));
    EXPECT_FALSE(QFileInfo::exists(QDir(docs_folder()).filePath("index.html")));
    EXPECT_TRUE(QFileInfo(QDir(docs_folder()).filePath("02-engineering.html")).isDir());
    // The blocking folder is not counted because the filter takes files only, so the one entry is
    // the rights page.
    EXPECT_EQ(QDir(docs_folder()).entryList(QDir::Files).size(), 1) << "no temporary file left behind";
}

TEST_F(DocsGenerate, LicenseeComesFromTheCallerThenTheChosenThenTheDefaultCompany) {
    const qint64 id = project();
    // With no company stored the field falls back to its prompt, the last step of the order tested
    // here.
    EXPECT_EQ(licensee_of(id), "请填写被授权方全称");

    // Created first, so it has the smaller id of the two. The other name holds angle brackets and
    // shows that the licensee is escaped as well.
    const qint64 a = db::create_company({{"name", "甲公司"}});
    const qint64 b = db::create_company({{"name", "乙<公司>"}});
    EXPECT_EQ(licensee_of(id), "甲公司") << "smallest id stands in for the default";
    db::set_default_company(b);
    EXPECT_EQ(licensee_of(id), "乙&lt;公司&gt;");

    // The setting outranks the company marked as default, which is still the other one at this
    // point.
    db::Settings chosen;
    chosen.set("default_company_id", QString::number(a));
    db::save_settings(chosen);
    EXPECT_EQ(licensee_of(id), "甲公司") << "default_company_id names an existing company";

    db::Company passed;
    passed.name = "调用方公司";
    // The passed company is not in the store and needs only a name. It wins although the setting
    // still points to another company.
    EXPECT_EQ(licensee_of(id, passed), "调用方公司");

    // An id without a company, a zero, text and an empty value are all passed over. The choice
    // then falls to the default company, not to the prompt.
    for (const QString& stale : {QString::number(b + 50), QString("0"), QString("abc"), QString("")}) {
        chosen.set("default_company_id", stale);
        db::save_settings(chosen);
        EXPECT_EQ(licensee_of(id), "乙&lt;公司&gt;") << "default_company_id=" << stale.toStdString();
    }
}

TEST_F(DocsGenerate, SampleIsTheThirdEpisodeWhenItIsTheFirstWithAnOutput) {
    // None of the first two episodes' files exist. The sample is the first episode that has an
    // output, and both tables describe that same episode, so the source shown is also the third.
    const qint64 id = project({"第01集.mkv", "第02集.mkv", "第03集.mkv"});
    test::docs_make_clip(QDir(source_dir()).filePath("第03集.mkv"), test::DocsClip::Silent);
    test::docs_make_clip(QDir(out_dir()).filePath("第03集.mp4"), test::DocsClip::Output);
    const QDateTime when(QDate(2024, 5, 1), QTime(8, 30));
    // Set after the clips are made, because writing them would put the current time back.
    test::docs_set_mtime(QDir(source_dir()).filePath("第03集.mkv"), when);
    test::docs_set_mtime(QDir(out_dir()).filePath("第03集.mp4"), when);
    // The size of an encoded clip depends on the encoder, so the expected text is computed from
    // the real file, not written down.
    const qint64 src_size = QFileInfo(QDir(source_dir()).filePath("第03集.mkv")).size();
    const qint64 out_size = QFileInfo(QDir(out_dir()).filePath("第03集.mp4")).size();

    docs::generate(id, std::nullopt, fixed());
    const QString eng = page("02-engineering.html");
    const QString th = "<tr><th style='width:130px'>";
    // Joined into one string to pin the order of the rows as well as their content. The source
    // clip has no sound, so codec and channel count each turn into a dash while the rest of the
    // row stays.
    EXPECT_TRUE(eng.contains("<h2>四、源素材参数（抽样）</h2>\n<table>" + th +
                             "文件名</th><td>第03集.mkv</td></tr>" + th + "分辨率</th><td>64 × 64</td></tr>" +
                             th + "帧率</th><td>25.0 fps</td></tr>" + th +
                             "视频编码</th><td>mpeg4</td></tr>" + th + "像素格式</th><td>yuv420p</td></tr>" +
                             th + "音频</th><td>— · — 声道</td></tr>"));
    EXPECT_TRUE(eng.contains("<h2>五、成品参数（抽样）</h2>\n<table>" + th +
                             "文件名</th><td>第03集.mp4</td></tr>" + th + "分辨率</th><td>64 × 64</td></tr>" +
                             th + "帧率</th><td>25.0 fps</td></tr>" + th + "视频编码</th><td>h264</td></tr>" +
                             th + "像素格式</th><td>yuv420p</td></tr>" + th +
                             "音频</th><td>aac · 2 声道</td></tr>"));
    // The next heading is part of the text, which ties these rows to the source table; the check
    // after it does the same for the output table.
    EXPECT_TRUE(eng.contains(th + "时长</th><td>2.0 秒</td></tr>" + th + "文件大小</th><td>" +
                             docs::size_text(src_size) + "</td></tr>" + th +
                             "文件时间</th><td>2024-05-01 08:30:00</td></tr></table>\n\n<h2>五"));
    EXPECT_TRUE(eng.contains(th + "文件大小</th><td>" + docs::size_text(out_size) + "</td></tr>" + th +
                             "文件时间</th><td>2024-05-01 08:30:00</td></tr></table>\n\n<h2>六"));
    // Once in each table. A third match would mean that the file time had slipped into another
    // cell.
    EXPECT_EQ(eng.count("<td>2024-05-01 08:30:00</td>"), 2);
}

TEST_F(DocsGenerate, WithoutAnyOutputTheFirstEpisodeIsProbedAndShowsDashes) {
    const qint64 id = project({"第01集.mkv", "第02集.mkv"});
    // Only the source of the first episode exists. With no output to choose by, the sample falls
    // back to the first episode.
    test::docs_make_clip(QDir(source_dir()).filePath("第01集.mkv"), test::DocsClip::Source);
    docs::generate(id, std::nullopt, fixed());
    const QString eng = page("02-engineering.html");
    const QString th = "<tr><th style='width:130px'>";
    EXPECT_TRUE(
        eng.contains(th + "文件名</th><td>第01集.mkv</td></tr>" + th + "分辨率</th><td>64 × 64</td></tr>"));
    EXPECT_TRUE(eng.contains(th + "音频</th><td>aac · 2 声道</td></tr>"));
    // The output name is still shown, derived from the source name. Size 0 becomes a dash through
    // size_text, whereas the duration is printed as a number, 0.0.
    EXPECT_TRUE(eng.contains("<h2>五、成品参数（抽样）</h2>\n<table>" + th +
                             "文件名</th><td>第01集.mp4</td></tr>" + th + "分辨率</th><td>—</td></tr>" + th +
                             "帧率</th><td>—</td></tr>" + th + "视频编码</th><td>—</td></tr>" + th +
                             "像素格式</th><td>—</td></tr>" + th + "音频</th><td>— · — 声道</td></tr>" + th +
                             "时长</th><td>0.0 秒</td></tr>" + th + "文件大小</th><td>—</td></tr>" + th +
                             "文件时间</th><td>—</td></tr></table>\n"));
}

TEST_F(DocsGenerate, CoverOverTheLimitIsNotEmbeddedAlthoughItExists) {
    const qint64 id = project({"第01集.mkv"});
    // One byte over 6 * 1024 * 1024. Both pages then show the same text as for a missing cover.
    test::docs_write(QDir(out_dir()).filePath("cover.jpg"), QByteArray(6291457, '\xff'));
    docs::generate(id, std::nullopt, fixed());
    EXPECT_TRUE(page("02-engineering.html")
                    .contains("<p class=\"muted\">未找到 cover.jpg（封面提取未开启或尚未处理）。</p>"));
    EXPECT_TRUE(page("03-creation.html").contains("<p class=\"muted\">暂无封面素材。</p>"));

    test::docs_write(QDir(out_dir()).filePath("cover.jpg"), QByteArray(6291456, '\xff'));
    docs::generate(id, std::nullopt, fixed());
    // The file is all ff bytes, and three of them are 24 set bits, or four times the value 63, so
    // the base64 text is a run of slashes.
    EXPECT_TRUE(
        page("02-engineering.html").contains("<img class=\"cover\" src=\"data:image/jpeg;base64,////"));
    EXPECT_TRUE(page("03-creation.html").contains("<img class=\"cover\" src=\"data:image/jpeg;base64,////"));
}

// Each documents setting changes exactly its own part of the pages; at its default nothing.
TEST_F(DocsGenerate, DocumentsSettingsChangeOnlyTheirOwnPart) {
    const qint64 id = project({"第01集.mkv"});
    test::docs_write(QDir(out_dir()).filePath("cover.jpg"), QByteArray("\xff\xd8\xff\xd9", 4));
    // Generates with the settings in force and returns the four texts in the order of PAGES. The
    // fixed clock makes any difference between two calls the work of the settings.
    const auto pages = [&] {
        docs::generate(id, std::nullopt, fixed());
        QStringList texts;
        for (const QString& name : PAGES)
            texts << page(name);
        return texts;
    };
    // Takes only the keys under test. Each step below puts its own keys back before the next one,
    // so each comparison with the plain pages concerns one setting.
    const auto apply = [](const QList<std::pair<QString, QString>>& values) {
        db::Settings settings;
        for (const auto& [key, value] : values)
            settings.set(key, value);
        db::save_settings(settings);
    };
    const QStringList plain = pages();
    const db::Settings& defaults = db::default_settings();
    const QStringList keys = {"default_company_id", "rights_notice_extra", "doc_logo_path",    "doc_signer",
                              "doc_contact",        "doc_footer",          "doc_include_cover"};
    QList<std::pair<QString, QString>> all_defaults;
    for (const QString& key : keys)
        all_defaults.append({key, defaults.value(key)});
    apply(all_defaults);
    // Storing a default explicitly must give the same pages as never having stored it.
    EXPECT_EQ(pages(), plain);

    // Footer: one muted line closing every page.
    apply({{"doc_signer", "张三"}, {"doc_contact", "138<0000>"}});
    // The expected pages come from the plain ones by replacing a single spot, so a setting that
    // touched any other part would fail the comparison. The contact holds angle brackets to show
    // that the footer is escaped.
    QStringList expected = plain;
    for (QString& text : expected)
        text.replace("\n\n</div></body></html>",
                     "\n<p class=\"muted\">签署人 张三 · 联系电话 138&lt;0000&gt;</p>\n</div></body></html>");
    EXPECT_EQ(pages(), expected);
    apply({{"doc_signer", ""}, {"doc_contact", ""}});

    // Logo: above the title of every page.
    const QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    // The bytes above are given with their length, 16, because they contain zeros at which a plain
    // C string would end.
    test::docs_write(path("logo.png"), png);
    apply({{"doc_logo_path", path("logo.png")}});
    expected = plain;
    for (QString& text : expected)
        text.replace("<div class=\"page\">\n<h1>",
                     "<div class=\"page\">\n<div style=\"text-align:center\"><img "
                     "src=\"data:image/png;base64," +
                         QString::fromLatin1(png.toBase64()) +
                         "\" alt=\"logo\" style=\"max-height:48px\"></div>\n<h1>");
    EXPECT_EQ(pages(), expected);
    apply({{"doc_logo_path", path("missing.png")}});
    EXPECT_EQ(pages(), plain) << "an unreadable logo is ignored";
    apply({{"doc_logo_path", ""}});

    // The cover leaves the engineering sheet only.
    apply({{"doc_include_cover", "0"}});
    const QStringList without_cover = pages();
    // The creation page keeps its cover although the setting is off; only the engineering sheet at
    // index 1 may change.
    EXPECT_EQ(without_cover[0], plain[0]);
    EXPECT_EQ(without_cover[2], plain[2]);
    EXPECT_EQ(without_cover[3], plain[3]);
    QString sheet = plain[1];
    sheet.replace(
        "<img class=\"cover\" src=\"data:image/jpeg;base64,/9j/2Q==\" alt=\"cover\"><div class=\"muted\">"
        "cover.jpg · 由软件从成品首帧真实抽取</div>",
        "<p class=\"muted\">未找到 cover.jpg（封面提取未开启或尚未处理）。</p>");
    // Guards the replacement: if its search text were not found, the sheet would equal the plain
    // one and the next check would prove nothing.
    EXPECT_NE(sheet, plain[1]);
    EXPECT_EQ(without_cover[1], sheet);
    apply({{"doc_include_cover", "1"}});

    // The extra notice: the rights declaration only.
    apply({{"rights_notice_extra", "一式两份"}});
    const QStringList with_notice = pages();
    // The notice is the fifth section and stands directly before the signature block, so the
    // search text includes both neighbours.
    EXPECT_TRUE(with_notice[0].contains("<h2>五、补充说明</h2>\n<p>一式两份</p>\n\n<div class=\"sig\">"));
    EXPECT_EQ(with_notice.mid(1), plain.mid(1));
}

// ---- the command line ----

class DocsCli : public DocsGenerate {};

TEST_F(DocsCli, GeneratesAndPrintsTheFolderAndTheDocuments) {
    const qint64 id = project({"第01集.mkv"});
    // The program runs as its own process on the same data folder, so it must find the project
    // that this process has stored.
    const auto run = test::run_cli(dir(), {"docs", QString::number(id)});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QDir::toNativeSeparators(docs_folder())));
    // The printed text names all four pages, index.html included, while the JSON below lists only
    // the three documents.
    for (const QString& name : PAGES)
        EXPECT_TRUE(run.out.contains(name)) << name.toStdString();
    EXPECT_TRUE(run.out.contains("权利声明及改编授权书（二次创作）"));
    EXPECT_EQ(QDir(docs_folder()).entryList(QDir::Files, QDir::Name), PAGES);

    const auto json_run = test::run_cli(dir(), {"--json", "docs", QString::number(id)});
    ASSERT_EQ(json_run.code, 0) << json_run.err.toStdString();
    const auto json = nlohmann::json::parse(json_run.out.toStdString());
    EXPECT_EQ(json["dir"], QDir::toNativeSeparators(docs_folder()).toStdString());
    // The program uses the real clock, not the fixed one of the fixture, so only the length of the
    // time text is known.
    EXPECT_EQ(json["generated_at"].get<std::string>().size(), 19u);
    ASSERT_EQ(json["files"].size(), 3u);
    EXPECT_EQ(json["files"][1]["name"], "02-engineering.html");
    EXPECT_EQ(json["files"][1]["title"], "工程参数图");
    EXPECT_EQ(json["files"][1]["desc"], "真实媒体参数、转码设置与抽帧封面");
}

TEST_F(DocsCli, AFileSystemThatTakesNoMoreBytesFailsAndKeepsTheEarlierPages) {
    const qint64 id = project({"第01集.mkv"});
    // A complete first run, so that there are earlier pages for the failing run to leave alone.
    ASSERT_EQ(test::run_cli(dir(), {"docs", QString::number(id)}).code, 0);
    QStringList before;
    for (const QString& name : PAGES)
        before << page(name);
    // A cover that makes the pages embedding it larger than the file system still takes.
    QFile cover(QDir(out_dir()).filePath("cover.jpg"));
    // 400 KiB is under the 6 MiB limit, so the cover is embedded. Base64 turns 409600 bytes into
    // 546136 characters, which takes the engineering sheet past 256 KiB.
    ASSERT_TRUE(cover.open(QIODevice::WriteOnly));
    cover.write(QByteArray(400 * 1024, '\xd9'));
    cover.close();

    // Writes beyond 256 KiB fail in the CLI (EFBIG), as writes fail on a full disk.
    QProcess cli;
    // The modifier runs in the child between fork and exec, so the limit binds the program and not
    // the test. It has to be set before start().
    cli.setChildProcessModifier([] {
        const rlimit limit{256 * 1024, 256 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        // By default SIGXFSZ would end the process at the limit. An ignored signal stays ignored
        // across exec, so the write returns an error that the program can report.
        signal(SIGXFSZ, SIG_IGN);
    });
    cli.start(test::cli_program(), {"--data-dir", dir(), "docs", QString::number(id)});
    ASSERT_TRUE(cli.waitForFinished(60000));
    const QString err = QString::fromUtf8(cli.readAllStandardError());
    EXPECT_EQ(cli.exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(err.startsWith("无法写入 ") && err.contains("02-engineering.html")) << err.toStdString();
    // Nothing is printed to standard output on failure, so a script never reads a folder name from
    // a run that did not finish.
    EXPECT_EQ(QString::fromUtf8(cli.readAllStandardOutput()), QString());
    // Starts at 1 because the rights page has no cover and was rewritten before the failure. The
    // engineering sheet failed partway and must still be the old text in full.
    for (int i = 1; i < PAGES.size(); ++i)
        EXPECT_EQ(page(PAGES[i]), before[i]) << PAGES[i].toStdString() << " is the earlier page, whole";
    // Hidden files are listed too, so that a leftover temporary file with a leading dot would be
    // seen.
    EXPECT_EQ(QDir(docs_folder()).entryList(QDir::Files | QDir::Hidden, QDir::Name), PAGES)
        << "no temporary file left behind";
}

TEST_F(DocsCli, RefusesMissingAndDeletedProjectsWithoutWriting) {
    const qint64 id = project();
    db::delete_project(id);
    for (const qint64 bad : {id, id + 1}) {
        const auto run = test::run_cli(dir(), {"docs", QString::number(bad)});
        EXPECT_EQ(run.code, 1);
        // The message goes to standard error with exit code 1, the code for a refused or failed
        // run.
        EXPECT_EQ(run.err.trimmed(), "项目不存在");
        EXPECT_EQ(run.out, "");
    }
    EXPECT_FALSE(QFileInfo::exists(db::get_settings().value("output_dir")));
    // Exit code 2 marks a wrong command line and keeps it apart from a project that cannot be
    // used.
    EXPECT_EQ(test::run_cli(dir(), {"docs"}).code, 2) << "the id is required";
}

} // namespace
