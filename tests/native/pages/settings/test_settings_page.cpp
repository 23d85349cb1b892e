// The settings page on a real client: a real store, the real work queue, real widgets driven by
// clicks, typing and keys, dialogs and pickers answered through the kit's seam.

#include "tests/native/pages/settings/settings_fixture.h"

#include "app/db/companies.h"
#include "app/device.h"
#include "app/secret.h"
#include "native/pages/settings/settings_options.h"
#include "tests/support/http_server.h"

#include <QAccessible>
#include <QDirIterator>
#include <QFile>
#include <QScrollArea>
#include <sqlite3.h>

using namespace native;
using namespace settings_test;
using ui::script::Answer;

using Edits = QList<QPair<QString, QString>>;
using Values = QMap<QString, QString>;
Q_DECLARE_METATYPE(Edits)
Q_DECLARE_METATYPE(Values)

namespace {

// A second connection to the store's file, as another process holds it: it takes the write
// lock and keeps it until released.
class Locker {
public:
    Locker() {
        sqlite3_open(db::db_path().toUtf8().constData(), &handle_);
        locked = sqlite3_exec(handle_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~Locker() { release(); }
    void release() {
        if (handle_) {
            sqlite3_exec(handle_, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(handle_);
            handle_ = nullptr;
        }
    }
    bool locked = false;

private:
    sqlite3* handle_ = nullptr;
};

// The value as it lies in client.db, read past the store (protected secrets stay protected).
QString raw_value(const QString& key) {
    sqlite3* handle = nullptr;
    sqlite3_open(db::db_path().toUtf8().constData(), &handle);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(handle, "SELECT value FROM settings WHERE key = ?", -1, &stmt, nullptr);
    const QByteArray k = key.toUtf8();
    sqlite3_bind_text(stmt, 1, k.constData(), int(k.size()), SQLITE_TRANSIENT);
    QString out;
    if (sqlite3_step(stmt) == SQLITE_ROW)
        out = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    sqlite3_close(handle);
    return out;
}

QStringList row_labels(QWidget* page) {
    QStringList out;
    for (QLabel* l : page->findChildren<QLabel*>("row_label"))
        out << l->text();
    return out;
}

QString accessible_name(QWidget* w) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    return iface ? iface->text(QAccessible::Name) : QString();
}

// The label assistive technology pairs a control with (on Linux a drop-down's own name is its
// value, and its label comes through this relation).
QString labelled_by(QWidget* w) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    if (!iface)
        return {};
    const auto relations = iface->relations(QAccessible::Label);
    return relations.isEmpty() ? QString() : relations.first().first->text(QAccessible::Name);
}

} // namespace

class TestSettingsPage : public QObject {
    Q_OBJECT

    std::unique_ptr<Opener> opener;

private slots:
    void initTestCase() {
        qputenv("QHYF_SERVER", QStringLiteral("http://127.0.0.1:%1").arg(test::closed_port()).toUtf8());
        opener = std::make_unique<Opener>();
    }
    void init() {
        ui::script::reset();
        ui::script::set_strict(true);
        opener->opened.clear();
    }
    void cleanup() {
        QCOMPARE(ui::script::pending(), 0);
        db::set_busy_timeout(std::chrono::seconds(30));
    }

    // ---- the frame -----------------------------------------------------------------------------

    void frame_and_sections() {
        Client client;
        QVERIFY(client.revealed);
        SettingsPage* page = client.page();
        QVERIFY(page);
        QCOMPARE(client.app->view->current(), QStringLiteral("settings"));
        QCOMPARE(label(page, "section_title")->text(), QStringLiteral("基本设置"));
        QCOMPARE(label(page, "section_desc")->text(), QStringLiteral("启动行为、默认目录与更新"));
        QCOMPARE(hint(page), QStringLiteral("设置保存在本机，不上传服务器"));
        QCOMPARE(label(page, "nav_hint")->text(), QStringLiteral("修改后点击「保存设置」\n并发数会立即生效"));
        QCOMPARE(button(page, "save")->text(), QStringLiteral("保存设置"));

        QStringList titles;
        for (const settings::Section& s : settings::sections()) {
            QPushButton* nav = button(page, "nav_" + s.key);
            QCOMPARE(nav->text(), "  " + s.title);
            open_section(page, s.key);
            QCOMPARE(label(page, "section_title")->text(), s.title);
            QCOMPARE(label(page, "section_desc")->text(), s.desc);
            // Exactly one navigation button looks active: the section shown.
            for (const settings::Section& other : settings::sections())
                QCOMPARE(button(page, "nav_" + other.key)->property("active").toBool(), other.key == s.key);
            titles << s.title;
        }
        QCOMPARE(titles, (QStringList{"基本设置", "模型与服务", "转码字幕与画面", "权利声明资料",
                                      "工程图与创作资料", "系统与关于"}));
    }

