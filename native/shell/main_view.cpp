#include "native/shell/main_view.h"

#include "app/db/error.h"
#include "app/db/settings.h"
#include "app/device.h"
#include "app/version.h"
#include "native/kit/ui.h"
#include "native/shell/app.h"
#include "native/shell/page.h"
#include "native/shell/update_check.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace native {

using namespace theme;

// "licenses" comes back unchanged; an empty or unknown key such as "abc" becomes "projects", so
// the first navigate gets a key that has an entry.
QString start_page_key(const QString& setting) {
    return nav_entry(setting) ? setting : QStringLiteral("projects");
}

namespace {

// The active and inactive looks differ only in background and text colour; the hover and keyboard
// focus rules apply to both.
QString nav_sheet(bool active) {
    return QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:8px;text-align:left;"
                          "padding-left:8px;outline:none;}"
                          "QPushButton:hover{background:%3;}"
                          "QPushButton[kbfocus=\"true\"]{border:1px solid #4a7ba6;}")
        .arg(active ? SIDEBAR_ACTIVE : "transparent", active ? "#ffffff" : SIDEBAR_TEXT, SIDEBAR_HOVER);
}

} // namespace

MainView::MainView(QWidget* root, App& application, PageMaker maker)
    : QFrame(root), app_(application), maker_(std::move(maker)) {
    setObjectName("main_view");
    // The object name in the selector keeps this background from spreading to the child widgets.
    setStyleSheet(QStringLiteral("QFrame#main_view{background:%1;border:none;}").arg(BG));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(build_sidebar());
    layout->addWidget(build_body(), 1);
    // The update button already exists by now, but its handler reads update_check_ only when
    // clicked, so creating the checker after the body is fine.
    update_check_ = new UpdateCheck(this, app_);

    QString start = QStringLiteral("projects");
    try {
        // "projects" is also passed as the fallback, so a missing setting and an unreadable store
        // lead to the same page.
        start = db::get_settings().value(db::key::start_page, start);
    } catch (const db::Error&) {
        // An unreadable store shows the projects page, which reports the store's state itself.
    }
    navigate(start_page_key(start));
}

QWidget* MainView::build_sidebar() {
    auto* bar = new QFrame(this);
    bar->setObjectName("sidebar");
    bar->setStyleSheet(QStringLiteral("QFrame#sidebar{background:%1;border:none;}").arg(SIDEBAR));
    bar->setFixedWidth(216);
    auto* column = new QVBoxLayout(bar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(build_brand(bar));

    auto* caption = ui::text_label(bar, QStringLiteral("工 作 台"), 9, bold, "#41546e");
    auto* caption_box = new QWidget(bar);
    auto* caption_layout = new QVBoxLayout(caption_box);
    caption_layout->setContentsMargins(22, 0, 22, 8);
    caption_layout->addWidget(caption);
    column->addWidget(caption_box);

    auto* group = new QWidget(bar);
    auto* buttons = new QVBoxLayout(group);
    buttons->setContentsMargins(12, 0, 12, 0);
    buttons->setSpacing(0);
    int number = 0;
    for (const NavEntry& entry : nav_entries())
        add_nav_button(group, buttons, entry, number++);
    style_nav({});
    refresh_badges();
    column->addWidget(group);
    column->addStretch(1);
    column->addWidget(build_footer(bar));
    return bar;
}

QWidget* MainView::build_brand(QWidget* bar) {
    // The logo tile with the name's first character, the name and the caption beside it.
    const QString name = QStringLiteral("青禾映坊");
    auto* brand = new QWidget(bar);
    auto* brand_row = new QHBoxLayout(brand);
    brand_row->setContentsMargins(18, 22, 18, 22);
    brand_row->setSpacing(10);
    auto* logo = new QLabel(name.left(1), brand);
    logo->setObjectName("logo");
    logo->setFixedSize(38, 38);
    logo->setAlignment(Qt::AlignCenter);
    logo->setFont(font_px(17, bold));
    logo->setStyleSheet(
        QStringLiteral("QLabel#logo{background:%1;color:#ffffff;border-radius:10px;}").arg(ACCENT));
    logo->setAccessibleName(name + QStringLiteral("标志"));
    brand_row->addWidget(logo);
    auto* names = new QVBoxLayout();
    names->setSpacing(0);
    names->addWidget(ui::text_label(brand, name, 15, bold, "#ffffff"));
    names->addWidget(ui::text_label(brand, QStringLiteral("原生工作台"), 9, normal, SIDEBAR_MUTED));
    brand_row->addLayout(names);
    brand_row->addStretch(1);
    return brand;
}

void MainView::add_nav_button(QWidget* group, QVBoxLayout* buttons, const NavEntry& entry, int number) {
    auto* b = new QPushButton(QStringLiteral("  ") + entry.title, group);
    b->setObjectName(QStringLiteral("nav_") + entry.key);
    b->setAccessibleName(entry.title);
    b->setAccessibleDescription(entry.desc);
    b->setFixedHeight(40);
    b->setCursor(Qt::PointingHandCursor);
    b->setAutoDefault(false);
    ui::focus_ring(b);
    const QString key = entry.key;
    // Plain push buttons (not checkable ones), so assistive technology offers "press";
    // the page shown is marked by the `active` property and the header.
    connect(b, &QPushButton::clicked, this, [this, key] { navigate(key); });
    buttons->addSpacing(2);
    buttons->addWidget(b);
    buttons->addSpacing(2);
    nav_buttons_.insert(key, b);
    if (entry.badge)
        add_badge(b, key);
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_1 + number)), this);
    connect(shortcut, &QShortcut::activated, this, [this, key] { navigate(key); });
}

