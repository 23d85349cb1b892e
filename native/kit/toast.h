#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QFrame;
class QTimer;
class QWidget;

namespace ui {

// What a message tells: a success (OK colour), an error (ERR) or a note (ACCENT).
enum class ToastKind { ok, err, info };
// "ok", "err", "info": how the message is announced (the `shown` signal).
QString kind_name(ToastKind kind);

// The main window's transient message strip: a coloured, rounded strip floating near the bottom
// of the window for 2.6 s. A new message replaces the one showing at once; hide timers are never
// cancelled, so a replacement disappears when the earlier message's time runs out.
//
// An error is read, not glimpsed: its strip stays until it is clicked or for 8 s, and no earlier
// message's time takes it. A strip never sits on the row under the pointer: it shows near the top
// of the window instead while the pointer is where it would be (a note moves away whenever the
// pointer comes there and lets clicks through; an error keeps the place it was shown at, to be
// clicked away).
class Toast : public QObject {
    Q_OBJECT
public:
    // Runs `fn` on the event thread after `ms` milliseconds, unless `context` is gone by then.
    using Scheduler = std::function<void(int ms, QObject* context, std::function<void()> fn)>;

    static constexpr int HIDE_AFTER_MS = 2600;
    static constexpr int ERR_HIDE_AFTER_MS = 8000;
    // Where the strip's centre goes: 95 % of the window's height, or 6 % when the pointer is there.
    static constexpr int LOW_PERCENT = 95;
    static constexpr int HIGH_PERCENT = 6;

    explicit Toast(QWidget* root);

    void show(const QString& text, ToastKind kind = ToastKind::ok);
    void operator()(const QString& text, ToastKind kind = ToastKind::ok) { show(text, kind); }
    void hide();

    QWidget* root() const { return root_; }
    // The strip now showing, or null.
    QFrame* frame() const { return frame_; }
    QString text() const;

    // Replaces the timer source (tests drive time by hand); an empty function restores QTimer.
    void set_scheduler(Scheduler scheduler);

    static QString color_for(ToastKind kind);

    // Where a strip of `size` goes in the window now: low, unless the pointer is there.
    QRect place_for(const QSize& size) const;

signals:
    // Every message shown, in order, with its kind_name (for the accessibility layer and tests).
    void shown(const QString& text, const QString& kind);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void reposition();
    // The timer of the message shown as number `shown` ran out.
    void expire(int shown);
    QRect spot(const QSize& size, int percent) const;

    QPointer<QWidget> root_;
    QPointer<QFrame> frame_;
    Scheduler scheduler_;
    int shown_count_ = 0;
    int frame_number_ = 0;
    bool frame_is_error_ = false;
    // While a note shows, the pointer is looked at now and then, so the note can move away.
    QTimer* follow_ = nullptr;
};

} // namespace ui