    void rows_of_every_section_data() {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("basic") << "basic" << QStringList{"启动页", "默认输出目录", "自动检查更新"};
        QTest::newRow("service") << "service"
                                 << QStringList{"服务器地址",     "模型服务",         "模型 API 地址",
                                                "API Key",        "文本模型 ID",      "画面分析模型 ID",
                                                "封面生图模型",   "生图模型自动轮换", "备用生图模型 1",
                                                "备用生图模型 2", "备用生图模型 3",   "生成后核对封面与剧情",
                                                "连接状态",       "翻译服务",         "翻译密钥",
                                                "OCR 文字识别"};
        QTest::newRow("transcode") << "transcode"
                                   << QStringList{"同时处理数",     "性能模式",     "硬件加速",
                                                  "输出分辨率",     "字幕处理",     "字幕目标语言",
                                                  "字幕字号",       "提取首帧封面", "叠加水印",
                                                  "水印图片",       "水印位置",     "片头裁切（秒）",
                                                  "片尾裁切（秒）", "导出素材清单", "保留处理日志"};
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
        // Leaving the page neither saves nor forgets.
        client.app->view->navigate("projects");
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

    void save_order_and_normalisation_data() {
        QTest::addColumn<Edits>("edits");
        QTest::addColumn<QString>("refusal"); // empty: saved
        QTest::addColumn<Values>("saved");
        const QString range = "填写有误|同时处理数需要在 1–8 之间。";
        QTest::newRow("concurrency 0") << Edits{{"concurrency", "0"}} << range << Values{};
        QTest::newRow("concurrency 9") << Edits{{"concurrency", "9"}} << range << Values{};
        QTest::newRow("concurrency abc")
            << Edits{{"concurrency", "abc"}} << "填写有误|「concurrency」需要填写整数。" << Values{};
        QTest::newRow("concurrency spaced")
            << Edits{{"concurrency", " 4 "}} << "" << Values{{"concurrency", "4"}};
        QTest::newRow("concurrency 03") << Edits{{"concurrency", "03"}} << "" << Values{{"concurrency", "3"}};
        QTest::newRow("concurrency full-width")
            << Edits{{"concurrency", "３"}} << "" << Values{{"concurrency", "3"}};
        QTest::newRow("remind -5") << Edits{{"license_remind_days", "-5"}} << ""
                                   << Values{{"license_remind_days", "-5"}};
        QTest::newRow("remind 0") << Edits{{"license_remind_days", "0"}} << ""
                                  << Values{{"license_remind_days", "0"}};
        QTest::newRow("remind 5.5") << Edits{{"license_remind_days", "5.5"}}
                                    << "填写有误|「license_remind_days」需要填写整数。" << Values{};
        QTest::newRow("trim empty") << Edits{{"trim_head", ""}} << "" << Values{{"trim_head", ""}};
        QTest::newRow("trim 1.5 and 2e1") << Edits{{"trim_head", "1.5"}, {"trim_tail", "2e1"}} << ""
                                          << Values{{"trim_head", "1.5"}, {"trim_tail", "2e1"}};
        QTest::newRow("trim as typed") << Edits{{"trim_tail", " 3 "}} << "" << Values{{"trim_tail", " 3 "}};
        QTest::newRow("trim 1,5") << Edits{{"trim_head", "1,5"}}
                                  << "填写有误|「trim_head」需要填写数字（秒）。" << Values{};
        QTest::newRow("output blank")
            << Edits{{"output_dir", "   "}} << "填写有误|默认输出目录不能为空。" << Values{};
        // Only the first failure, in the order concurrency, remind days, trims, output folder.
        QTest::newRow("first: concurrency") << Edits{{"output_dir", " "},
                                                     {"trim_head", "x"},
                                                     {"license_remind_days", "x"},
                                                     {"concurrency", "x"}}
                                            << "填写有误|「concurrency」需要填写整数。" << Values{};
        QTest::newRow("first: remind days")
            << Edits{{"output_dir", " "}, {"trim_tail", "x"}, {"license_remind_days", "1.0"}}
            << "填写有误|「license_remind_days」需要填写整数。" << Values{};
        QTest::newRow("first: trim_head")
            << Edits{{"output_dir", " "}, {"trim_tail", "x"}, {"trim_head", "x"}}
            << "填写有误|「trim_head」需要填写数字（秒）。" << Values{};
        QTest::newRow("first: trim_tail") << Edits{{"output_dir", " "}, {"trim_tail", "--1"}}
                                          << "填写有误|「trim_tail」需要填写数字（秒）。" << Values{};
        QTest::newRow("several saved at once")
            << Edits{{"concurrency", "+6"},
                     {"license_remind_days", "０１５"},
                     {"doc_footer", "青禾 · 内部资料"}}
            << ""
            << Values{{"concurrency", "6"}, {"license_remind_days", "15"}, {"doc_footer", "青禾 · 内部资料"}};
    }
    void save_order_and_normalisation() {
        QFETCH(Edits, edits);
        QFETCH(QString, refusal);
        QFETCH(Values, saved);
        Client client;
        SettingsPage* page = client.page();
        const db::Settings before = db::get_settings();
        for (const auto& [key, text] : edits)
            set_entry(page, key, text);
        if (!refusal.isEmpty())
            ui::script::answer(Answer::ok);
        save(page);

        if (!refusal.isEmpty()) {
            QCOMPARE(alert_messages(), QStringList{refusal});
            QVERIFY(db::get_settings() == before); // nothing written
            QVERIFY(!client.toast_texts().contains("设置已保存"));
            QCOMPARE(hint(page), QStringLiteral("设置保存在本机，不上传服务器"));
            // Every edit stays in place.
            for (const auto& [key, text] : edits) {
                open_section(page, section_of(key));
                QCOMPARE(entry(page, key)->text(), text);
            }
            return;
        }
        QVERIFY2(ui::script::shown().empty(), qPrintable(alert_messages().join(",")));
        const db::Settings after = db::get_settings();
        for (auto it = saved.begin(); it != saved.end(); ++it)
            QCOMPARE(after.value(it.key()), it.value());
        // What was saved is what the page shows.
        for (auto it = saved.begin(); it != saved.end(); ++it) {
            open_section(page, section_of(it.key()));
            QCOMPARE(entry(page, it.key())->text(), it.value());
        }
        QCOMPARE(hint(page), "已保存 · " + after.value("concurrency") + " 路并发");
        QCOMPARE(client.toasts.last(), qMakePair(QStringLiteral("设置已保存"), QStringLiteral("ok")));
        // Keys without a row are written back unchanged.
        for (const char* key : {"cpu_budget", "ffmpeg_path", "bitrate", "fps_limit"})
            QCOMPARE(after.value(key), before.value(key));
    }

    void pool_follows_the_saved_concurrency() {
        Client client;
        SettingsPage* page = client.page();
        QTRY_COMPARE(pipeline::worker_ids().size(), size_t(2));
        set_entry(page, "concurrency", "3");
        save(page);
        QTRY_COMPARE(pipeline::worker_ids().size(), size_t(3));
        QCOMPARE(hint(page), QStringLiteral("已保存 · 3 路并发"));
        type(entry(page, "concurrency"), "1");
        save(page);
        QTRY_COMPARE(pipeline::worker_ids().size(), size_t(1));
        // A refused value leaves the pool alone.
        type(entry(page, "concurrency"), "0");
        ui::script::answer(Answer::ok);
        save(page);
        QCOMPARE(pipeline::worker_ids().size(), size_t(1));
    }

    // ---- bad input -------------------------------------------------------------------------------

    void pasted_line_breaks_never_reach_the_store() {
        Client client;
        SettingsPage* page = client.page();
        open_section(page, "basic");
        paste(entry(page, "output_dir"), "/成片/乙\r\n");
        QVERIFY(entry(page, "output_dir")->text().endsWith("\r\n")); // the entry takes it as pasted
        open_section(page, "transcode");
        paste(entry(page, "watermark_path"), "/素材/水印.png\n");
        paste(entry(page, "concurrency"), "3\n");
        paste(entry(page, "trim_tail"), "2.5\r\n");
        entry(page, "subtitle_target_lang")->setText(QString("en") + QChar(0x2028) + "\tja");
        save(page);
        QVERIFY2(ui::script::shown().empty(), qPrintable(alert_messages().join(",")));
        const db::Settings after = db::get_settings();
        QCOMPARE(after.value("output_dir"), QStringLiteral("/成片/乙"));
        QCOMPARE(after.value("watermark_path"), QStringLiteral("/素材/水印.png"));
        QCOMPARE(after.value("concurrency"), QStringLiteral("3"));
        QCOMPARE(after.value("trim_tail"), QStringLiteral("2.5"));
        QCOMPARE(after.value("subtitle_target_lang"), QStringLiteral("enja"));
        for (const auto& [key, value] : after)
            if (key != "rights_notice_extra")
                for (const QChar c : value)
                    QVERIFY2(c.category() != QChar::Other_Control, qPrintable(key));

        // A line break inside a number changes the number: refused, not mended.
        entry(page, "trim_head")->setText("1\n5");
        ui::script::answer(Answer::ok);
        save(page);
        QCOMPARE(alert_messages().last(), QStringLiteral("填写有误|「trim_head」需要填写数字（秒）。"));
        QCOMPARE(stored("trim_head"), QStringLiteral("0"));
        // A folder made only of a line break is an empty folder.
        entry(page, "trim_head")->setText("0");
        open_section(page, "basic");
        paste(entry(page, "output_dir"), "\r\n");
        ui::script::answer(Answer::ok);
        save(page);
        QCOMPARE(alert_messages().last(), QStringLiteral("填写有误|默认输出目录不能为空。"));
        QCOMPARE(stored("output_dir"), QStringLiteral("/成片/乙"));
    }

    void missing_image_files_are_saved() {
        Client client;
        SettingsPage* page = client.page();
        set_entry(page, "watermark_path", "/不存在/水印.png");
        QTest::mouseClick(toggle(page, "watermark_enabled"), Qt::LeftButton);
        set_entry(page, "doc_logo_path", "/不存在/logo.png");
        save(page);
        QVERIFY(ui::script::shown().empty());
        QCOMPARE(stored("watermark_path"), QStringLiteral("/不存在/水印.png"));
        QCOMPARE(stored("watermark_enabled"), QStringLiteral("1"));
        QCOMPARE(stored("doc_logo_path"), QStringLiteral("/不存在/logo.png"));
    }

    void a_locked_store_fails_the_save_and_keeps_the_edits() {
        Client client;
        SettingsPage* page = client.page();
        QTRY_COMPARE(pipeline::worker_ids().size(), size_t(2));
        set_entry(page, "concurrency", "5");
        set_entry(page, "doc_signer", "张三");
        db::set_busy_timeout(std::chrono::milliseconds(200));
        Locker other;
        QVERIFY(other.locked);
        ui::script::answer(Answer::ok);
        save(page);
        QCOMPARE(ui::script::shown().size(), size_t(1));
        QCOMPARE(ui::script::shown()[0].title, QStringLiteral("保存失败"));
        QVERIFY2(ui::script::shown()[0].message.startsWith("写入设置失败：数据库被其他进程占用"),
                 qPrintable(ui::script::shown()[0].message));
        QVERIFY(!client.toast_texts().contains("设置已保存"));
        QCOMPARE(hint(page), QStringLiteral("设置保存在本机，不上传服务器"));
        QCOMPARE(pipeline::worker_ids().size(), size_t(2));
        other.release();
        QCOMPARE(stored("concurrency"), QStringLiteral("2"));
        QCOMPARE(stored("doc_signer"), QString());
        // The edits are still there; once the other writer is done, the same save goes through.
        QCOMPARE(entry(page, "doc_signer")->text(), QStringLiteral("张三"));
        save(page);
        QCOMPARE(stored("concurrency"), QStringLiteral("5"));
        QCOMPARE(stored("doc_signer"), QStringLiteral("张三"));
    }

    void secrets_are_never_stored_or_shown_in_clear() {
        Client client;
        SettingsPage* page = client.page();
        const QString key = "sk-page-secret-7788";
        const QString translate = "dl-translate-4455";
        set_entry(page, "model_api_key", key);
        set_entry(page, "translate_key", translate);
        QVERIFY(accessible_name(entry(page, "model_api_key")) == "API Key");
        save(page);
        QCOMPARE(stored("model_api_key"), key);
        QCOMPARE(stored("translate_key"), translate);
        QVERIFY(secret::is_protected(raw_value("model_api_key")));
        QVERIFY(secret::is_protected(raw_value("translate_key")));
        QDirIterator it(client.data_dir(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        int files = 0;
        while (it.hasNext()) {
            QFile file(it.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            QVERIFY2(!bytes.contains(key.toUtf8()), qPrintable(file.fileName()));
            QVERIFY2(!bytes.contains(translate.toUtf8()), qPrintable(file.fileName()));
            ++files;
        }
        QVERIFY(files >= 2); // client.db and its key file at least
        for (const QString& text : client.toast_texts())
            QVERIFY(!text.contains(key));
    }

    void a_secret_that_cannot_be_opened_is_not_overwritten() {
        auto store = std::make_unique<shell_test::Store>(
            db::Settings{{"auto_check_update", "0"}, {"model_api_key", "sk-lost-1234"}});
        const QString sealed = raw_value("model_api_key");
        QVERIFY(secret::is_protected(sealed));
        // The key file is gone (say, the data folder was copied without it).
        QVERIFY(QFile::remove(QDir(store->path()).filePath(secret::KEY_FILE)));
        auto app = std::make_unique<App>();
        app->view->navigate("settings");
        auto* page = qobject_cast<SettingsPage*>(app->view->page("settings"));
        open_section(page, "service");
        QCOMPARE(entry(page, "model_api_key")->text(), QString());
        set_entry(page, "doc_signer", "李四");
        save(page);
        QCOMPARE(stored("doc_signer"), QStringLiteral("李四"));
        QCOMPARE(raw_value("model_api_key"), sealed);
        // A new key typed by the user replaces it.
        set_entry(page, "model_api_key", "sk-new-5678");
        save(page);
        QCOMPARE(stored("model_api_key"), QStringLiteral("sk-new-5678"));
        app.reset();
    }

    // ---- drop-downs --------------------------------------------------------------------------------

    void a_stored_value_outside_the_options() {
        Client client({{"output_spec", "4k"}, {"log_level", "trace"}});
        SettingsPage* page = client.page();
        open_section(page, "transcode");
        QCOMPARE(combo(page, "output_spec")->currentText(), QStringLiteral("竖屏 1080×1920"));
        // Saved from another section: the stored value stays.
        open_section(page, "basic");
        save(page);
        QCOMPARE(stored("output_spec"), QStringLiteral("4k"));
        QCOMPARE(stored("log_level"), QStringLiteral("trace"));
        // Saved while its section is shown: the option shown is what gets stored.
        open_section(page, "transcode");
        save(page);
        QCOMPARE(stored("output_spec"), QStringLiteral("1080x1920"));
        QCOMPARE(stored("log_level"), QStringLiteral("trace"));
        QVERIFY(choose(combo(page, "output_spec"), "竖屏 720×1280"));
        open_section(page, "system");
        QCOMPARE(combo(page, "log_level")->currentText(), QStringLiteral("常规"));
        save(page);
        QCOMPARE(stored("output_spec"), QStringLiteral("720x1280"));
        QCOMPARE(stored("log_level"), QStringLiteral("info"));
    }

    void the_provider_fills_an_empty_model_address_only() {
        Client client;
        SettingsPage* page = client.page();
        open_section(page, "service");
        QLineEdit* base = entry(page, "model_api_base");
        QVERIFY(choose(combo(page, "model_provider"), "TOAPIs（中国）"));
        QCOMPARE(base->text(), QStringLiteral("https://toapis.com/v1"));
        type(base, "https://mine.example/v1");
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
        QCOMPARE(stored("model_provider"), QStringLiteral("custom"));
    }

    void the_default_company_is_preselected() {
        Client client;
        db::create_company({{"name", "甲影视"}});
        const qint64 marked = db::create_company({{"name", "乙文化"}});
        db::set_default_company(marked);
        SettingsPage* page = client.page();
        open_section(page, "rights");
        ui::Combo* box = combo(page, "default_company_id");
        QCOMPARE(box->currentText(), QStringLiteral("乙文化"));
        QCOMPARE(box->itemText(0), QStringLiteral("未指定"));
        QCOMPARE(box->count(), 3);
        save(page);
        QCOMPARE(stored("default_company_id"), QString::number(marked));
        QVERIFY(choose(box, "未指定"));
        save(page);
        QCOMPARE(stored("default_company_id"), QStringLiteral("0"));
        // The next build of the section selects the default company again.
        open_section(page, "basic");
        open_section(page, "rights");
        QCOMPARE(combo(page, "default_company_id")->currentText(), QStringLiteral("乙文化"));
    }

    void a_company_that_is_gone_shows_unassigned() {
        Client client({{"default_company_id", "999"}});
        db::create_company({{"name", "甲影视"}});
        SettingsPage* page = client.page();
        open_section(page, "rights");
        QCOMPARE(combo(page, "default_company_id")->currentText(), QStringLiteral("未指定"));
        save(page);
        QCOMPARE(stored("default_company_id"), QStringLiteral("0"));
    }

    // ---- the rights text box and the cover order line ------------------------------------------------

    void the_text_box_is_synchronised_before_every_switch_and_save() {
        Client client;
        SettingsPage* page = client.page();
        open_section(page, "rights");
        auto* box = widget<QPlainTextEdit>(page, "rights_notice_extra");
        QCOMPARE(accessible_name(box), QStringLiteral("声明补充说明"));
        box->setFocus();
        key_in(box, "  第一条补充");
        QTest::keyClick(box, Qt::Key_Return);
        save(page);
        QCOMPARE(stored("rights_notice_extra"), QStringLiteral("第一条补充"));
        box->selectAll();
        key_in(box, "第二条");
        QTest::keyClick(box, Qt::Key_Return);
        key_in(box, "第三行");
        save(page);
        QCOMPARE(stored("rights_notice_extra"), QStringLiteral("第二条\n第三行"));
        box->selectAll();
        key_in(box, "离开前");
        open_section(page, "docs");
        open_section(page, "rights");
        QCOMPARE(widget<QPlainTextEdit>(page, "rights_notice_extra")->toPlainText(),
                 QStringLiteral("离开前"));
        open_section(page, "basic");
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
        QCOMPARE(label(page, "cover_order")->text(), "尝试顺序：默认" + tail);
        open_section(page, "basic");
        open_section(page, "service");
        QCOMPARE(label(page, "cover_order")->text(), "尝试顺序：默认 → banana" + tail);
    }

    // ---- pickers and the system section ------------------------------------------------------------

    void browse_replaces_the_path_and_a_cancelled_picker_changes_nothing() {
        Client client;
        SettingsPage* page = client.page();
        ui::script::pick("/成片/选中");
        click(page, "browse_output_dir");
        QCOMPARE(entry(page, "output_dir")->text(), QStringLiteral("/成片/选中"));
        ui::script::pick("");
        click(page, "browse_output_dir");
        QCOMPARE(entry(page, "output_dir")->text(), QStringLiteral("/成片/选中"));
        open_section(page, "transcode");
        ui::script::pick("/素材/水印.webp");
        click(page, "browse_watermark_path");
        QCOMPARE(entry(page, "watermark_path")->text(), QStringLiteral("/素材/水印.webp"));
        const auto& shown = ui::script::shown();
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
        set_entry(page, "output_dir", "/未保存/输出");
        open_section(page, "system");
        QCOMPARE(label(page, "info_version")->text(), QStringLiteral("v3.0.1（原生 Windows 客户端）"));
        QCOMPARE(label(page, "info_device")->text(), device::label());
        click(page, "copy_version");
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("v3.0.1（原生 Windows 客户端）"));
        QCOMPARE(client.toasts.last(), qMakePair(QStringLiteral("已复制到剪贴板"), QStringLiteral("ok")));

        click(page, "open_data_dir");
        click(page, "open_output_dir");
        QCOMPARE(opener->opened, (QStringList{client.data_dir(), "/未保存/输出"}));
        open_section(page, "basic");
        type(entry(page, "output_dir"), "");
        open_section(page, "system");
        click(page, "open_output_dir");
        QCOMPARE(opener->opened.size(), 2); // nothing to open

        // The main view's update check, loud: the service is unreachable here.
        click(page, "system_check_update");
        QCOMPARE(client.toasts.last(), qMakePair(QStringLiteral("正在检查更新…"), QStringLiteral("info")));
        QTRY_VERIFY(client.toast_texts().contains("检查更新失败：无法连接服务器"));
    }

    void the_ffmpeg_probe_label() {
        {
            Client client; // ffmpeg on the search path
            SettingsPage* page = client.page();
            open_section(page, "system");
            QLabel* probe = label(page, "ffmpeg_status");
            QCOMPARE(probe->text(), QStringLiteral("FFmpeg：检测中…"));
            QCOMPARE(colour_of(probe), QString(theme::FAINT));
            QTRY_COMPARE(probe->text(), QStringLiteral("FFmpeg：已就绪（内置转码引擎）"));
            QCOMPARE(colour_of(probe), QString(theme::OK));
        }
        {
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
            QCOMPARE(label(page, "ffmpeg_status")->text(), QStringLiteral("FFmpeg：检测中…"));
            QTRY_COMPARE(label(page, "ffmpeg_status")->text(),
                         QStringLiteral("FFmpeg：未检测到，请在设置中指定 ffmpeg 路径"));
        }
    }

    // ---- assistive technology and the keyboard ------------------------------------------------------

    void accessible_names_are_the_visible_labels() {
        Client client;
        SettingsPage* page = client.page();
        open_section(page, "transcode");
        for (const auto& [name, label_text] : {std::pair{"concurrency", "同时处理数"},
                                               {"output_spec", "输出分辨率"},
                                               {"watermark_enabled", "叠加水印"}}) {
            QWidget* control = page->findChild<QWidget*>(name);
            QVERIFY(control);
            QCOMPARE(control->accessibleName(), QString(label_text));
            QCOMPARE(labelled_by(control), QString(label_text));
        }
        QCOMPARE(accessible_name(entry(page, "concurrency")), QStringLiteral("同时处理数"));
        QCOMPARE(accessible_name(toggle(page, "watermark_enabled")), QStringLiteral("叠加水印"));
        QCOMPARE(accessible_name(button(page, "save")), QStringLiteral("保存设置"));
        for (const settings::Section& s : settings::sections()) {
            open_section(page, s.key);
            for (QLabel* row : page->findChildren<QLabel*>("row_label")) {
                if (row->text() == QStringLiteral("连接状态"))
                    continue; // a status and a button, each named for itself
                QVERIFY2(row->buddy(), qPrintable(row->text()));
                QCOMPARE(row->buddy()->accessibleName(), row->text());
                QCOMPARE(labelled_by(row->buddy()), row->text());
            }
        }
    }

    void the_keyboard_reaches_every_control() {
        Client client;
        SettingsPage* page = client.page();
        QVERIFY(QTest::qWaitForWindowActive(client.app->root));
        for (const settings::Section& s : settings::sections()) {
            open_section(page, s.key);
            QWidget* start = button(page, "nav_" + s.key);
            start->setFocus(Qt::TabFocusReason);
            QSet<QWidget*> reached;
            for (int i = 0; i < 300; ++i) {
                QWidget* focused = QApplication::focusWidget();
                QVERIFY(focused);
                reached.insert(focused);
                QTest::keyClick(focused, Qt::Key_Tab);
                if (QApplication::focusWidget() == start)
                    break;
            }
            QStringList missed;
            for (QWidget* w : page->findChildren<QWidget*>()) {
                const bool control = qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) ||
                                     qobject_cast<QAbstractButton*>(w) || qobject_cast<QPlainTextEdit*>(w);
                if (control && w->isVisibleTo(page) && w->isEnabled() && !reached.contains(w))
                    missed << w->objectName();
            }
            QVERIFY2(missed.isEmpty(), qPrintable(s.key + ": " + missed.join(",")));
        }
        // A control reached by the keyboard is scrolled into view.
        open_section(page, "service");
        entry(page, "translate_key")->setFocus(Qt::TabFocusReason);
        QTest::keyClick(entry(page, "translate_key"), Qt::Key_Tab);
        QWidget* last = QApplication::focusWidget();
        auto* scroll = widget<QScrollArea>(page, "body_scroll");
        const QRect in_view(last->mapTo(scroll->viewport(), QPoint(0, 0)), last->size());
        QVERIFY(scroll->viewport()->rect().contains(in_view));
    }
};

QTEST_MAIN(TestSettingsPage)
#include "test_settings_page.moc"
