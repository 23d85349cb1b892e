// The settings page on a real client: its frame and sections, and saving in the page's order
// with the shared settings rule, down to the worker pool. A real store, the real work queue, real
// widgets driven by clicks and keys, dialogs answered through the kit's seam.

#include "tests/native/page_test.h"
#include "tests/native/pages/settings/settings_fixture.h"

#include "native/pages/settings/settings_options.h"
#include "tests/support/http_server.h"

using namespace native;
using namespace settings_test;
using ui::script::Answer;

using Edits = QList<QPair<QString, QString>>;
using Values = QMap<QString, QString>;
// Runs a real client, edits its settings page through the widgets and checks the outcome in the
// store, the hint line, the toasts and the worker pool. The first tests pin the sections, rows and
// texts; the later ones type values, save and compare what was stored with what the page shows.
// Refused and accepted saves share one data-driven test, whose columns carry Edits (key and typed
// text, in order) and Values (key and stored text). Both are aliases because the metatype macro
// takes one argument and would split a template type at its comma.
Q_DECLARE_METATYPE(Edits)
Q_DECLARE_METATYPE(Values)

namespace {

// The search covers the whole tree under the page, so the result is one section's rows only as
// long as the page drops the rows of the section it leaves. The order is that of the child
// widgets, which makes creation order part of what the callers compare.
QStringList row_labels(QWidget* page) {
    QStringList out;
    for (QLabel* l : page->findChildren<QLabel*>("row_label"))
        out << l->text();
    return out;
}

} // namespace

class TestSettingsPage : public PageTest {
    Q_OBJECT

private slots:

    // ---- the frame -----------------------------------------------------------------------------

    void frame_and_sections() {
        Client client;
        QVERIFY(client.revealed);
        SettingsPage* page = client.page();
        QVERIFY(page);
        // The test never navigates itself: Client and its page() have to leave the view on the
        // settings page.
        QCOMPARE(client.app->view->current(), QStringLiteral("settings"));
        QCOMPARE(label(page, "section_title")->text(), QStringLiteral("基本设置"));
        QCOMPARE(label(page, "section_desc")->text(), QStringLiteral("启动行为、默认目录与更新"));
        QCOMPARE(hint(page), QStringLiteral("设置保存在本机，不上传服务器"));
        QCOMPARE(label(page, "nav_hint")->text(), QStringLiteral("修改后点击「保存设置」\n并发数会立即生效"));
        QCOMPARE(button(page, "save")->text(), QStringLiteral("保存设置"));

        QStringList titles;
        for (const settings::Section& s : settings::sections()) {
            // Buttons are found by object name, "nav_" plus the section key, so renaming a key
            // also changes what this lookup needs.
            QPushButton* nav = button(page, "nav_" + s.key);
            // The two leading spaces are part of the button's text.
            QCOMPARE(nav->text(), "  " + s.title);
            open_section(page, s.key);
            QCOMPARE(label(page, "section_title")->text(), s.title);
            QCOMPARE(label(page, "section_desc")->text(), s.desc);
            // Exactly one navigation button looks active: the section shown.
            for (const settings::Section& other : settings::sections())
                QCOMPARE(button(page, "nav_" + other.key)->property("active").toBool(), other.key == s.key);
            titles << s.title;
        }
        // The loop compares the page with settings::sections() only, so a section renamed or moved
        // in that table would still pass it. This literal list pins the titles and their order.
        QCOMPARE(titles, (QStringList{"基本设置", "模型与服务", "转码字幕与画面", "权利声明资料",
                                      "工程图与创作资料", "系统与关于"}));
    }

