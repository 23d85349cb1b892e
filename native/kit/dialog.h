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
    // The footer of a form: 取消 (object name "cancel") rightmost, and to its left the primary
    // button that does the dialog's work (`object_name`, `width` pixels wide), which is returned.
    QPushButton* add_cancel_and(const QString& text, const char* object_name, int width,
                                std::function<void()> command);

    // Shows the dialog modally and returns once it has been closed. Events keep being handled
    // meanwhile (nested event loop), so timers, polling and hand-backs go on.
    int wait();

private:
    QVBoxLayout* body_layout_;
    QHBoxLayout* footer_layout_;
    int buttons_ = 0;
};

} // namespace ui
