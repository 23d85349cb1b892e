#include "native/kit/toast.h"

#include "native/kit/theme.h"

#include <QAccessible>
#include <QCursor>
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
    if (frame_)
        delete frame_.data();

    auto* strip = new QFrame(root_);
    strip->setObjectName("toast");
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
    frame_is_error_ = kind == ToastKind::err;
    if (frame_is_error_) {
        strip->setCursor(Qt::PointingHandCursor);
        strip->setToolTip(QStringLiteral("点击关闭"));
        strip->installEventFilter(this);
    } else {
        // A note is only read: clicks go through it to what lies beneath.
        strip->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    frame_ = strip;
    frame_number_ = ++shown_count_;
    reposition();
    strip->show();
    strip->raise();
    if (!follow_) {
        follow_ = new QTimer(this);
        follow_->setInterval(150);
        connect(follow_, &QTimer::timeout, this, [this] {
            if (frame_ && !frame_is_error_)
                reposition();
            else
                follow_->stop();
        });
    }
    if (!frame_is_error_)
        follow_->start();

    // Screen readers announce the message like a status line.
    QAccessibleEvent announce(label, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&announce);

    emit shown(text, kind_name(kind));

    const int number = frame_number_;
    auto hide_later = [this, number] { expire(number); };
    const int after = frame_is_error_ ? ERR_HIDE_AFTER_MS : HIDE_AFTER_MS;
    if (scheduler_)
        scheduler_(after, this, hide_later);
    else
        QTimer::singleShot(after, this, hide_later);
}

void Toast::expire(int number) {
    // An error stays for its own time: an earlier message's timer does not take it.
    if (frame_ && frame_is_error_ && number != frame_number_)
        return;
    hide();
}

void Toast::hide() {
    if (frame_)
        delete frame_.data();
    frame_ = nullptr;
    if (follow_)
        follow_->stop();
}

QRect Toast::spot(const QSize& size, int percent) const {
    const int cx = root_->width() / 2;
    const int cy = root_->height() * percent / 100;
    return {cx - size.width() / 2, cy - size.height() / 2, size.width(), size.height()};
}

QRect Toast::place_for(const QSize& size) const {
    const QRect low = spot(size, LOW_PERCENT);
    const QPoint pointer = root_->mapFromGlobal(QCursor::pos());
    // A row's height of room around the strip: the row under the pointer stays in sight.
    return low.adjusted(-8, -34, 8, 34).contains(pointer) ? spot(size, HIGH_PERCENT) : low;
}

void Toast::reposition() {
    if (!frame_ || !root_)
        return;
    frame_->adjustSize();
    const QRect place = place_for(frame_->sizeHint());
    if (frame_->geometry() != place)
        frame_->setGeometry(place);
}

bool Toast::eventFilter(QObject* watched, QEvent* event) {
    if (watched == root_ && event->type() == QEvent::Resize)
        reposition();
    if (watched == frame_ && frame_is_error_ && event->type() == QEvent::MouseButtonRelease) {
        // Deleted on the next turn of the loop: the strip is still delivering this event.
        QPointer<QFrame> strip = frame_;
        frame_ = nullptr;
        strip->hide();
        strip->deleteLater();
        return true;
    }
    return false;
}

} // namespace ui
