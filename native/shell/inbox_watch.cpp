/*
 * Polls the inbox with a timer on the event thread, scans on a detached thread and hands the
 * result back to done, which updates the line. scanning_ is set before the thread starts and
 * cleared in done, so scans never overlap and a tick during a slow scan is simply dropped.
 */
#include "native/shell/inbox_watch.h"

#include "app/pipeline/inbox.h"
#include "native/kit/ui.h"

#include <QPointer>
#include <QTimer>

namespace native {

InboxWatch::InboxWatch(QObject* parent)
    : QObject(parent), inbox_(std::make_shared<pipeline::Inbox>()), timer_(new QTimer(this)) {
    timer_->setInterval(INTERVAL_MS);
    connect(timer_, &QTimer::timeout, this, &InboxWatch::scan_now);
    timer_->start();
}

InboxWatch::~InboxWatch() = default;

void InboxWatch::scan_now() {
    if (scanning_ || stopped_)
        return;
    scanning_ = true;
    QPointer<InboxWatch> self(this);
    // The watcher is shared with the thread: it outlives this object when the client closes
    // while a scan is out.
    std::shared_ptr<pipeline::Inbox> inbox = inbox_;
    ui::run_detached([self, inbox] {
        const pipeline::InboxStep step = inbox->scan();
        const QString summary = step.summary();
        const bool off = step.off, recovered = step.recovered;
        // Only plain values cross back, and self is tested because the watch may be gone by then.
        ui::hand_back([self, summary, off, recovered] {
            if (self)
                self->done(summary, off, recovered);
        });
    });
}

void InboxWatch::stop() {
    stopped_ = true;
    timer_->stop();
}

void InboxWatch::done(const QString& summary, bool off, bool recovered) {
    scanning_ = false;
    QString next = line_;
    // Off clears the line even when a summary came along; with no summary and no recovery, the old
    // line stays.
    if (off)
        next.clear();
    else if (!summary.isEmpty())
        next = summary;
    else if (recovered)
        next.clear(); // the problem it showed is gone
    if (next == line_)
        return;
    line_ = next;
    emit line_changed(line_);
}

} // namespace native