void MainView::add_badge(QPushButton* button, const QString& key) {
    // The count sits at the right end of the button, inside it.
    auto* inside = new QHBoxLayout(button);
    inside->setContentsMargins(0, 0, 10, 0);
    inside->addStretch(1);
    auto* count = new QLabel(button);
    count->setObjectName(QStringLiteral("badge_") + key);
    count->setAlignment(Qt::AlignCenter);
    count->setFont(font_px(10, bold));
    count->setMinimumWidth(20);
    count->setFixedHeight(18);
    count->setStyleSheet(
        QStringLiteral("QLabel{background:%1;color:#ffffff;border-radius:9px;padding:0 6px;}").arg(ERR));
    count->hide();
    inside->addWidget(count);
    badges_.insert(key, count);
}

QWidget* MainView::build_footer(QWidget* bar) {
    auto* footer =
        ui::text_label(bar, QStringLiteral("v%1 · 数据保存在本机").arg(QLatin1String(vantorel::VERSION)), 9,
                       normal, "#3d4f68");
    footer->setObjectName("version_footer");
    footer->setAlignment(Qt::AlignCenter);
    auto* foot = new QWidget(bar);
    auto* foot_layout = new QVBoxLayout(foot);
    foot_layout->setContentsMargins(14, 26, 14, 16);
    foot_layout->addWidget(footer);
    return foot;
}

QWidget* MainView::build_body() {
    auto* body = new QFrame(this);
    body->setObjectName("main_body");
    body->setStyleSheet(QStringLiteral("QFrame#main_body{background:%1;border:none;}").arg(BG));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(body);
    header->setObjectName("header");
    header->setFixedHeight(78);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(26, 16, 26, 6);
    row->setSpacing(0);

    auto* titles = new QVBoxLayout();
    titles->setContentsMargins(0, 6, 0, 0);
    titles->setSpacing(0);
    // This text and the empty description are only initial values; navigate replaces both from the
    // entry of the page it shows.
    header_title_ = ui::text_label(header, QStringLiteral("项目列表"), 20, bold, TEXT);
    header_title_->setObjectName("header_title");
    header_desc_ = ui::text_label(header, {}, 11, normal, MUTED);
    header_desc_->setObjectName("header_desc");
    titles->addWidget(header_title_);
    titles->addSpacing(2);
    titles->addWidget(header_desc_);
    titles->addStretch(1);
    row->addLayout(titles, 1);

    auto* right = new QWidget(header);
    auto* tools = new QHBoxLayout(right);
    tools->setContentsMargins(0, 10, 0, 0);
    tools->setSpacing(0);
    tools->setAlignment(Qt::AlignTop);
    ui::Pill* device_chip = ui::chip(right, QStringLiteral("设备 · %1").arg(device::label()));
    device_chip->setObjectName("device_chip");
    ui::ButtonStyle style = ui::ghost_style();
    style.bg = CARD;
    style.font_size = 10.5;
    // Passes false for silent, so a click on the button reports every outcome, "up to date" and
    // failure included.
    QPushButton* update_button = ui::button(
        right, QStringLiteral("检查更新"), [this] { check_update(false); }, 84, 30, style);
    update_button->setObjectName("check_update");
    tools->addSpacing(8);
    tools->addWidget(update_button, 0, Qt::AlignTop);
    row->addWidget(right, 0, Qt::AlignTop);
    column->addWidget(header);

    content_ = new QWidget(body);
    content_->setObjectName("content");
    // All pages share cell (0, 0), and its stretch lets the visible one fill the area. Hidden
    // widgets take no room in a Qt layout, so the pages don't compete for space.
    cell_ = new QGridLayout(content_);
    cell_->setContentsMargins(26, 0, 26, 18);
    cell_->setSpacing(0);
    cell_->setRowStretch(0, 1);
    cell_->setColumnStretch(0, 1);
    column->addWidget(content_, 1);
    return body;
}

