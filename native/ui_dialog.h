#pragma once

#include <QDialog>
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class QPushButton;
class QHBoxLayout;
class QVBoxLayout;

namespace ui {

// Centres a w × h window over `master` (its screen rectangle, frame excluded): the offsets are
// floored halves of the size difference, never negative, and the result never leaves the
// screen's top-left quadrant (x, y ≥ 0).
QRect center_rect(const QRect& master, int w, int h);
// The same over a live widget, after its pending layout work; 240, 140 when it cannot be measured.
QRect center_geometry_rect(QWidget* master, int w, int h);
// "{w}x{h}+{x}+{y}" of center_geometry_rect.
QString center_geometry(QWidget* master, int w, int h);

// The modal dialog base: a fixed-size CARD window centred over the main window, with a `body`
// to fill and a `footer` for buttons. Subclasses fill both and their callers wait().
class Dialog : public QDialog {
    Q_OBJECT
public:
    Dialog(QWidget* master, const QString& title, int width = 560, int height = 480);

    QWidget* body;
    QWidget* footer;

    QVBoxLayout* body_layout() const { return body_layout_; }
    // Buttons go into the footer from the right: the first added is the rightmost, each later
    // one `gap` to the left of the one before.
    void add_button(QPushButton* button, int gap = 10);

    // Shows the dialog modally and returns once it has been closed. Events keep being handled
    // meanwhile (nested event loop), so timers, polling and hand-backs go on.
    int wait();

private:
    QVBoxLayout* body_layout_;
    QHBoxLayout* footer_layout_;
    int buttons_ = 0;
};

// Shows a message with one "确定" button and returns once it has been closed.
void alert(QWidget* master, const QString& title, const QString& message, bool danger = false);

// Asks a question; true only when the OK button was pressed (cancel, Esc and the window's close
// button give false).
bool confirm(QWidget* master, const QString& title, const QString& message,
             const QString& ok_text = QStringLiteral("确定"), bool danger = false);

// System pickers owned by `owner`'s window; an empty text when cancelled.
QString pick_dir(QWidget* owner, const QString& title = QStringLiteral("选择文件夹"));
QString pick_file(QWidget* owner, const QStringList& filters,
                  const QString& title = QStringLiteral("选择文件"));

// An information box without an owner window (used before any window exists).
void system_message(const QString& title, const QString& text);

// The seam through which tests answer dialogs and pickers before they open, instead of racing
// timers against a nested event loop. Every dialog shown (answered or real) is recorded.
namespace script {

enum class Answer { ok, cancel, close };

struct Shown {
    QString kind; // "alert", "confirm", "message", "dir" or "file"
    QString title;
    QString message;
    QString ok_text;
    bool danger = false;
    bool scripted = false; // answered through the seam without opening
};

// The next alert, confirm or system message returns this answer without opening.
void answer(Answer answer);
// The next picker returns this path (empty: cancelled) without opening.
void pick(const QString& path);
// The next Dialog that waits (and is not answered above) runs `hook` inside its event loop,
// once it is showing; the hook presses buttons, fills fields or closes it.
void on_open(std::function<void(Dialog&)> hook);
// With strict on, a dialog or picker nobody answered is recorded and returns as cancelled
// instead of blocking a test forever.
void set_strict(bool strict);

const std::vector<Shown>& shown();
// Answers not yet used (a test that queued more than it needed is wrong).
int pending();
void reset();

} // namespace script

} // namespace ui
