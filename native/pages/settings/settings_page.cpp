// The settings page's frame: navigation, header, scrolling body and footer; section switching;
// saving. The sections' rows live in settings_sections_*.cpp, the background checks in
// settings_checks.cpp.
#include "native/pages/settings/settings_page.h"
#include "app/db/setting_keys.h"
#include "app/process/process_settings.h"

#include "app/db/error.h"
#include "app/pipeline/inbox.h"
#include "app/pipeline/work_queue.h"
#include "app/rules/settings_rules.h"
#include "native/kit/ui.h"
#include "native/pages/settings/settings_options.h"
#include "native/shell/app.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace native {

using namespace theme;

namespace {

// The active button hovers in its own background, so it does not change under the pointer. The
// border follows the dynamic property kbfocus rather than the :focus state.
QString nav_sheet(bool active) {
    return QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:8px;text-align:left;"
                          "padding-left:6px;outline:none;}"
                          "QPushButton:hover{background:%3;}"
                          "QPushButton[kbfocus=\"true\"]{border:1px solid %4;}")
        .arg(active ? ACCENT_SOFT : "transparent", active ? ACCENT : MUTED, active ? ACCENT_SOFT : SOFT,
             ACCENT);
}

// The handle is 6 px wide, the 10 px bar less a 2 px margin on both sides, and stays at least 36
// px high so that it can still be grabbed when the body is long. The arrow buttons are given no
// height.
QString scroll_sheet() {
    return QStringLiteral("QScrollArea{background:transparent;border:none;}"
                          "QScrollBar:vertical{background:transparent;width:10px;margin:0;}"
                          "QScrollBar::handle:vertical{background:#c9d3df;border-radius:4px;min-height:36px;"
                          "margin:0 2px;}"
                          "QScrollBar::handle:vertical:hover{background:#9aa9ba;}"
                          "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0;}"
                          "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:none;}");
}

} // namespace

SettingsPage::SettingsPage(QWidget* content, MainView* shell_view)
    : Page(content, shell_view), rows_(this, values_, controls_) {
    setObjectName("page_settings");
    try {
        values_ = db::get_settings(&unreadable_);
    } catch (const std::exception&) {
        // An unreadable store leaves the defaults to edit; saving reports what is wrong.
        values_ = db::default_settings();
    }
    stored_ = values_;
    rows_.on_edit([this] { mark_edits(); });
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    layout->addWidget(build_nav());
    layout->addWidget(build_main(), 1);
    current_ = settings::FIRST_SECTION;
    build_section(current_);
}

void SettingsPage::set_check_timeouts(std::chrono::milliseconds models, std::chrono::milliseconds server) {
    models_timeout_ = models;
    server_timeout_ = server;
}

// ---- layout -----------------------------------------------------------------------------------

QWidget* SettingsPage::build_nav() {
    auto* card = new ui::Card(this, {.width = 186});
    card->setObjectName("nav_card");
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 18, 12, 16);
    column->setSpacing(0);
    QLabel* heading = ui::text_label(card, QStringLiteral("设 置"), 10, bold, FAINT);
    heading->setContentsMargins(8, 0, 0, 10);
    column->addWidget(heading);
    for (const settings::Section& entry : settings::sections()) {
        auto* b = new QPushButton(QStringLiteral("  ") + entry.title, card);
        b->setObjectName(QStringLiteral("nav_") + entry.key);
        b->setAccessibleName(entry.title);
        b->setAccessibleDescription(entry.desc);
        b->setFixedHeight(38);
        b->setCursor(Qt::PointingHandCursor);
        b->setAutoDefault(false);
        ui::focus_ring(b);
        const QString key = entry.key;
        connect(b, &QPushButton::clicked, this, [this, key] { switch_to(key); });
        column->addWidget(b);
        column->addSpacing(2);
        // Filed under the section key, which is what style_nav compares with the active one.
        nav_buttons_.insert(key, b);
    }
    column->addStretch(1);
    QLabel* note =
        ui::text_label(card, QStringLiteral("修改后点击「保存设置」\n并发数会立即生效"), 9.5, normal, FAINT);
    note->setObjectName("nav_hint");
    note->setAlignment(Qt::AlignLeft);
    note->setContentsMargins(8, 0, 0, 0);
    column->addWidget(note);
    return card;
}

