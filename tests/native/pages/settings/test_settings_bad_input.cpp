// What the settings page does with bad input: pasted line breaks, image files that do not exist,
// a store another process holds locked, secrets, and a key file that has gone missing.

#include "tests/native/page_test.h"
#include "tests/native/pages/settings/settings_fixture.h"

#include "app/db/secret.h"
#include "tests/support/http_server.h"

#include <QDirIterator>
#include <QFile>
#include <sqlite3.h>

using namespace native;
using namespace settings_test;
using ui::script::Answer;

namespace {

// A second connection to the store's file, as another process holds it: it takes the write
// lock and keeps it until released.
class Locker {
public:
    // BEGIN IMMEDIATE takes SQLite's write lock at once, where a plain BEGIN would wait for the
    // first write, so the store meets a busy database as soon as this object exists. The outcome
    // goes into locked instead of being checked here, because QVERIFY would return from the
    // constructor only and the test would run on. Check locked before relying on the lock.
    Locker() {
        sqlite3_open(db::db_path().toUtf8().constData(), &handle_);
        locked = sqlite3_exec(handle_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~Locker() { release(); }
    // Rolling back gives up the write lock with nothing changed in the file. Clearing the handle
    // makes a second call do nothing, so a test may release early and still let the destructor
    // run.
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
    // SQLITE_TRANSIENT makes SQLite copy the bytes while binding, so the statement does not depend
    // on how long k lives.
    sqlite3_bind_text(stmt, 1, k.constData(), int(k.size()), SQLITE_TRANSIENT);
    QString out;
    // When there is no such row, out stays a null QString, which compares equal to an empty one. A
    // missing key and an empty value therefore look the same to the caller.
    if (sqlite3_step(stmt) == SQLITE_ROW)
        out = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    // The statement has to go first: sqlite3_close refuses to close a connection that still has an
    // unfinalized statement, and the file would stay open.
    sqlite3_finalize(stmt);
    sqlite3_close(handle);
    return out;
}

} // namespace

// The tests work through the page's own widgets: fill entries, save, then compare the store, the
// alerts and the toasts. Where an alert is expected, its answer is scripted before the save that
// raises it, and alert_messages() gives title and text joined by "|".
class TestSettingsBadInput : public PageTest {
    Q_OBJECT

private slots:
    // Qt Test runs this after each test function, even one that a failed check ended early. The
    // busy timeout is set for the store as a whole, so the 200 ms of the locked-store test would
    // otherwise carry over into the tests after it.
    void cleanup() {
        PageTest::cleanup();
        db::set_busy_timeout(std::chrono::seconds(30));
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
        // U+2028 is a line separator and not a control character, so the category check further
        // down would miss it; the exact comparison with "enja" catches it. Both it and the tab
        // vanish without a space in their place.
        entry(page, "subtitle_target_lang")->setText(QString("en") + QChar(0x2028) + "\tja");
        save(page);
        QVERIFY2(ui::script::shown().empty(), qPrintable(alert_messages().join(",")));
        const db::Settings after = db::get_settings();
        QCOMPARE(after.value("output_dir"), QStringLiteral("/成片/乙"));
        QCOMPARE(after.value("watermark_path"), QStringLiteral("/素材/水印.png"));
        QCOMPARE(after.value("concurrency"), QStringLiteral("3"));
        QCOMPARE(after.value("trim_tail"), QStringLiteral("2.5"));
        QCOMPARE(after.value("subtitle_target_lang"), QStringLiteral("enja"));
        // This goes over the whole settings map, not just the five edited keys. Other_Control
        // covers carriage return, line feed and tab.
        for (const auto& [key, value] : after)
            if (key != "rights_notice_extra")
                for (const QChar c : value)
                    QVERIFY2(c.category() != QChar::Other_Control, qPrintable(key));

        // A line break inside a number changes the number: refused, not mended.
        entry(page, "trim_head")->setText("1\n5");
        ui::script::answer(Answer::ok);
        save(page);
        // In "3\n" above, the break stood at the end and dropping it left 3. Here dropping it
        // would join the digits into 15, a different trim.
        QCOMPARE(alert_messages().last(), QStringLiteral("填写有误|「trim_head」需要填写数字（秒）。"));
        QCOMPARE(stored("trim_head"), QStringLiteral("0"));
        // A folder made only of a line break is an empty folder.
        entry(page, "trim_head")->setText("0");
        // trim_head is valid again by now, so the next refusal can come from the folder alone.
        open_section(page, "basic");
        paste(entry(page, "output_dir"), "\r\n");
        ui::script::answer(Answer::ok);
        save(page);
        QCOMPARE(alert_messages().last(), QStringLiteral("填写有误|默认输出目录不能为空。"));
        QCOMPARE(stored("output_dir"), QStringLiteral("/成片/乙"));
    }

