// The active parts of the settings page's sections: drop-downs (values outside their options, the
// provider hook, the default company), the rights text box, the cover order line, the pickers and
// the system section with its FFmpeg probe.

#include "tests/native/page_test.h"
#include "tests/native/pages/settings/settings_fixture.h"

#include "app/db/companies.h"
#include "app/device.h"
#include "tests/support/http_server.h"

using namespace native;
using namespace settings_test;
using ui::script::Answer;

// Covers the parts of the sections that do more than hold text: drop-downs with fallbacks and side
// effects, the multi-line box, the pickers, the buttons of the system section and the FFmpeg
// probe. Several tests leave a section and come back, because sections are rebuilt on opening and
// some contents are worked out only then. Widgets must therefore be looked up again after a
// switch. One Opener, shared by the tests, records which folders the page asked to open.
class TestSettingsSections : public PageTest {
    Q_OBJECT

    std::unique_ptr<Opener> opener;

private slots:
    // This slot hides the one in PageTest, so the base version has to be called by hand. The
    // opener is created after it and stays for the whole run.
    void initTestCase() {
        PageTest::initTestCase();
        opener = std::make_unique<Opener>();
    }
    // Hides the base slot too and calls it first. The record is emptied before every test because
    // the system section test compares the whole list.
    void init() {
        PageTest::init();
        opener->opened.clear();
    }

    // ---- drop-downs --------------------------------------------------------------------------------

    void a_stored_value_outside_the_options() {
        // Neither value is among the options of its drop-down.
        Client client({{"output_spec", "4k"}, {"log_level", "trace"}});
        SettingsPage* page = client.page();
        open_section(page, "transcode");
        // With no matching option the box shows its first one, while the store keeps "4k".
        QCOMPARE(combo(page, "output_spec")->currentText(), QStringLiteral("竖屏 1080×1920"));
        // Saved from another section: the stored value stays.
        open_section(page, "basic");
        save(page);
        // The transcode section was opened and left again, yet "4k" survives: showing the fallback
        // does not count as an edit.
        QCOMPARE(stored("output_spec"), QStringLiteral("4k"));
        QCOMPARE(stored("log_level"), QStringLiteral("trace"));
        // Saved while its section is shown: the option shown is what gets stored.
        open_section(page, "transcode");
        save(page);
        QCOMPARE(stored("output_spec"), QStringLiteral("1080x1920"));
        // The system section has not been opened yet, so its unknown value is still untouched by
        // either save.
        QCOMPARE(stored("log_level"), QStringLiteral("trace"));
        QVERIFY(choose(combo(page, "output_spec"), "竖屏 720×1280"));
        open_section(page, "system");
        QCOMPARE(combo(page, "log_level")->currentText(), QStringLiteral("常规"));
        // Saved with the system section on show. The size chosen in transcode was a real edit, so
        // it is stored from there as well, together with the log level now displayed.
        save(page);
        QCOMPARE(stored("output_spec"), QStringLiteral("720x1280"));
        QCOMPARE(stored("log_level"), QStringLiteral("info"));
    }

    void the_provider_fills_an_empty_model_address_only() {
        Client client;
        SettingsPage* page = client.page();
        open_section(page, "service");
        // This pointer is used to the end of the test, which works because the section is never
        // left and so not rebuilt.
        QLineEdit* base = entry(page, "model_api_base");
        QVERIFY(choose(combo(page, "model_provider"), "TOAPIs（中国）"));
        QCOMPARE(base->text(), QStringLiteral("https://toapis.com/v1"));
        type(base, "https://mine.example/v1");
        // Going to another provider and back makes the choice of TOAPIs a change again. This time
        // the address is already filled, so it must stay.
        QVERIFY(choose(combo(page, "model_provider"), "自定义（OpenAI 兼容接口）"));
        QVERIFY(choose(combo(page, "model_provider"), "TOAPIs（中国）"));
        QCOMPARE(base->text(), QStringLiteral("https://mine.example/v1"));
        // No address we could vouch for: nothing is filled in.
        type(base, "");
        QVERIFY(choose(combo(page, "model_provider"), "AICost"));
        QCOMPARE(base->text(), QString());
        QVERIFY(choose(combo(page, "model_provider"), "自定义（OpenAI 兼容接口）"));
        QCOMPARE(base->text(), QString());
        save(page);
        // The stored value is the option's key, not its label.
        QCOMPARE(stored("model_provider"), QStringLiteral("custom"));
    }