// Restyles every button rather than just the old and new ones, so exactly one is marked whenever
// `active` is a known key.
void MainView::style_nav(const QString& active) {
    for (auto it = nav_buttons_.begin(); it != nav_buttons_.end(); ++it) {
        const bool on = it.key() == active;
        it.value()->setStyleSheet(nav_sheet(on));
        it.value()->setFont(font_px(12.5, on ? bold : normal));
        it.value()->setProperty("active", on);
    }
}

bool MainView::may_close() {
    Page* shown = pages_.value(current_);
    return !shown || shown->may_leave(true);
}

void MainView::navigate(const QString& key) {
    if (key == current_)
        return;
    if (Page* shown = pages_.value(current_); shown && !shown->may_leave(false)) {
        // The sidebar shows the page that stayed, keyboard focus included.
        if (QPushButton* stayed = nav_buttons_.value(current_))
            stayed->setFocus(Qt::OtherFocusReason);
        return;
    }
    const NavEntry* entry = nav_entry(key);
    Page* page = pages_.value(key);
    if (!page) {
        if (!entry)
            return;
        building_ = key;
        try {
            page = maker_ ? maker_(key, content_, this) : entry->make(content_, this);
        } catch (const std::exception& error) {
            building_.clear();
            ui::alert(this, QStringLiteral("页面打开失败"),
                      QStringLiteral("无法打开「%1」：%2").arg(entry->title, QString::fromUtf8(error.what())),
                      true);
            return;
        }
        building_.clear();
        if (!page)
            return;
        pages_.insert(key, page);
        cell_->addWidget(page, 0, 0);
    }
    for (Page* other : std::as_const(pages_))
        if (other != page)
            other->hide();
    page->show();
    style_nav(key);
    follow_focus(key);
    header_title_->setText(entry ? entry->title : QString());
    header_desc_->setText(entry ? entry->desc : QString());
    current_ = key;
    page->on_show();
    refresh_badges();
}

void MainView::follow_focus(const QString& key) {
    // The keyboard on the sidebar (a page chosen by Ctrl+number while a button had the focus):
    // the focus, and its ring, move to the button of the page now shown.
    QPushButton* shown = nav_buttons_.value(key);
    auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
    if (!shown || !focused || focused == shown || !nav_buttons_.values().contains(focused))
        return;
    const bool ring = focused->property("kbfocus").toBool();
    shown->setFocus(ring ? Qt::ShortcutFocusReason : Qt::OtherFocusReason);
}

// Updates the visible number, the stored number and the spoken text together, so they agree after
// each successful count.
void MainView::refresh_badges() {
    for (const NavEntry& entry : nav_entries()) {
        QLabel* count = badges_.value(entry.key);
        if (!count || !entry.badge)
            continue;
        int n = 0;
        try {
            n = entry.badge();
        } catch (const std::exception&) {
            // Skips every update below, so the old number, its visibility and its spoken text all
            // stay; the remaining entries are still counted.
            continue;
        }
        // Only the text is capped: for 120 the label shows "99+" while the "count" property, and
        // so badge(), keeps 120.
        count->setText(n > 99 ? QStringLiteral("99+") : QString::number(n));
        count->setVisible(n > 0);
        count->setProperty("count", n);
        // Read with the entry: "授权管理, 3 项需要关注".
        const QString spoken = n > 0 ? QStringLiteral("%1 项需要关注").arg(n) : QString();
        count->setAccessibleName(spoken);
        // Rebuilt from entry.desc each time, so counts never pile up in the description; at 0 it
        // is the plain description again.
        nav_buttons_.value(entry.key)->setAccessibleDescription(
            spoken.isEmpty() ? entry.desc
                             : entry.desc + QStringLiteral("（") + spoken + QStringLiteral("）"));
    }
}

int MainView::badge(const QString& key) const {
    const QLabel* count = badges_.value(key);
    // isHidden looks at the label's own flag. isVisible would also be false while the window is
    // not shown, and the count would then wrongly read 0.
    return count && !count->isHidden() ? count->property("count").toInt() : 0;
}

void MainView::check_update(bool silent) {
    update_check_->run(silent);
}

bool MainView::update_checking() const {
    return update_check_->busy();
}

} // namespace native
