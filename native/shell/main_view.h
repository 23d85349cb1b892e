#pragma once

#include "native/shell/nav.h"

#include <QFrame>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>

class QLabel;
class QPushButton;
class QGridLayout;
class QVBoxLayout;

namespace native {

class App;
class Page;
class UpdateCheck;

// The one view of the main window: the dark sidebar with the brand and one button per page,
// and the header (page title and description, device chip, "检查更新") above the content area
// where the pages live.
class MainView : public QFrame {
    Q_OBJECT
public:
    // Page builder used instead of the navigation's (tests); it gets the key being built.
    using PageMaker = std::function<Page*(const QString& key, QWidget* content, MainView* shell)>;

    MainView(QWidget* root, App& app, PageMaker maker = {});

    // Shows the page of `key`, building it on its first visit. Nothing happens for the page
    // already shown, nor when the page shown would rather not be left (Page::may_leave).
    void navigate(const QString& key);
    // Whether the window may close now, as far as the page shown is concerned.
    bool may_close();

    // Asks the service for a newer client version, unless a check is already under way. Loud
    // (silent false) reports progress, failure and "up to date" as toasts; silent shows only
    // an offer.
    void check_update(bool silent = true);
    bool update_checking() const;

    // Recounts the sidebar's badges (entries with a count, such as the licences that need
    // attention); a count of 0 hides its badge. A count that cannot be read keeps the last one.
    void refresh_badges();
    // The number a badge shows now (0 when hidden or the entry has none).
    int badge(const QString& key) const;

    App& app() const { return app_; }
    // The key of the page shown (empty before the first).
    QString current() const { return current_; }
    // The page of `key` once it has been built, else null.
    Page* page(const QString& key) const { return pages_.value(key); }
    // The keys of the pages built so far.
    QStringList built_pages() const { return pages_.keys(); }
    // The area the pages live in.
    QWidget* content() const { return content_; }
    // The key whose page is being constructed right now (empty otherwise).
    QString building() const { return building_; }

private:
    QWidget* build_sidebar();
    QWidget* build_brand(QWidget* bar);
    void add_nav_button(QWidget* group, QVBoxLayout* buttons, const NavEntry& entry, int number);
    void add_badge(QPushButton* button, const QString& key);
    QWidget* build_footer(QWidget* bar);
    QWidget* build_body();
    void style_nav(const QString& active);
    void follow_focus(const QString& key);

    App& app_;
    PageMaker maker_;
    UpdateCheck* update_check_ = nullptr;
    QMap<QString, Page*> pages_;
    QString current_;
    QString building_;
    QMap<QString, QPushButton*> nav_buttons_;
    QMap<QString, QLabel*> badges_;
    QLabel* header_title_ = nullptr;
    QLabel* header_desc_ = nullptr;
    QWidget* content_ = nullptr;
    QGridLayout* cell_ = nullptr;
};

// The page to show at start: the start_page setting when it names a page, else "projects".
QString start_page_key(const QString& setting);

} // namespace native
