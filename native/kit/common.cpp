/*
 * Shared helpers of the kit: placing widgets in a parent's layout, marking keyboard focus, and
 * moving work between background threads and the event thread. Background work started with
 * run_detached is counted until it returns, and it can pass results back through hand_back. The
 * layout and focus helpers touch widgets and belong on the GUI thread.
 */
#include "native/kit/common.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>
#include <QWidget>
#include <atomic>
#include <thread>

namespace ui {

QVBoxLayout* stack_layout(QWidget* parent) {
    if (auto* existing = qobject_cast<QVBoxLayout*>(parent->layout()))
        return existing;
    // Null means that the parent has a layout of another kind; a widget holds one layout, so a
    // second cannot be installed. place relies on this: on null, parent->layout() exists.
    if (parent->layout())
        return nullptr;
    auto* layout = new QVBoxLayout(parent);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

void place(QWidget* parent, QWidget* child) {
    if (!parent)
        return;
    if (QVBoxLayout* layout = stack_layout(parent))
        layout->addWidget(child);
    else
        parent->layout()->addWidget(child);
}

// The name is copied once, so a later change of the label's text does not reach the control.
void label_control(QLabel* label, QWidget* control) {
    label->setBuddy(control);
    control->setAccessibleName(label->text());
}

namespace {

class FocusRing : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto type = event->type();
        if (type != QEvent::FocusIn && type != QEvent::FocusOut)
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        bool keyboard = false;
        // Tab, Shift+Tab and shortcuts, a label's mnemonic among them, turn the ring on. Other
        // reasons, such as a click, and losing the focus turn it off.
        if (type == QEvent::FocusIn) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            keyboard = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                       reason == Qt::ShortcutFocusReason;
        }
        // Qt does not re-evaluate property selectors when a dynamic property changes; unpolish and
        // polish make it apply the sheet again. Skipping an unchanged value avoids that cost.
        if (widget->property("kbfocus").toBool() != keyboard) {
            widget->setProperty("kbfocus", keyboard);
            widget->style()->unpolish(widget);
            widget->style()->polish(widget);
            widget->update();
        }
        // The event is only observed; returning true would keep it from the widget.
        return false;
    }
};

} // namespace

void focus_ring(QWidget* widget) {
    // One filter serves every widget; it lives as long as the application.
    static FocusRing* filter = new FocusRing();
    widget->setProperty("kbfocus", false);
    widget->installEventFilter(filter);
}

void hand_back(std::function<void()> fn) {
    // A gateway that lives on the event thread for the whole process, so a late hand-back from
    // a background thread always has a valid receiver, even while the client is closing.
    static QObject* gateway = [] {
        auto* object = new QObject();
        // The first caller may be a background thread, whose object would live there without a
        // running event loop. The application object must therefore exist before the first call.
        if (QCoreApplication::instance())
            object->moveToThread(QCoreApplication::instance()->thread());
        return object;
    }();
    // Queued even when called on the event thread itself: fn runs after the caller has returned to
    // the event loop, not inside this call.
    QMetaObject::invokeMethod(gateway, std::move(fn), Qt::QueuedConnection);
}

namespace {
std::atomic<int> g_detached{0};
} // namespace

void run_detached(std::function<void()> work) {
    // Counted before the thread starts, so detached_running() includes the work as soon as this
    // function returns. The work must not throw: an exception leaving a std::thread ends the
    // process.
    ++g_detached;
    std::thread([work = std::move(work)] {
        work();
        --g_detached;
    }).detach();
}

int detached_running() {
    return g_detached.load();
}

} // namespace ui
