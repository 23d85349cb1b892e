/*
 * Sends desktop messages through a single tray icon, or through a replacement function when one is
 * installed, whose answer is then returned as is. The tray's signals are connected once, when the
 * icon is made. Each notice just swaps the stored click function, which the handlers look up when
 * they fire.
 */
#include "native/kit/desktop_notice.h"

#include <QApplication>
#include <QPointer>
#include <QStyle>
#include <QSystemTrayIcon>

namespace ui {

namespace {

Notifier& replaced() {
    static Notifier notifier;
    return notifier;
}

// The click handler of the latest message: a tray shows one message at a time.
std::function<void()>& latest_click() {
    static std::function<void()> clicked;
    return clicked;
}

// The tray icon, created on the first notice and owned by the application.
QSystemTrayIcon* tray() {
    // The application owns the icon, so the QPointer turns null when it is destroyed instead of
    // dangling.
    static QPointer<QSystemTrayIcon> icon;
    if (icon)
        return icon;
    QIcon picture = QApplication::windowIcon();
    if (picture.isNull())
        picture = QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
    icon = new QSystemTrayIcon(picture, qApp);
    icon->setToolTip(QApplication::applicationDisplayName());
    const auto run_click = [] {
        if (latest_click())
            latest_click()();
    };
    QObject::connect(icon, &QSystemTrayIcon::messageClicked, icon, run_click);
    QObject::connect(icon, &QSystemTrayIcon::activated, icon,
                     [run_click](QSystemTrayIcon::ActivationReason why) {
                         // Other activation reasons, such as the right click for a context menu,
                         // do not count as a click.
                         if (why == QSystemTrayIcon::Trigger || why == QSystemTrayIcon::DoubleClick)
                             run_click();
                     });
    return icon;
}

} // namespace

bool notify(const QString& title, const QString& text, std::function<void()> clicked) {
    if (replaced())
        return replaced()(title, text, std::move(clicked));
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return false;
    QSystemTrayIcon* icon = tray();
    // Stored before the message appears, so a quick click finds this function. An empty one
    // replaces the previous handler too.
    latest_click() = std::move(clicked);
    icon->show();
    icon->showMessage(title, text, icon->icon());
    return true;
}

void set_notifier(Notifier notifier) {
    replaced() = std::move(notifier);
}

} // namespace ui
