/*
 * Shows the modal messages, questions and file pickers of the ui namespace, and lets a test settle
 * them in advance. Each helper first asks the script queues for an answer, records the request,
 * and opens a real window only when nothing came back. Alerts and questions build on Dialog, which
 * centres itself over its master's window, stacks body above footer and runs a nested event loop
 * in wait(). Queues, record and strict flag live in one process-wide State that lasts until
 * reset() and has no lock, so use it from the GUI thread.
 */
#include "native/ui_dialog.h"

#include "native/theme.h"
#include "native/ui_buttons.h"

#include <QApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <deque>

namespace ui {

using namespace theme;

// ---- test seam --------------------------------------------------------------------------------

namespace script {
namespace {

// Three independent first-in, first-out queues: a queued answer is not used up by a picker, nor a
// pick by an alert.
struct State {
    std::deque<Answer> answers;
    std::deque<QString> picks;
    std::deque<std::function<void(Dialog&)>> hooks;
    std::vector<Shown> shown;
    bool strict = false;
};

// A function-local static is built on first use, so callers do not depend on the order in which
// static objects are initialised.
State& state() {
    static State s;
    return s;
}

} // namespace

void answer(Answer a) {
    state().answers.push_back(a);
}
void pick(const QString& path) {
    state().picks.push_back(path);
}
void on_open(std::function<void(Dialog&)> hook) {
    state().hooks.push_back(std::move(hook));
}
void set_strict(bool strict) {
    state().strict = strict;
}
// The reference is to the live record: the next dialog appends to it and may move its elements,
// and reset() empties it. Copy an entry that must outlast either.
const std::vector<Shown>& shown() {
    return state().shown;
}
// A hook leaves this count when wait() takes it, which is before it has run.
int pending() {
    const State& s = state();
    return static_cast<int>(s.answers.size() + s.picks.size() + s.hooks.size());
}
void reset() {
    // Assigning a fresh State also turns strict mode off again.
    state() = State{};
}

} // namespace script

namespace {

using script::Answer;

// Called before a real window opens, so a hook running inside that window already finds its entry
// in shown().
void record(const QString& kind, const QString& title, const QString& message, const QString& ok_text,
            bool danger, bool scripted) {
    script::state().shown.push_back({kind, title, message, ok_text, danger, scripted});
}

// The scripted answer for a dialog about to open, if any; strict mode answers "close".
std::optional<Answer> scripted_answer() {
    auto& s = script::state();
    if (!s.answers.empty()) {
        const Answer a = s.answers.front();
        s.answers.pop_front();
        return a;
    }
    // A waiting hook holds strict mode back, because the dialog has to open for wait() to run it.
    // With one hook queued and no answers, the first dialog opens and uses the hook; a second one
    // then gets "close".
    if (s.strict && s.hooks.empty()) {
        qWarning("ui: a dialog opened that the test did not answer; closing it");
        return Answer::close;
    }
    return std::nullopt;
}

// Two kinds of "nothing" are kept apart: nullopt means open the real picker, an empty path means
// the user cancelled.
std::optional<QString> scripted_pick() {
    auto& s = script::state();
    if (!s.picks.empty()) {
        QString path = s.picks.front();
        s.picks.pop_front();
        return path;
    }
    // Hooks are not considered here: the system pickers do not pass through Dialog::wait(), so no
    // hook could close one.
    if (s.strict) {
        qWarning("ui: a picker opened that the test did not answer; cancelling it");
        return QString();
    }
    return std::nullopt;
}

QLabel* message_label(QWidget* parent, const QString& message, int wrap) {
    auto* label = new QLabel(message, parent);
    label->setObjectName("message");
    label->setFont(F(12.5));
    label->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(TEXT));
    label->setWordWrap(true);
    // The wrap width must fit between the body's side margins of 24: a dialog 440 wide leaves 392
    // for a label of 380, one 460 wide leaves 412 for 400.
    label->setMaximumWidth(wrap);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

ButtonStyle ok_style(bool danger) {
    ButtonStyle style = primary_style();
    if (danger) {
        style.bg = ERR;
        style.hover = "#991b1b";
    }
    return style;
}

// However it is closed the outcome is the same, so it keeps no result.
class MsgDialog : public Dialog {
public:
    MsgDialog(QWidget* master, const QString& title, const QString& message, bool danger)
        : Dialog(master, title, 440, 210) {
        body_layout()->addWidget(message_label(body, message, 380));
        auto* ok = button(
            footer, QStringLiteral("确定"), [this] { accept(); }, 96, 36, ok_style(danger));
        ok->setObjectName("ok");
        add_button(ok);
        ok->setDefault(true);
        ok->setFocus();
    }
};

class ConfirmDialog : public Dialog {
public:
    // Only the OK handler sets this, so cancel, Esc and the close button need no code to mean
    // "no".
    bool result = false;