    void rows_of_every_section_data() {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("basic") << "basic"
                               << QStringList{"启动页",        "默认输出目录",         "自动检查更新",
                                              "收件箱",        "收件箱稳定时间（秒）", "收件箱默认授权方",
                                              "无备案号时等待"};
        QTest::newRow("service") << "service"
                                 << QStringList{"服务器地址",     "模型服务",         "模型 API 地址",
                                                "API Key",        "文本模型 ID",      "画面分析模型 ID",
                                                "封面生图模型",   "生图模型自动轮换", "备用生图模型 1",
                                                "备用生图模型 2", "备用生图模型 3",   "生成后核对封面与剧情",
                                                "连接状态",       "翻译服务",         "翻译密钥",
                                                "OCR 文字识别",   "翻译检测"};
        QTest::newRow("transcode") << "transcode" << QStringList{"同时处理数",
                                                                 "性能模式",
                                                                 "硬件加速",
                                                                 "输出分辨率",
                                                                 "字幕处理",
                                                                 "字幕目标语言",
                                                                 "字幕字号",
                                                                 "提取首帧封面",
                                                                 "叠加水印",
                                                                 "水印图片",
                                                                 "水印位置",
                                                                 "片头裁切（秒）",
                                                                 "片尾裁切（秒）",
                                                                 "导出素材清单",
                                                                 "保留处理日志",
                                                                 "码率上限",
                                                                 "帧率上限",
                                                                 "交付质检",
                                                                 "响度目标（LUFS）",
                                                                 "响度标准化",
                                                                 "备案号显示（秒）",
                                                                 "输出文件命名",
                                                                 "生成海报",
                                                                 "字幕压制",
                                                                 "字幕底部安全区（%）",
                                                                 "字幕最大宽度（%）",
                                                                 "原字幕遮挡",
                                                                 "同时生成 WebVTT",
                                                                 "交付配置"};
        QTest::newRow("rights") << "rights"
                                << QStringList{"默认公司", "声明补充说明", "发布前授权校验",
                                               "授权到期提醒（天）", "授权资料目录"};
        QTest::newRow("docs") << "docs" << QStringList{"资料 Logo", "签署人",         "联系电话",
                                                       "页脚文字",  "工程图包含封面", "生成后自动打开文件夹"};
        QTest::newRow("system") << "system" << QStringList{"代理地址", "日志级别"};
    }
    void rows_of_every_section() {
        QFETCH(QString, section);
        QFETCH(QStringList, labels);
        Client client;
        SettingsPage* page = client.page();
        open_section(page, section);
        QCOMPARE(row_labels(page), labels);
    }

    void descriptions_and_placeholders() {
        Client client;
        SettingsPage* page = client.page();
        open_section(page, "service");
        QCOMPARE(entry(page, "model_api_base")->placeholderText(),
                 QStringLiteral("https://api.example.com/v1"));
        QCOMPARE(entry(page, "model_api_key")->echoMode(), QLineEdit::Password);
        QCOMPARE(entry(page, "translate_key")->echoMode(), QLineEdit::Password);
        QCOMPARE(entry(page, "model_name")->placeholderText(),
                 QStringLiteral("如 gemini-3.8-flash / gpt-4o-mini"));
        QCOMPARE(entry(page, "cover_backup_3")->placeholderText(), QStringLiteral("如 nano_banana_2"));
        QCOMPARE(label(page, "model_status")->text(), QStringLiteral("未检测"));
        QStringList descs;
        for (QLabel* l : page->findChildren<QLabel*>("row_desc"))
            descs << l->text();
        QVERIFY(descs.contains("每个客户填写自己的 API 接口；选择平台会带出推荐地址，仍可修改"));
        QVERIFY(descs.contains("仅保存在本机，不会上传服务器"));
        open_section(page, "transcode");
        QStringList spec;
        for (int i = 0; i < combo(page, "output_spec")->count(); ++i)
            spec << combo(page, "output_spec")->itemText(i);
        QCOMPARE(spec, (QStringList{"竖屏 1080×1920", "竖屏 720×1280", "方形 1080×1080", "横屏 1920×1080",
                                    "保持原始"}));
        QCOMPARE(entry(page, "subtitle_target_lang")->placeholderText(), QStringLiteral("如 en / ja / ko"));
        QCOMPARE(entry(page, "subtitle_safe_bottom")->placeholderText(), QStringLiteral("如 22"));
        QStringList burn;
        for (int i = 0; i < combo(page, "subtitle_burn")->count(); ++i)
            burn << combo(page, "subtitle_burn")->itemText(i);
        QCOMPARE(burn, (QStringList{"不压制", "压制原字幕", "压制译文字幕"}));
        open_section(page, "rights");
        QCOMPARE(label(page, "rights_hint")->text(),
                 QStringLiteral(
                     "提示：权利声明文件由项目真实数据生成，主体信息与盖章需人工确认，软件不会生成印章。"));
        open_section(page, "system");
        QCOMPARE(entry(page, "proxy_url")->placeholderText(), QStringLiteral("http://127.0.0.1:7890"));
    }

