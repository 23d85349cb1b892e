/*
 * Shows one message strip at a time near the bottom centre of a root widget. show replaces the
 * current strip, builds and places the new one, announces it to screen readers, emits shown and
 * schedules hide. An event filter on the root moves the strip when the root is resized. The strip
 * is a child of the root, so it floats over the contents without joining their layout.
 */
#include "native/kit/toast.h"

#include "native/kit/theme.h"

#include <QAccessible>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>

namespace ui {

using namespace theme;

Toast::Toast(QWidget* root) : QObject(root), root_(root) {
    // Follow the window's size so the strip stays at the bottom centre, as a placed frame would.
    if (root)
        root->installEventFilter(this);
}

QString kind_name(ToastKind kind) {
    switch (kind) {
    case ToastKind::ok:
        return QStringLiteral("ok");
    case ToastKind::err:
        return QStringLiteral("err");
    case ToastKind::info:
        break;
    }
    // Placed after the switch so that info and a value outside the enum both end here.
    return QStringLiteral("info");
}

QString Toast::color_for(ToastKind kind) {
    switch (kind) {
    case ToastKind::ok:
        return OK;
    case ToastKind::err:
        return ERR;
    case ToastKind::info:
        break;
    }
    return ACCENT;
}

void Toast::set_scheduler(Scheduler scheduler) {
    scheduler_ = std::move(scheduler);
}

QString Toast::text() const {
    if (!frame_)
        return {};
    auto* label = frame_->findChild<QLabel*>();
    return label ? label->text() : QString();
}

void Toast::show(const QString& text, ToastKind kind) {
    if (!root_)
        return;
    // Deleted at once and not through deleteLater, so the old and new strips never exist side by
    // side.
    if (frame_)
        delete frame_.data();

    auto* strip = new QFrame(root_);
    strip->setObjectName("toast");
    // The background rule names the object because QLabel is itself a QFrame; a plain QFrame
    // selector would give the label inside its own rounded box.
    strip->setStyleSheet(QStringLiteral("QFrame#toast{background:%1;border:none;border-radius:10px;}"
                                        "QFrame#toast QLabel{color:#ffffff;background:transparent;}")
                             .arg(color_for(kind)));
    auto* layout = new QHBoxLayout(strip);
    layout->setContentsMargins(18, 8, 18, 8);
    auto* label = new QLabel(text, strip);
    label->setFont(font_px(12));
    label->setAccessibleName(text);
    layout->addWidget(label);
    strip->setAccessibleName(text);
    // A message strip never takes the keyboard focus away from the user's work.
    strip->setFocusPolicy(Qt::NoFocus);
    frame_ = strip;
    // Placed before it is shown, so it does not flash in the root's top left corner.
    reposition();
    strip->show();
    strip->raise();

    // Screen readers announce the message like a status line.
    QAccessibleEvent announce(label, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&announce);

    emit shown(text, kind_name(kind));

    auto hide_later = [this] { hide(); };
    // A replacement scheduler gets the delay, this object and the callback, so a test can run the
    // hiding without waiting. In the default branch the timer drops the call if the Toast has been
    // destroyed by then.
    if (scheduler_)
        scheduler_(HIDE_AFTER_MS, this, hide_later);
    else
        QTimer::singleShot(HIDE_AFTER_MS, this, hide_later);
}

void Toast::hide() {
    if (frame_)
        delete frame_.data();
    frame_ = nullptr;
}

void Toast::reposition() {
    if (!frame_ || !root_)
        return;
    frame_->adjustSize();
    const QSize size = frame_->sizeHint();
    const int cx = root_->width() / 2;
    // Multiplying first keeps the integer division from giving 0. In a root of 800 × 600 the
    // centre is (400, 570), so a strip of 200 × 36 has its top left corner at (300, 552).
    const int cy = root_->height() * 95 / 100;
    frame_->setGeometry(cx - size.width() / 2, cy - size.height() / 2, size.width(), size.height());
}

bool Toast::eventFilter(QObject* watched, QEvent* event) {
    if (watched == root_ && event->type() == QEvent::Resize)
        reposition();
    // Returning false lets the root handle its own resize as usual; the filter only watches.
    return false;
}

} // namespace ui
