/*
 * Works out where a dialog goes over its main window and provides the modal base that concrete
 * dialogs build on. The constructor fixes size and position, then lays a stretching body above a
 * footer, so subclasses add content and buttons to a finished frame. wait() runs the nested event
 * loop, after queueing a script hook if one is pending.
 */
#include "native/kit/dialog.h"

#include "native/kit/buttons.h"
#include "native/kit/script.h"
#include "native/kit/theme.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace ui {

using namespace theme;

// ---- placement --------------------------------------------------------------------------------

QRect center_rect(const QRect& master, int w, int h) {
    // A 1000 wide master at x 100 puts a 560 wide window at 100 + 220 = 320. A 400 wide master
    // would give -80, so the offset becomes 0 and the left edges line up.
    const int x = master.x() + std::max(0, (master.width() - w) / 2);
    const int y = master.y() + std::max(0, (master.height() - h) / 2);
    return {std::max(0, x), std::max(0, y), w, h};
}

QRect center_geometry_rect(QWidget* master, int w, int h) {
    if (!master)
        return {240, 140, w, h};
    // Before the first show, styles and layouts may still be pending and the size stale. Both are
    // settled here, before it is read.
    master->ensurePolished();
    if (master->layout())
        master->layout()->activate();
    const QPoint origin = master->mapToGlobal(QPoint(0, 0));
    return center_rect(QRect(origin, master->size()), w, h);
}

QString center_geometry(QWidget* master, int w, int h) {
    const QRect r = center_geometry_rect(master, w, h);
    return QStringLiteral("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
}

// ---- dialog base ------------------------------------------------------------------------------

Dialog::Dialog(QWidget* master, const QString& title, int width, int height)
    : QDialog(master ? master->window() : nullptr) {
    setWindowTitle(title);
    setAccessibleName(title);
    // Style sheets write the namespace separator as two dashes, so this selects ui::Dialog and
    // classes derived from it, not the child widgets.
    setStyleSheet(QStringLiteral("ui--Dialog{background:%1;}").arg(CARD));
    setFixedSize(width, height);
    setGeometry(center_geometry_rect(master ? master->window() : nullptr, width, height));
    // Application-modal from the first moment: no click can reach the main window behind it.
    setWindowModality(Qt::ApplicationModal);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    body = new QWidget(this);
    body->setObjectName("body");
    body_layout_ = new QVBoxLayout(body);
    body_layout_->setContentsMargins(24, 20, 24, 6);
    body_layout_->setSpacing(0);
    footer = new QWidget(this);
    footer->setObjectName("footer");
    footer_layout_ = new QHBoxLayout(footer);
    footer_layout_->setContentsMargins(24, 4, 24, 18);
    footer_layout_->setSpacing(0);
    // The stretch stays at index 0 and pushes the buttons right; add_button relies on it being
    // there.
    footer_layout_->addStretch(1);
    outer->addWidget(body, 1);
    outer->addWidget(footer);
}

QPushButton* Dialog::add_cancel_and(const QString& text, const char* object_name, int width,
                                    std::function<void()> command) {
    QPushButton* cancel = ghost_button(
        footer, QStringLiteral("取消"), [this] { reject(); }, 84);
    cancel->setObjectName("cancel");
    QPushButton* primary = primary_button(footer, text, std::move(command), width);
    primary->setObjectName(object_name);
    add_button(cancel);
    add_button(primary);
    return primary;
}

// With A present the row is [stretch, A]. Adding B first inserts the gap, giving [stretch, gap,
// A], then the button, giving [stretch, B, gap, A].
void Dialog::add_button(QPushButton* button, int gap) {
    // Index 1 is right after the stretch: each new button lands left of the earlier ones.
    if (buttons_ > 0)
        footer_layout_->insertSpacing(1, gap);
    footer_layout_->insertWidget(1, button);
    ++buttons_;
}

int Dialog::wait() {
    if (auto hook = script::take_hook()) {
        // Posted, so it runs inside exec()'s loop once the dialog is up.
        QMetaObject::invokeMethod(
            this, [this, hook = std::move(hook)] { hook(*this); }, Qt::QueuedConnection);
    }
    raise();
    activateWindow();
    return exec();
}

} // namespace ui
