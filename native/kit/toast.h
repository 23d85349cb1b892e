#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QFrame;
class QWidget;

namespace ui {

// What a message tells: a success (OK colour), an error (ERR) or a note (ACCENT).
enum class ToastKind { ok, err, info };
// "ok", "err", "info": how the message is announced (the `shown` signal).
QString kind_name(ToastKind kind);

// The main window's transient message strip: a coloured, rounded strip floating near the bottom
// of the window for 2.6 s. A new message replaces the one showing at once; hide timers are never
// cancelled, so a replacement disappears when the earlier message's time runs out.
class Toast : public QObject {
    Q_OBJECT
public:
    // Runs `fn` on the event thread after `ms` milliseconds, unless `context` is gone by then.
    using Scheduler = std::function<void(int ms, QObject* context, std::function<void()> fn)>;

    static constexpr int HIDE_AFTER_MS = 2600;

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

signals:
    // Every message shown, in order, with its kind_name (for the accessibility layer and tests).
    void shown(const QString& text, const QString& kind);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void reposition();

    QPointer<QWidget> root_;
    QPointer<QFrame> frame_;
    Scheduler scheduler_;
};

} // namespace ui
