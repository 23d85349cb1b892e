#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace ui {

class Dialog;

// The seam through which tests answer dialogs and pickers before they open, instead of racing
// timers against a nested event loop. Every dialog shown (answered or real) is recorded.
namespace script {

// ok: the primary button; other: the second choice of a three-way question (ui::ask).
enum class Answer { ok, cancel, close, other };

struct Shown {
    QString kind; // "alert", "confirm", "ask", "message", "dir" or "file"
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

// For the kit's own dialogs: record what is shown, and take the next queued answer, pick or
// hook (strict mode answers a dialog or picker nobody queued as closed or cancelled).
void record(const QString& kind, const QString& title, const QString& message, const QString& ok_text,
            bool danger, bool scripted);
std::optional<Answer> take_answer();
std::optional<QString> take_pick();
std::function<void(Dialog&)> take_hook();

} // namespace script

} // namespace ui