    // ---- editing and saving ----------------------------------------------------------------------

    void edits_survive_switches_and_page_visits() {
        Client client;
        SettingsPage* page = client.page();
        set_entry(page, "output_dir", "/成片/甲");
        set_entry(page, "concurrency", "5");
        QVERIFY(choose(combo(page, "perf_mode"), "性能优先"));
        open_section(page, "basic");
        QCOMPARE(entry(page, "output_dir")->text(), QStringLiteral("/成片/甲"));
        // Leaving the page neither saves nor forgets (asked first, left unsaved).
        ui::script::answer(Answer::other);
        client.app->view->navigate("projects");
        QCOMPARE(client.app->view->current(), QStringLiteral("projects"));
        client.app->view->navigate("settings");
        QCOMPARE(stored("concurrency"), QStringLiteral("2"));
        QCOMPARE(label(page, "section_title")->text(), QStringLiteral("基本设置"));
        open_section(page, "transcode");
        QCOMPARE(entry(page, "concurrency")->text(), QStringLiteral("5"));
        QCOMPARE(combo(page, "perf_mode")->currentText(), QStringLiteral("性能优先"));
        save(page);
        QCOMPARE(stored("output_dir"), QStringLiteral("/成片/甲"));
        QCOMPARE(stored("concurrency"), QStringLiteral("5"));
        QCOMPARE(stored("perf_mode"), QStringLiteral("turbo"));
        QCOMPARE(hint(page), QStringLiteral("已保存 · 5 路并发"));
        QCOMPARE(client.toasts.last(), qMakePair(QStringLiteral("设置已保存"), QStringLiteral("ok")));
    }

