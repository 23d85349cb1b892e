#pragma once

// What the settings page tests share: a real client (App, main view, settings page) on a fresh
// store with a quiet update check, the page's controls found by their names, the user's ways of
// changing them (typing, pasting, choosing with the keyboard, clicking), and the one seam into
// the page for what no user can do on cue.

#include "tests/native/shell/shell_fixture.h"

#include "app/db/settings.h"
#include "app/db/store.h"
#include "app/pipeline/work_queue.h"
#include "native/kit/ui.h"
#include "native/pages/settings/settings_page.h"
#include "native/shell/app.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

namespace settings_test {

// The section that shows each edited key (the page's layout, as a user finds it).
inline QString section_of(const QString& key) {
    static const QMap<QString, QString> sections = {
        {"start_page", "basic"},
        {"output_dir", "basic"},
        {"auto_check_update", "basic"},
        {"inbox_dir", "basic"},
        {"inbox_settle_seconds", "basic"},
        {"inbox_default_licensor", "basic"},
        {"inbox_hold_without_filing", "basic"},
        {"server_url", "service"},
        {"model_provider", "service"},
        {"model_api_base", "service"},
        {"model_api_key", "service"},
        {"model_name", "service"},
        {"vision_model_id", "service"},
        {"cover_model", "service"},
        {"cover_rotate_enabled", "service"},
        {"cover_backup_1", "service"},
        {"cover_backup_2", "service"},
        {"cover_backup_3", "service"},
        {"cover_review_enabled", "service"},
        {"translate_provider", "service"},
        {"translate_key", "service"},
        {"ocr_enabled", "service"},
        {"concurrency", "transcode"},
        {"perf_mode", "transcode"},
        {"hw_accel", "transcode"},
        {"output_spec", "transcode"},
        {"subtitle_mode", "transcode"},
        {"subtitle_target_lang", "transcode"},
        {"subtitle_font_size", "transcode"},
        {"cover_enabled", "transcode"},
        {"watermark_enabled", "transcode"},
        {"watermark_path", "transcode"},
        {"watermark_pos", "transcode"},
        {"trim_head", "transcode"},
        {"trim_tail", "transcode"},
        {"filing_overlay_seconds", "transcode"},
        {"output_naming", "transcode"},
        {"export_manifest", "transcode"},
        {"keep_logs", "transcode"},
        {"bitrate", "transcode"},
        {"fps_limit", "transcode"},
        {"default_company_id", "rights"},
        {"rights_notice_extra", "rights"},
        {"license_check_before_publish", "rights"},
        {"license_remind_days", "rights"},
        {"license_dir", "rights"},
        {"doc_logo_path", "docs"},
        {"doc_signer", "docs"},
        {"doc_contact", "docs"},
        {"doc_footer", "docs"},
        {"doc_include_cover", "docs"},
        {"doc_open_after_generate", "docs"},
        {"proxy_url", "system"},
        {"log_level", "system"},
    };
    return sections.value(key);
}

// What the page hands to the desktop to open, recorded through the kit's seam.
class Opener {
public:
    Opener() {
        ui::set_opener([this](const QUrl& url) { opened << url.toLocalFile(); });
    }
    ~Opener() { ui::set_opener({}); }
    QStringList opened;
};

// A real client on a fresh store, showing the settings page.
class Client {
public:
    explicit Client(db::Settings extra = {}) {
        db::Settings settings{{"auto_check_update", "0"}, {"hw_accel", "cpu"}, {"concurrency", "2"}};
        for (const auto& [key, value] : extra)
            settings.set(key, value);
        store = std::make_unique<shell_test::Store>(settings);
        app = std::make_unique<native::App>();
        QObject::connect(
            app->toast, &ui::Toast::shown, app.get(),
            [this](const QString& text, const QString& kind) { toasts << qMakePair(text, kind); });
        revealed = QTest::qWaitFor([this] { return app->root && app->root->isVisible(); }, 10000);
        app->view->navigate("settings");
    }
    ~Client() {
        // No worker may write into the next test's store.
        pipeline::stop_all();
        pipeline::wait_idle(std::chrono::seconds(30));
        app.reset();
    }