QWidget* SettingsPage::build_main() {
    auto* card = new ui::Card(this);
    card->setObjectName("main_card");
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(24, 18, 14, 14);
    column->setSpacing(0);

    title_ = ui::text_label(card, {}, 16, bold, TEXT);
    title_->setObjectName("section_title");
    desc_ = ui::text_label(card, {}, 10.5, normal, MUTED);
    desc_->setObjectName("section_desc");
    column->addWidget(title_);
    column->addSpacing(3);
    column->addWidget(desc_);
    auto* line_box = new QWidget(card);
    ui::hline(line_box, {10, 12});
    line_box->setContentsMargins(0, 0, 10, 0);
    column->addWidget(line_box);

    scroll_ = new QScrollArea(card);
    scroll_->setObjectName("body_scroll");
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setStyleSheet(scroll_sheet());
    scroll_->viewport()->setAutoFillBackground(false);
    column->addWidget(scroll_, 1);

    auto* footer = new QWidget(card);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(0, 12, 10, 0);
    row->setSpacing(10);
    hint_ = ui::text_label(footer, settings::SAVE_HINT, 9.5, normal, FAINT);
    hint_->setObjectName("save_hint");
    unsaved_ = ui::text_label(footer, UNSAVED, 9.5, bold, WARN);
    unsaved_->setObjectName("unsaved");
    unsaved_->hide();
    row->addWidget(unsaved_);
    QPushButton* save_button = ui::primary_button(
        footer, QStringLiteral("保存设置"), [this] { save(); }, 112);
    save_button->setObjectName("save");
    row->addWidget(hint_);
    row->addStretch(1);
    row->addWidget(save_button);
    column->addWidget(footer);
    return card;
}

// Restyles the whole set of buttons, which also resets the one that was active before. The colours
// come from the sheet chosen here; the "active" property is not used by that sheet.
void SettingsPage::style_nav(const QString& active) {
    for (auto it = nav_buttons_.begin(); it != nav_buttons_.end(); ++it) {
        const bool on = it.key() == active;
        it.value()->setStyleSheet(nav_sheet(on));
        it.value()->setFont(font_px(12, on ? bold : normal));
        it.value()->setProperty("active", on);
    }
}

// ---- sections -----------------------------------------------------------------------------------

void SettingsPage::switch_to(const QString& key) {
    // Choosing the section already shown keeps its rows and scroll position instead of rebuilding
    // them.
    if (key == current_)
        return;
    // The text box must be read before build_section deletes it, or its text would be lost.
    // current_ changes before the build as well, because the outcomes of the background checks are
    // compared with it.
    sync_textbox();
    current_ = key;
    build_section(key);
}

void SettingsPage::build_section(const QString& key) {
    // The old rows go at once, so a late hand-back finds its label gone, not hidden.
    delete scroll_->takeWidget();
    // Must come before the section builder below registers its own controls. Otherwise save()
    // would still walk the previous section's drop-downs and entries.
    controls_.clear();
    textbox_.clear();
    model_status_.clear();
    translate_status_.clear();
    ffmpeg_label_.clear();

    // A key outside the table gives an empty header and a body without rows.
    const settings::Section* entry = settings::section(key);
    title_->setText(entry ? entry->title : QString());
    desc_->setText(entry ? entry->desc : QString());
    style_nav(key);

    auto* body = new QWidget();
    body->setObjectName("body");
    body->setAttribute(Qt::WA_TranslucentBackground);
    body->setStyleSheet(QStringLiteral("QWidget#body{background:transparent;}"));
    ui::stack_layout(body)->setContentsMargins(0, 0, 14, 0);
    if (key == QLatin1String("basic"))
        sec_basic(body);
    else if (key == QLatin1String("service"))
        sec_service(body);
    else if (key == QLatin1String("transcode"))
        sec_transcode(body);
    else if (key == QLatin1String("rights"))
        sec_rights(body);
    else if (key == QLatin1String("docs"))
        sec_docs(body);
    else if (key == QLatin1String("system"))
        sec_system(body);
    // The stretch takes up the spare height, so that a short section stays at the top. setWidget
    // follows once the layout is in place, as QScrollArea expects, and takes ownership of the
    // body.
    ui::stack_layout(body)->addStretch(1);
    scroll_->setWidget(body);
}