    // Each row gives the typed edits, the expected alert and the expected stored values. A refused
    // row leaves the last column empty, because the test then compares the whole store with its
    // earlier state instead. The alert is written as title and message joined by "|", the form
    // alert_messages() returns.
    void save_order_and_normalisation_data() {
        QTest::addColumn<Edits>("edits");
        QTest::addColumn<QString>("refusal"); // empty: saved
        QTest::addColumn<Values>("saved");
        // Shared by the values just outside both ends, 0 and 9.
        const QString range = "填写有误|同时处理数需要在 1–8 之间。";
        QTest::newRow("concurrency 0") << Edits{{"concurrency", "0"}} << range << Values{};
        QTest::newRow("concurrency 9") << Edits{{"concurrency", "9"}} << range << Values{};
        // Text that is no integer gets its own message, which names the key, and not the range
        // message.
        QTest::newRow("concurrency abc")
            << Edits{{"concurrency", "abc"}} << "填写有误|「concurrency」需要填写整数。" << Values{};
        // Concurrency is stored as the parsed number, not as typed: " 4 " becomes "4", "03"
        // becomes "3" and a full-width digit becomes ASCII.
        QTest::newRow("concurrency spaced")
            << Edits{{"concurrency", " 4 "}} << "" << Values{{"concurrency", "4"}};
        QTest::newRow("concurrency 03") << Edits{{"concurrency", "03"}} << "" << Values{{"concurrency", "3"}};
        QTest::newRow("concurrency full-width")
            << Edits{{"concurrency", "３"}} << "" << Values{{"concurrency", "3"}};
        // Unlike concurrency, the reminder days have no lower limit: negative numbers and zero are
        // accepted.
        QTest::newRow("remind -5") << Edits{{"license_remind_days", "-5"}} << ""
                                   << Values{{"license_remind_days", "-5"}};
        QTest::newRow("remind 0") << Edits{{"license_remind_days", "0"}} << ""
                                  << Values{{"license_remind_days", "0"}};
        QTest::newRow("remind 5.5") << Edits{{"license_remind_days", "5.5"}}
                                    << "填写有误|「license_remind_days」需要填写整数。" << Values{};
        QTest::newRow("trim empty") << Edits{{"trim_head", ""}} << "" << Values{{"trim_head", ""}};
        // Trims accept any form the number parser reads, scientific notation included, and keep
        // it: "2e1" means 20 but is stored as "2e1".
        QTest::newRow("trim 1.5 and 2e1") << Edits{{"trim_head", "1.5"}, {"trim_tail", "2e1"}} << ""
                                          << Values{{"trim_head", "1.5"}, {"trim_tail", "2e1"}};
        // Trims are checked but not rewritten, so the spaces survive here, while the same spaces
        // around a concurrency value are removed.
        QTest::newRow("trim as typed") << Edits{{"trim_tail", " 3 "}} << "" << Values{{"trim_tail", " 3 "}};
        // A comma is not taken as a decimal separator.
        QTest::newRow("trim 1,5") << Edits{{"trim_head", "1,5"}}
                                  << "填写有误|「trim_head」需要填写数字（秒）。" << Values{};
        // The bit rate and frame rate caps are likewise validated and then stored with their typed
        // spelling, unit included.
        QTest::newRow("caps saved as typed") << Edits{{"bitrate", "2.5M"}, {"fps_limit", "30"}} << ""
                                             << Values{{"bitrate", "2.5M"}, {"fps_limit", "30"}};
        QTest::newRow("bitrate abc")
            << Edits{{"bitrate", "abc"}}
            << "填写有误|码率上限需要填写 auto，或正数加单位，如 2000k、2.5M、2000（单位 kbit/s）。"
            << Values{};
        QTest::newRow("fps 0") << Edits{{"fps_limit", "0"}}
                               << "填写有误|帧率上限需要填写 auto，或 1–120 的整数。" << Values{};
        // Three spaces count as empty, so the folder is judged by its trimmed text.
        QTest::newRow("output blank")
            << Edits{{"output_dir", "   "}} << "填写有误|默认输出目录不能为空。" << Values{};
        // Only the first failure, in the order concurrency, remind days, trims, output folder.
        QTest::newRow("first: concurrency") << Edits{{"output_dir", " "},
                                                     {"trim_head", "x"},
                                                     {"license_remind_days", "x"},
                                                     {"concurrency", "x"}}
                                            << "填写有误|「concurrency」需要填写整数。" << Values{};
        // "1.0" is refused although its value is whole: the rule looks at the spelling. The bad
        // trim and the blank folder stay unmentioned because the days are checked earlier.
        QTest::newRow("first: remind days")
            << Edits{{"output_dir", " "}, {"trim_tail", "x"}, {"license_remind_days", "1.0"}}
            << "填写有误|「license_remind_days」需要填写整数。" << Values{};
        // trim_tail is typed first here and still trim_head is reported, so the order comes from
        // the rule and not from the order of the edits.
        QTest::newRow("first: trim_head")
            << Edits{{"output_dir", " "}, {"trim_tail", "x"}, {"trim_head", "x"}}
            << "填写有误|「trim_head」需要填写数字（秒）。" << Values{};
        QTest::newRow("first: trim_tail") << Edits{{"output_dir", " "}, {"trim_tail", "--1"}}
                                          << "填写有误|「trim_tail」需要填写数字（秒）。" << Values{};
        QTest::newRow("inbox settle 0")
            << Edits{{"inbox_settle_seconds", "0"}}
            << "填写有误|收件箱稳定时间需要填写不小于 1 的整数（秒）。" << Values{};
        // Full-width and ASCII digits may be mixed in one number: " ９0 " is trimmed and stored as
        // "90".
        QTest::newRow("inbox settle full-width")
            << Edits{{"inbox_settle_seconds", " ９0 "}} << "" << Values{{"inbox_settle_seconds", "90"}};
        // Both paths are unsaved edits of the same save, so the check has to compare the new
        // values with each other and not with what is stored.
        QTest::newRow("inbox inside the output folder")
            << Edits{{"output_dir", "/交付"}, {"inbox_dir", "/交付/收件箱"}}
            << "填写有误|收件箱不能设在输出目录之内：交付的成片会被当作新剧接收。" << Values{};
        QTest::newRow("inbox elsewhere") << Edits{{"output_dir", "/交付"}, {"inbox_dir", "/收件箱"}} << ""
                                         << Values{{"output_dir", "/交付"}, {"inbox_dir", "/收件箱"}};
        // A leading plus sign and leading zeros disappear when integers are stored: "+6" becomes
        // "6" and "０１５" becomes "15". Free text such as the footer is kept.
        QTest::newRow("several saved at once")
            << Edits{{"concurrency", "+6"},
                     {"license_remind_days", "０１５"},
                     {"doc_footer", "青禾 · 内部资料"}}
            << ""
            << Values{{"concurrency", "6"}, {"license_remind_days", "15"}, {"doc_footer", "青禾 · 内部资料"}};
    }
    // Types the row's edits, saves once and then takes one of two paths. A refusal must leave the
    // store, the hint line and the typed texts as they were; an accepted save must show the same
    // values in the store and on the page.
    void save_order_and_normalisation() {
        QFETCH(Edits, edits);
        QFETCH(QString, refusal);
        QFETCH(Values, saved);
        Client client;
        SettingsPage* page = client.page();
        // Taken before the first edit, so that it serves both paths: equality of the whole store
        // after a refusal, and the untouched keys after a save.
        const db::Settings before = db::get_settings();
        for (const auto& [key, text] : edits)
            set_entry(page, key, text);
        // The answer has to be queued before the save, because the alert opens and wants its reply
        // while save() is still running.
        if (!refusal.isEmpty())
            ui::script::answer(Answer::ok);
        save(page);

        if (!refusal.isEmpty()) {
            // Comparing with a list of one also proves that a row with several bad values raises a
            // single alert.
            QCOMPARE(alert_messages(), QStringList{refusal});
            QVERIFY(db::get_settings() == before); // nothing written
            QVERIFY(!client.toast_texts().contains("设置已保存"));
            QCOMPARE(hint(page), QStringLiteral("设置保存在本机，不上传服务器"));
            // Every edit stays in place.
            for (const auto& [key, text] : edits) {
                // The edits may lie in different sections, so the right one is opened before its
                // entry is looked up.
                open_section(page, section_of(key));
                QCOMPARE(entry(page, key)->text(), text);
            }
            return;
        }
        // An unexpected alert is printed with its text, which tells why a value that should pass
        // was refused.
        QVERIFY2(ui::script::shown().empty(), qPrintable(alert_messages().join(",")));
        const db::Settings after = db::get_settings();
        // Only the keys named in the row are compared, so a row need not list the rest of the
        // settings.
        for (auto it = saved.begin(); it != saved.end(); ++it)
            QCOMPARE(after.value(it.key()), it.value());
        // What was saved is what the page shows.
        for (auto it = saved.begin(); it != saved.end(); ++it) {
            // Normalised values must reach the entry as well: after typing " 4 " the page shows
            // "4", not the typed text.
            open_section(page, section_of(it.key()));
            QCOMPARE(entry(page, it.key())->text(), it.value());
        }
        // The number is read back from the store, so the check also fits rows that never touch
        // concurrency.
        QCOMPARE(hint(page), "已保存 · " + after.value("concurrency") + " 路并发");
        QCOMPARE(client.toasts.last(), qMakePair(QStringLiteral("设置已保存"), QStringLiteral("ok")));
        // Keys without a row are written back unchanged.
        for (const char* key : {"cpu_budget", "ffmpeg_path"})
            QCOMPARE(after.value(key), before.value(key));
    }

    // Follows the number of workers from the starting 2 up to 3, down to 1, and through a refused
    // 0.
    void pool_follows_the_saved_concurrency() {
        Client client;
        SettingsPage* page = client.page();
        // Waits for the starting size first, since workers may still be coming up when the page is
        // ready.
        QTRY_COMPARE(pipeline::worker_ids().size(), size_t(2));
        set_entry(page, "concurrency", "3");
        save(page);
        QTRY_COMPARE(pipeline::worker_ids().size(), size_t(3));
        QCOMPARE(hint(page), QStringLiteral("已保存 · 3 路并发"));
        // The section is still open after the first save, so the entry can be typed into directly.
        type(entry(page, "concurrency"), "1");
        save(page);
        QTRY_COMPARE(pipeline::worker_ids().size(), size_t(1));
        // A refused value leaves the pool alone.
        type(entry(page, "concurrency"), "0");
        ui::script::answer(Answer::ok);
        save(page);
        // Compared without waiting: a refused save must not start any change, so the count has to
        // be right already.
        QCOMPARE(pipeline::worker_ids().size(), size_t(1));
    }
};

QTEST_MAIN(TestSettingsPage)
#include "test_settings_page.moc"
