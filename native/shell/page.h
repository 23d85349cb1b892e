#pragma once

#include <QWidget>

namespace native {

class App;
class MainView;

// The contract every page of the main view follows. The main view builds a page on its first
// visit, placing it in the content area's one cell, and keeps it until the client closes;
// leaving a page only hides it, so its data, selection, scroll position and timers survive.
class Page : public QWidget {
    Q_OBJECT
public:
    // `content` is the main view's content area (the page's parent), `shell` the main view.
    Page(QWidget* content, MainView* shell);

    // Called every time the page becomes the visible one, right after its first build included.
    virtual void on_show() {}
    // Asked while the page is shown, before the main view shows another one (or, `closing`, the
    // window closes); false keeps this page. A page with work the user would lose asks here.
    virtual bool may_leave(bool closing) {
        Q_UNUSED(closing);
        return true;
    }

    // The main view: check_update, navigation.
    MainView* shell() const { return shell_; }
    // The application: toast for messages, root for hand-backs from background threads and timers.
    App& app() const;

private:
    MainView* const shell_;
};

} // namespace native
