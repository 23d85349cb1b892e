#pragma once

#include "native/nav.h"

#include <QFrame>
#include <QMap>
#include <QString>
#include <nlohmann/json.hpp>

class QLabel;
class QPushButton;
class QGridLayout;

namespace ui {
class Pill;
}

namespace native {

class App;
class Page;

// The one view of the main window: the dark sidebar with the brand and one button per page,
// and the header (page title and description, device chip, "检查更新") above the content area
// where the pages live.
class MainView : public QFrame {
    Q_OBJECT
public:
    // Page builder used instead of NAV's (tests); it gets the key being built.
    using PageMaker = std::function<Page*(const QString& key, QWidget* content, MainView* shell)>;

    MainView(QWidget* root, App& app, PageMaker maker = {});

    // Shows the page of `key`, building it on its first visit. Nothing happens for the page
    // already shown.
    void navigate(const QString& key);

    // Asks the service for a newer client version, unless a check is already under way. Loud
    // (silent false) reports progress, failure and "up to date" as toasts; silent shows only
    // an offer.
    void check_update(bool silent = true);
    // Finishes a check on the event thread.
    void _update_done(bool ok, const nlohmann::json& value, bool silent);

    // A header chip: a CARD pill in MUTED text, placed right of what the row already holds.
    ui::Pill* _chip(QWidget* parent, const QString& text);

    // The key whose page is being constructed right now (empty otherwise).
    QString building() const { return building_; }

    App& app;
    QMap<QString, Page*> pages;
    QString current;
    bool _checking = false;
    QMap<QString, QPushButton*> nav_buttons;
    QLabel* header_title = nullptr;
    QLabel* header_desc = nullptr;
    ui::Pill* device_chip = nullptr;
    QPushButton* update_button = nullptr;
    QWidget* content = nullptr;

private:
    QWidget* build_sidebar();
    QWidget* build_body();
    void style_nav(const QString& active);

    PageMaker maker_;
    QGridLayout* cell_ = nullptr;
    QString building_;
};

// The page to show at start: the start_page setting when it names a page, else "projects".
QString start_page_key(const QString& setting);

} // namespace native