    native::SettingsPage* page() const {
        return qobject_cast<native::SettingsPage*>(app->view->page("settings"));
    }
    QString data_dir() const { return store->path(); }
    QStringList toast_texts() const {
        QStringList out;
        for (const auto& t : toasts)
            out << t.first;
        return out;
    }
    QString last_toast_kind() const { return toasts.isEmpty() ? QString() : toasts.last().second; }

    std::unique_ptr<shell_test::Store> store;
    std::unique_ptr<native::App> app;
    QList<QPair<QString, QString>> toasts;
    bool revealed = false;
};

template <class W> W* widget(QWidget* page, const QString& name) {
    W* found = page->findChild<W*>(name);
    if (!found)
        qWarning("no widget named %s", qPrintable(name));
    return found;
}
inline QLineEdit* entry(QWidget* page, const QString& key) {
    return widget<QLineEdit>(page, key);
}
inline ui::Combo* combo(QWidget* page, const QString& key) {
    return widget<ui::Combo>(page, key);
}
inline ui::Switch* toggle(QWidget* page, const QString& key) {
    return widget<ui::Switch>(page, key);
}
inline QPushButton* button(QWidget* page, const QString& name) {
    return widget<QPushButton>(page, name);
}
inline QLabel* label(QWidget* page, const QString& name) {
    return widget<QLabel>(page, name);
}
inline QString hint(QWidget* page) {
    return label(page, "save_hint")->text();
}
inline QString colour_of(QLabel* label) {
    return label->styleSheet().section(';', 0, 0).section(':', 1);
}

inline void click(QWidget* page, const QString& name) {
    QTest::mouseClick(button(page, name), Qt::LeftButton);
}
// Opens a section with its navigation button.
inline void open_section(QWidget* page, const QString& key) {
    click(page, "nav_" + key);
}
inline void save(QWidget* page) {
    click(page, "save");
}

// Types text key by key, any script (QTest::keyClicks knows Latin-1 only).
inline void key_in(QWidget* target, const QString& text) {
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, target, Qt::Key_unknown, QString(c), Qt::NoModifier);
}
// Replaces an entry's text as a user does: select everything, then type.
inline void type(QLineEdit* field, const QString& text) {
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
    if (text.isEmpty())
        QTest::keyClick(field, Qt::Key_Delete);
    else
        key_in(field, text);
}
// Replaces an entry's text by pasting from the clipboard (which may carry line breaks).
inline void paste(QLineEdit* field, const QString& text) {
    QGuiApplication::clipboard()->setText(text);
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
}
// Opens the key's section and types into its entry.
inline void set_entry(QWidget* page, const QString& key, const QString& text) {
    open_section(page, section_of(key));
    type(entry(page, key), text);
}
// Chooses a drop-down option as a user does: open its list, move to the option, press Enter.
// (Arrow keys on a closed drop-down choose every option they pass.)
inline bool choose(ui::Combo* box, const QString& label) {
    const int row = box->findText(label);
    if (row < 0)
        return false;
    box->setFocus(Qt::OtherFocusReason);
    box->showPopup();
    if (!QTest::qWaitFor([box] { return box->view()->isVisible(); }))
        return false;
    box->view()->setCurrentIndex(box->model()->index(row, 0));
    QTest::keyClick(box->view(), Qt::Key_Return);
    return QTest::qWaitFor([box] { return !box->view()->isVisible(); }) && box->currentText() == label;
}

// The store as the next reader sees it.
inline QString stored(const QString& key) {
    return db::get_settings().value(key);
}

inline QStringList alert_messages() {
    QStringList out;
    for (const auto& shown : ui::script::shown())
        out << shown.title + "|" + shown.message;
    return out;
}

} // namespace settings_test

namespace native {

// The one way into the settings page's inner workings, for what no user can do on cue: hand it
// a connection test's or the FFmpeg probe's outcome at a chosen moment.
class SettingsPageProbe {
public:
    static void deliver_models(SettingsPage* page, const remote::CheckOutcome& outcome) {
        page->models_done(outcome);
    }
    static void deliver_ffmpeg(SettingsPage* page, bool found) { page->ffmpeg_done(found); }
};

} // namespace native