    ConfirmDialog(QWidget* master, const QString& title, const QString& message, const QString& ok_text,
                  bool danger)
        : Dialog(master, title, 460, 220) {
        body_layout()->addWidget(message_label(body, message, 400));
        auto* ok = button(
            footer, ok_text,
            [this] {
                result = true;
                accept();
            },
            96, 36, ok_style(danger));
        ok->setObjectName("ok");
        auto* cancel = ghost_button(
            footer, QStringLiteral("取消"), [this] { reject(); }, 88);
        cancel->setObjectName("cancel");
        // OK is added first and so ends up rightmost, with cancel 10 to its left.
        add_button(ok);
        add_button(cancel);
        // Enter confirms a harmless question; a destructive one needs a deliberate press.
        if (danger) {
            cancel->setDefault(true);
            cancel->setFocus();
        } else {
            ok->setDefault(true);
            ok->setFocus();
        }
    }
};

} // namespace

// ---- placement --------------------------------------------------------------------------------

QRect center_rect(const QRect& master, int w, int h) {
    // A window wider than its master starts at the master's left edge: widths 400 and 460 give
    // -30, raised to 0. With a master at x = 100 and 1000 wide, a 440 window gets 100 + 280 = 380.
    const int x = master.x() + std::max(0, (master.width() - w) / 2);
    const int y = master.y() + std::max(0, (master.height() - h) / 2);
    // The second clamp covers masters at negative coordinates, such as on a monitor left of the
    // primary one: -1200 + 280 = -920 becomes 0.
    return {std::max(0, x), std::max(0, y), w, h};
}

QRect center_geometry_rect(QWidget* master, int w, int h) {
    if (!master)
        return {240, 140, w, h};
    // A window not shown yet may still have style and layout work pending; doing it now makes
    // size() below current.
    master->ensurePolished();
    if (master->layout())
        master->layout()->activate();
    const QPoint origin = master->mapToGlobal(QPoint(0, 0));
    return center_rect(QRect(origin, master->size()), w, h);
}

// For a null master and 560 × 480 this gives "560x480+240+140".
QString center_geometry(QWidget* master, int w, int h) {
    const QRect r = center_geometry_rect(master, w, h);
    return QStringLiteral("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
}

// ---- dialog base ------------------------------------------------------------------------------

Dialog::Dialog(QWidget* master, const QString& title, int width, int height)
    : QDialog(master ? master->window() : nullptr) {
    setWindowTitle(title);
    setAccessibleName(title);
    // Qt style sheets write the :: of a namespace as --, so this selector matches ui::Dialog and
    // its subclasses but not the widgets inside.
    setStyleSheet(QStringLiteral("ui--Dialog{background:%1;}").arg(CARD));
    setFixedSize(width, height);
    // Centred over the whole window, since master may be just a small widget in it.
    setGeometry(center_geometry_rect(master ? master->window() : nullptr, width, height));
    // Application-modal from the first moment: no click can reach the main window behind it.
    setWindowModality(Qt::ApplicationModal);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    body = new QWidget(this);
    body->setObjectName("body");
    body_layout_ = new QVBoxLayout(body);
    body_layout_->setContentsMargins(24, 20, 24, 6);
    body_layout_->setSpacing(0);
    footer = new QWidget(this);
    footer->setObjectName("footer");
    footer_layout_ = new QHBoxLayout(footer);
    footer_layout_->setContentsMargins(24, 4, 24, 18);
    footer_layout_->setSpacing(0);
    // This stretch pushes the buttons to the right and must stay at index 0, because add_button()
    // inserts at index 1.
    footer_layout_->addStretch(1);
    outer->addWidget(body, 1);
    outer->addWidget(footer);
}

// Traced for two buttons: [stretch, ok] becomes [stretch, gap, ok] and then [stretch, cancel, gap,
// ok]. The first button adds no gap, so the right margin stays that of the layout.
void Dialog::add_button(QPushButton* button, int gap) {
    // Index 1 is right after the stretch: each new button lands left of the earlier ones.
    if (buttons_ > 0)
        footer_layout_->insertSpacing(1, gap);
    footer_layout_->insertWidget(1, button);
    ++buttons_;
}

int Dialog::wait() {
    auto& hooks = script::state().hooks;
    if (!hooks.empty()) {
        // Taken off the queue before the loop starts, so a second dialog opened by this hook gets
        // the next hook and not the same one.
        auto hook = std::move(hooks.front());
        hooks.pop_front();
        // Posted, so it runs inside exec()'s loop once the dialog is up.
        QMetaObject::invokeMethod(
            this, [this, hook = std::move(hook)] { hook(*this); }, Qt::QueuedConnection);
    }
    raise();
    activateWindow();
    return exec();
}

// ---- standard dialogs -------------------------------------------------------------------------

void alert(QWidget* master, const QString& title, const QString& message, bool danger) {
    // Which answer was queued does not matter to an alert; having one is enough to skip the
    // window.
    const bool answered = scripted_answer().has_value();
    record(QStringLiteral("alert"), title, message, QStringLiteral("确定"), danger, answered);
    if (answered)
        return;
    // The dialog is a child of the master's window and may be destroyed with it during the loop.
    // The QPointer then turns null, and deleting null does nothing.
    QPointer<MsgDialog> dialog = new MsgDialog(master, title, message, danger);
    dialog->wait();
    delete dialog.data();
}

bool confirm(QWidget* master, const QString& title, const QString& message, const QString& ok_text,
             bool danger) {
    const std::optional<Answer> answered = scripted_answer();
    record(QStringLiteral("confirm"), title, message, ok_text, danger, answered.has_value());
    // Cancel and close both count as false.
    if (answered)
        return *answered == Answer::ok;
    QPointer<ConfirmDialog> dialog = new ConfirmDialog(master, title, message, ok_text, danger);
    dialog->wait();
    // The master may have taken the dialog with it while the loop ran.
    const bool result = dialog && dialog->result;
    delete dialog.data();
    return result;
}

QString pick_dir(QWidget* owner, const QString& title) {
    if (const std::optional<QString> path = scripted_pick()) {
        record(QStringLiteral("dir"), title, *path, {}, false, true);
        return *path;
    }
    // Recorded before the picker opens, so the message stays empty; a scripted pick stores its
    // path there.
    record(QStringLiteral("dir"), title, {}, {}, false, false);
    return QFileDialog::getExistingDirectory(owner ? owner->window() : nullptr, title);
}

QString pick_file(QWidget* owner, const QStringList& filters, const QString& title) {
    if (const std::optional<QString> path = scripted_pick()) {
        record(QStringLiteral("file"), title, *path, {}, false, true);
        return *path;
    }
    record(QStringLiteral("file"), title, {}, {}, false, false);
    // Qt expects several filters in one string, separated by ";;".
    return QFileDialog::getOpenFileName(owner ? owner->window() : nullptr, title, {}, filters.join(";;"));
}

// The box is not a Dialog, so an on_open hook cannot reach it; a test settles it with a queued
// answer.
void system_message(const QString& title, const QString& text) {
    const bool answered = scripted_answer().has_value();
    record(QStringLiteral("message"), title, text, QStringLiteral("OK"), false, answered);
    if (!answered)
        QMessageBox::information(nullptr, title, text);
}

} // namespace ui