// Copies the multi-line box into values_, so it has to run before the box is deleted or the values
// are collected. In a section without the box the pointer is null and the value stays. Trimming
// cuts white space at both ends but keeps the line breaks inside.
void SettingsPage::sync_textbox() {
    if (textbox_)
        values_.set(db::key::rights_notice_extra, textbox_->toPlainText().trimmed());
}

bool SettingsPage::has_unsaved_edits() const {
    db::Settings now = values_;
    if (textbox_)
        now.set(db::key::rights_notice_extra, textbox_->toPlainText().trimmed());
    return !(now == stored_);
}

void SettingsPage::mark_edits() {
    const bool unsaved = has_unsaved_edits();
    unsaved_->setVisible(unsaved);
    hint_->setVisible(!unsaved);
}

bool SettingsPage::may_leave(bool closing) {
    if (!has_unsaved_edits())
        return true;
    const ui::Choice choice = ui::ask(
        this, UNSAVED,
        closing ? QStringLiteral("设置中有尚未保存的修改，关闭客户端后这些修改会丢失。\n要先保存吗？")
                : QStringLiteral("设置中有尚未保存的修改，保存之前不会生效。\n要先保存再离开吗？"),
        QStringLiteral("保存并离开"), closing ? QStringLiteral("不保存") : QStringLiteral("暂不保存"));
    if (choice == ui::Choice::ok)
        return save(); // a refused save keeps the page, its alert has said why
    return choice == ui::Choice::other;
}

void SettingsPage::show_value(const QString& key) {
    // A key with no entry in the section shown yields a null pointer, and nothing happens. Equal
    // text is not set again, since setText would move the cursor and drop the undo history.
    const QPointer<QLineEdit> entry = controls_.entries.value(key);
    if (entry && entry->text() != values_.value(key))
        entry->setText(values_.value(key));
}

// ---- saving -------------------------------------------------------------------------------------

bool SettingsPage::save() {
    sync_textbox();
    db::Settings collected = values_;
    for (const SectionControls::Combo& bound : controls_.combos) {
        if (!bound.combo)
            continue;
        const int index = bound.combo->currentIndex();
        if (index >= 0 && size_t(index) < bound.choices.size())
            collected.set(bound.key, bound.choices[size_t(index)].value);
    }
    QStringList sources;
    try {
        sources = pipeline::project_source_dirs();
    } catch (const std::exception&) {
        // A store that cannot be read fails the save below, with its own message.
    }
    if (const auto refusal = rules::validate_settings(collected, sources)) {
        ui::alert(this, refusal->title, refusal->message);
        return false;
    }

    db::Settings written;
    for (const auto& [key, value] : collected)
        if (!(unreadable_.contains(key) && value.isEmpty()))
            written.set(key, value);
    try {
        db::save_settings(written);
    } catch (const std::exception& e) {
        ui::alert(this, QStringLiteral("保存失败"),
                  QStringLiteral("写入设置失败：%1").arg(QString::fromUtf8(e.what())));
        return false;
    }
    for (const auto& [key, value] : written)
        if (!value.isEmpty())
            unreadable_.removeAll(key);

    // What was saved is what the page shows from now on (3 for " 03 ", no pasted line breaks).
    values_ = collected;
    stored_ = collected;
    for (const QString& key : controls_.entries.keys())
        show_value(key);
    mark_edits();

    process_settings::apply(values_);
    try {
        pipeline::apply_concurrency();
    } catch (const std::exception&) {
        // The store could not be read back just now; the next queued project resizes the pool.
    }
    hint_->setText(settings::saved_hint(values_.value(db::key::concurrency)));
    app().toast->show(QStringLiteral("设置已保存"), ui::ToastKind::ok);
    return true;
}

void SettingsPage::on_provider(const QString& value) {
    const QString key = db::key::model_api_base;
    if (const std::optional<QString> base = settings::base_after_provider(value, values_.value(key))) {
        values_.set(key, *base);
        show_value(key);
        mark_edits();
    }
}

} // namespace native
