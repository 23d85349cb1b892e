#pragma once

#include "app/db/settings.h"
#include "app/service/connection_checks.h"
#include "native/pages/settings/setting_rows.h"
#include "native/shell/page.h"

#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <chrono>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;

namespace native {

// Every user-facing setting in six sections, one shown at a time, saved together by
// "保存设置". The settings are read once, when the page is built: all edits go to that one
// in-memory copy, survive section switches and page visits (the page has no on_show), and reach
// the store only through a save, which checks them with the rules the CLI uses and resizes the
// worker pool at once.
//
// Its controls are named after their settings keys (concurrency, output_spec, …), its buttons
// and labels after their roles (save, nav_basic, test_server, model_status, ffmpeg_status, …);
// tests and tools find them by these names.
class SettingsPage : public Page {
    Q_OBJECT
public:
    SettingsPage(QWidget* content, MainView* shell);

    // The connection tests' time-outs (12 s for the model list, 10 s for the server); tests
    // shorten them so that a server that never answers does not hold them up.
    void set_check_timeouts(std::chrono::milliseconds models, std::chrono::milliseconds server);

    // With unsaved edits: asks whether to save them first ("保存并离开"), leave them unsaved on the
    // page ("暂不保存"; "不保存" when the window closes), or stay.
    bool may_leave(bool closing) override;
    // Whether the values differ from what was read or last saved.
    bool has_unsaved_edits() const;

    inline static const QString UNSAVED = QStringLiteral("有未保存的修改");

private:
    friend class SettingsPageProbe; // tests: deliver a check's outcome at a chosen moment

    QWidget* build_nav();
    QWidget* build_main();

    // ---- frame and saving (settings_page.cpp) ----
    void switch_to(const QString& key);
    void build_section(const QString& key);
    void style_nav(const QString& active);
    void sync_textbox();
    // Validates and saves; true when the settings were saved. Every failure shows its alert
    // and writes nothing.
    bool save();
    void on_provider(const QString& value);
    // Shows "有未保存的修改" in place of the save hint while the values differ from the stored ones.
    void mark_edits();
    // Shows a value the page changed itself in the entry of the section shown, if it has one.
    void show_value(const QString& key);

    // ---- section builders (settings_sections_*.cpp) ----
    void sec_basic(QWidget* body);
    void sec_service(QWidget* body);
    void server_row(QWidget* body);
    void model_status_row(QWidget* body);
    void translate_check_row(QWidget* body);
    void sec_transcode(QWidget* body);
    void sec_rights(QWidget* body);
    void sec_docs(QWidget* body);
    void sec_system(QWidget* body);

    // ---- background checks (settings_checks.cpp) ----
    void test_models();
    void test_server();
    void probe_ffmpeg();
    void models_done(const remote::CheckOutcome& outcome);
    void test_translation();
    void translation_done(bool ok, const QString& text);
    void ffmpeg_done(bool found);

    // ---- state (event thread only) ----
    db::Settings values_;
    // The values as the store holds them (read at construction, written by the last save).
    db::Settings stored_;
    // Secrets the store could not open when the page read them: they are written again only
    // once the user has typed a new value, so a lost key file does not also cost the stored one.
    QStringList unreadable_;
    QString current_;
    SectionControls controls_;
    SettingRows rows_;
    std::chrono::milliseconds models_timeout_ = std::chrono::seconds(12);
    std::chrono::milliseconds server_timeout_ = std::chrono::seconds(10);
    std::chrono::milliseconds translate_timeout_ = std::chrono::seconds(15);

    // ---- widgets ----
    QMap<QString, QPushButton*> nav_buttons_;
    QLabel* title_ = nullptr;
    QLabel* desc_ = nullptr;
    QLabel* hint_ = nullptr;
    QLabel* unsaved_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    // Section widgets, recreated at every build of their section.
    QPointer<QPlainTextEdit> textbox_;
    QPointer<QLabel> model_status_;
    QPointer<QLabel> translate_status_;
    QPointer<QLabel> ffmpeg_label_;
};

} // namespace native