    void the_default_company_is_preselected() {
        Client client;
        db::create_company({{"name", "甲影视"}});
        // The second company is the one marked, so a box that merely took the first company would
        // fail.
        const qint64 marked = db::create_company({{"name", "乙文化"}});
        db::set_default_company(marked);
        SettingsPage* page = client.page();
        open_section(page, "rights");
        ui::Combo* box = combo(page, "default_company_id");
        QCOMPARE(box->currentText(), QStringLiteral("乙文化"));
        QCOMPARE(box->itemText(0), QStringLiteral("未指定"));
        // The two companies plus the entry for no company, which comes first.
        QCOMPARE(box->count(), 3);
        // Nothing was chosen by hand: saving while the section is shown stores the preselected
        // company.
        save(page);
        QCOMPARE(stored("default_company_id"), QString::number(marked));
        // The same box is used after a save, so saving must not rebuild the section.
        QVERIFY(choose(box, "未指定"));
        save(page);
        // "0" is the stored form of no company.
        QCOMPARE(stored("default_company_id"), QStringLiteral("0"));
        // The next build of the section selects the default company again.
        open_section(page, "basic");
        open_section(page, "rights");
        QCOMPARE(combo(page, "default_company_id")->currentText(), QStringLiteral("乙文化"));
    }

    void a_company_that_is_gone_shows_unassigned() {
        // No company has the id 999, and the one created next is not marked as default, so nothing
        // can be preselected.
        Client client({{"default_company_id", "999"}});
        db::create_company({{"name", "甲影视"}});
        SettingsPage* page = client.page();
        open_section(page, "rights");
        QCOMPARE(combo(page, "default_company_id")->currentText(), QStringLiteral("未指定"));
        save(page);
        // Saving with the section on show replaces the dead id by "0".
        QCOMPARE(stored("default_company_id"), QStringLiteral("0"));
    }

    // ---- the rights text box and the cover order line ------------------------------------------------

    void the_text_box_is_synchronised_before_every_switch_and_save() {
        Client client;
        SettingsPage* page = client.page();
        open_section(page, "rights");
        auto* box = widget<QPlainTextEdit>(page, "rights_notice_extra");
        QCOMPARE(box->accessibleName(), QStringLiteral("声明补充说明"));
        box->setFocus();
        // The leading spaces and the line break typed next are there to be trimmed: only the text
        // between them is stored.
        key_in(box, "  第一条补充");
        QTest::keyClick(box, Qt::Key_Return);
        save(page);
        QCOMPARE(stored("rights_notice_extra"), QStringLiteral("第一条补充"));
        // With everything selected, the next key replaces the old text.
        box->selectAll();
        key_in(box, "第二条");
        QTest::keyClick(box, Qt::Key_Return);
        key_in(box, "第三行");
        save(page);
        // The line break inside the text is kept; trimming affects the ends only.
        QCOMPARE(stored("rights_notice_extra"), QStringLiteral("第二条\n第三行"));
        box->selectAll();
        key_in(box, "离开前");
        open_section(page, "docs");
        open_section(page, "rights");
        // The box is looked up again because the switch away and back rebuilt the section; the
        // earlier pointer must not be used from here on.
        QCOMPARE(widget<QPlainTextEdit>(page, "rights_notice_extra")->toPlainText(),
                 QStringLiteral("离开前"));
        open_section(page, "basic");
        // Saved from a section without the box, so the text has to come from what the page
        // remembered at the switch.
        save(page);
        QCOMPARE(stored("rights_notice_extra"), QStringLiteral("离开前"));
    }

    void the_cover_order_line_follows_the_next_build() {
        Client client;
        SettingsPage* page = client.page();
        open_section(page, "service");
        const QString tail = "；余额不足、鉴权失败、审核拒绝或网络超时时不自动换模型。";
        QCOMPARE(label(page, "cover_order")->text(), "尝试顺序：默认" + tail);
        type(entry(page, "cover_backup_2"), "banana");
        // Typing alone does not refresh the line, which is composed when the section is built.
        QCOMPARE(label(page, "cover_order")->text(), "尝试顺序：默认" + tail);
        open_section(page, "basic");
        open_section(page, "service");
        // Only the second backup is filled in. The empty first one is skipped and leaves no gap in
        // the order.
        QCOMPARE(label(page, "cover_order")->text(), "尝试顺序：默认 → banana" + tail);
    }

    // ---- pickers and the system section ------------------------------------------------------------

