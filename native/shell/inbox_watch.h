#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QTimer;

namespace pipeline {
class Inbox;
}

namespace native {

// Watches the inbox while the client runs: every few seconds one scan step on a thread of its
// own (the store and the folders are never read on the event thread); the projects it creates
// go on the client's work queue. Keeps the line that tells what the inbox last did.
class InboxWatch : public QObject {
    Q_OBJECT
public:
    explicit InboxWatch(QObject* parent = nullptr);
    ~InboxWatch() override;

    // "收件箱：新建 3 个项目 · 跳过 1 个", or why the inbox cannot be watched; empty while the inbox
    // is off or has not done anything yet.
    QString line() const { return line_; }
    // Starts one scan now unless one is out (tests; the timer does the same).
    void scan_now();
    // No more scans are started (the client is closing).
    void stop();

    static constexpr int INTERVAL_MS = 3000;

signals:
    void line_changed(const QString& line);

private:
    void done(const QString& summary, bool off, bool recovered);

    std::shared_ptr<pipeline::Inbox> inbox_;
    QTimer* timer_ = nullptr;
    bool scanning_ = false;
    bool stopped_ = false;
    QString line_;
};

} // namespace native