    // Saving does not look for the files: both paths are stored as typed and no alert appears,
    // even with the watermark switched on.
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
        // Both workers must be running before the save is tried. Otherwise the count of 2 checked
        // after the failure would not show that the refused value 5 left the pool alone.
        QTRY_COMPARE(pipeline::worker_ids().size(), size_t(2));
        set_entry(page, "concurrency", "5");
        set_entry(page, "doc_signer", "张三");
        // The save waits for the lock up to this long before it fails. With the 30 s that cleanup
        // sets, the test could stall for that time.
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
        // Neither edit got through, so the failed save left no half-written settings behind.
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
        QCOMPARE(entry(page, "model_api_key")->accessibleName(), QStringLiteral("API Key"));
        save(page);
        QCOMPARE(stored("model_api_key"), key);
        QCOMPARE(stored("translate_key"), translate);
        // stored() gave back the clear text just above, while raw_value() reads the column itself.
        // Together they show that the value is sealed in the file and can still be opened through
        // the store.
        QVERIFY(secret::is_protected(raw_value("model_api_key")));
        QVERIFY(secret::is_protected(raw_value("translate_key")));
        // Hidden files and subfolders are included, so a copy of a secret in a side file of the
        // database or in a log would be found too.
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
        // Without this, a scan that found no files would pass with nothing checked.
        QVERIFY(files >= 2); // client.db and its key file at least
        for (const QString& text : client.toast_texts())
            QVERIFY(!text.contains(key));
    }

    void a_secret_that_cannot_be_opened_is_not_overwritten() {
        auto store = std::make_unique<shell_test::Store>(
            db::Settings{{"auto_check_update", "0"}, {"model_api_key", "sk-lost-1234"}});
        // The sealed text is kept before the key file goes, as the reference for the comparison
        // after the first save.
        const QString sealed = raw_value("model_api_key");
        QVERIFY(secret::is_protected(sealed));
        // The key file is gone (say, the data folder was copied without it).
        QVERIFY(QFile::remove(QDir(store->path()).filePath(secret::KEY_FILE)));
        auto app = std::make_unique<App>();
        app->view->navigate("settings");
        auto* page = qobject_cast<SettingsPage*>(app->view->page("settings"));
        open_section(page, "service");
        // A secret that cannot be opened shows as an empty entry, just like one that was never
        // set. The next save must tell the two apart.
        QCOMPARE(entry(page, "model_api_key")->text(), QString());
        set_entry(page, "doc_signer", "李四");
        save(page);
        QCOMPARE(stored("doc_signer"), QStringLiteral("李四"));
        // The entry was still blank when the other field was saved. Taking that blank as a
        // deletion would have destroyed a value that becomes readable again once its key file is
        // put back.
        QCOMPARE(raw_value("model_api_key"), sealed);
        // A new key typed by the user replaces it.
        set_entry(page, "model_api_key", "sk-new-5678");
        save(page);
        QCOMPARE(stored("model_api_key"), QStringLiteral("sk-new-5678"));
        // The app is closed while the store it works on still exists.
        app.reset();
    }
};

QTEST_MAIN(TestSettingsBadInput)
#include "test_settings_bad_input.moc"