    void browse_replaces_the_path_and_a_cancelled_picker_changes_nothing() {
        Client client;
        SettingsPage* page = client.page();
        // The picker's answer is queued before the click, because the dialog opens inside it.
        ui::script::pick("/成片/选中");
        click(page, "browse_output_dir");
        QCOMPARE(entry(page, "output_dir")->text(), QStringLiteral("/成片/选中"));
        ui::script::pick("");
        click(page, "browse_output_dir");
        // The path from the first pick must still be there after the second dialog.
        QCOMPARE(entry(page, "output_dir")->text(), QStringLiteral("/成片/选中"));
        open_section(page, "transcode");
        ui::script::pick("/素材/水印.webp");
        click(page, "browse_watermark_path");
        QCOMPARE(entry(page, "watermark_path")->text(), QStringLiteral("/素材/水印.webp"));
        const auto& shown = ui::script::shown();
        // Two folder dialogs for the output directory and one for the watermark, which asks for a
        // file.
        QCOMPARE(shown.size(), size_t(3));
        QCOMPARE(shown[0].kind, QStringLiteral("dir"));
        QCOMPARE(shown[2].kind, QStringLiteral("file"));
        save(page);
        QCOMPARE(stored("output_dir"), QStringLiteral("/成片/选中"));
        QCOMPARE(stored("watermark_path"), QStringLiteral("/素材/水印.webp"));
    }

    void the_system_section() {
        Client client;
        SettingsPage* page = client.page();
        // Left unsaved on purpose: the button further down must open the folder now typed on the
        // page, not the stored one.
        set_entry(page, "output_dir", "/未保存/输出");
        open_section(page, "system");
        QCOMPARE(label(page, "info_version")->text(), QStringLiteral("v3.0.1（原生 Windows 客户端）"));
        QCOMPARE(label(page, "info_device")->text(), device::label());
        click(page, "copy_version");
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("v3.0.1（原生 Windows 客户端）"));
        QCOMPARE(client.toasts.last(), qMakePair(QStringLiteral("已复制到剪贴板"), QStringLiteral("ok")));

        click(page, "open_data_dir");
        click(page, "open_output_dir");
        // The order follows the clicks, data directory first.
        QCOMPARE(opener->opened, (QStringList{client.data_dir(), "/未保存/输出"}));
        open_section(page, "basic");
        type(entry(page, "output_dir"), "");
        open_section(page, "system");
        click(page, "open_output_dir");
        // Still the two entries from before, so the click added none.
        QCOMPARE(opener->opened.size(), 2); // nothing to open

        // The main view's update check, loud: the service is unreachable here.
        click(page, "system_check_update");
        QCOMPARE(client.toasts.last(), qMakePair(QStringLiteral("正在检查更新…"), QStringLiteral("info")));
        // The first toast appears at once, but the result comes later through the event loop, so
        // it is waited for.
        QTRY_VERIFY(client.toast_texts().contains("检查更新失败：无法连接服务器"));
    }

    void the_ffmpeg_probe_label() {
        {
            // The inner block ends this client before the second one starts with other settings.
            Client client; // ffmpeg on the search path
            SettingsPage* page = client.page();
            open_section(page, "system");
            QLabel* probe = label(page, "ffmpeg_status");
            // Read before the event loop turns again, so the result of the probe cannot have
            // arrived yet.
            QCOMPARE(probe->text(), QStringLiteral("FFmpeg：检测中…"));
            QCOMPARE(colour_of(probe), QString(theme::FAINT));
            QTRY_COMPARE(probe->text(), QStringLiteral("FFmpeg：已就绪（内置转码引擎）"));
            QCOMPARE(colour_of(probe), QString(theme::OK));
        }
        {
            // A configured path that does not exist must be reported as missing, even where FFmpeg
            // is on the search path: there is no fallback.
            Client client({{"ffmpeg_path", "/nowhere/ffmpeg"}});
            SettingsPage* page = client.page();
            open_section(page, "system");
            QLabel* probe = label(page, "ffmpeg_status");
            QTRY_COMPARE(probe->text(), QStringLiteral("FFmpeg：未检测到，请在设置中指定 ffmpeg 路径"));
            QCOMPARE(colour_of(probe), QString(theme::ERR));
            // An outcome that arrives after the section was left is dropped; coming back probes anew.
            open_section(page, "docs");
            SettingsPageProbe::deliver_ffmpeg(page, true);
            open_section(page, "system");
            // The late success must leave no trace: the rebuilt label starts from the checking
            // text again.
            QCOMPARE(label(page, "ffmpeg_status")->text(), QStringLiteral("FFmpeg：检测中…"));
            // The label is looked up on every retry and never kept in a variable across the
            // rebuild.
            QTRY_COMPARE(label(page, "ffmpeg_status")->text(),
                         QStringLiteral("FFmpeg：未检测到，请在设置中指定 ffmpeg 路径"));
        }
    }
};

QTEST_MAIN(TestSettingsSections)
#include "test_settings_sections.moc"
