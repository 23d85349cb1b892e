#pragma once

#include <QString>
#include <functional>

class QLabel;
class QVBoxLayout;
class QWidget;

// Small pieces every part of the widget kit shares.
namespace ui {

// Space before and after a component along its parent's stacking direction (logical pixels).
struct Pad {
    int before = 0;
    int after = 0;
};

// The parent's vertical stacking layout, created (no margins, no spacing) when it has none.
QVBoxLayout* stack_layout(QWidget* parent);

// Stacks `child` at the bottom of `parent`, filling its width. Components that place themselves
// go through here, so a page only has to give them a parent.
void place(QWidget* parent, QWidget* child);

// Ties a control to its visible label: the label becomes its buddy (Alt+mnemonic, focus on
// click) and its accessible name becomes the label's text, which is how assistive technology
// and UI tests find it.
void label_control(QLabel* label, QWidget* control);

// Shows a focus ring only while the widget got its focus from the keyboard (Tab, Backtab,
// shortcut): style sheets can select `[kbfocus="true"]`. A mouse click does not light it, so
// the window does not start with a ring around its first button.
void focus_ring(QWidget* widget);

// Runs `fn` on the event thread as a zero-delay scheduled call; callable from any thread. This
// is how background work hands its outcome back: capture a QPointer to the receiver and check
// it inside `fn`, which runs on the event thread.
void hand_back(std::function<void()> fn);

// Runs `work` on a short-lived thread of its own that does not keep the client alive (a request
// to the service, a probe). While one is out, the client's exit ends the process at once rather
// than tear down what the thread may still use.
void run_detached(std::function<void()> work);
// How many such threads are out now.
int detached_running();

} // namespace ui
