/*
 * Lets a test script dialogs and pickers ahead of time and keeps a log of what was shown. Tests
 * fill three independent first-in, first-out queues, and the take functions each remove the front
 * entry; an empty queue leads to the strict rule or to "nothing scripted". Everything sits in one
 * process-wide state without locking, so it belongs to a single thread, and whatever one test
 * leaves queued reaches the next unless reset runs between them.
 */
#include "native/kit/script.h"

#include <QtGlobal>
#include <deque>

namespace ui::script {

namespace {

struct State {
    std::deque<Answer> answers;
    std::deque<QString> picks;
    std::deque<std::function<void(Dialog&)>> hooks;
    std::vector<Shown> shown;
    bool strict = false;
};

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
const std::vector<Shown>& shown() {
    return state().shown;
}
int pending() {
    const State& s = state();
    return static_cast<int>(s.answers.size() + s.picks.size() + s.hooks.size());
}
void reset() {
    // Strict mode goes back to off here too, so a test that wants it must set it again after a
    // reset.
    state() = State{};
}

void record(const QString& kind, const QString& title, const QString& message, const QString& ok_text,
            bool danger, bool scripted) {
    state().shown.push_back({kind, title, message, ok_text, danger, scripted});
}

std::optional<Answer> take_answer() {
    auto& s = state();
    if (!s.answers.empty()) {
        const Answer a = s.answers.front();
        s.answers.pop_front();
        return a;
    }
    // A queued hook counts as an answer still to come: the dialog is left to open even in strict
    // mode, because the hook will act on it from inside.
    if (s.strict && s.hooks.empty()) {
        qWarning("ui: a dialog opened that the test did not answer; closing it");
        return Answer::close;
    }
    return std::nullopt;
}

std::optional<QString> take_pick() {
    auto& s = state();
    if (!s.picks.empty()) {
        QString path = s.picks.front();
        s.picks.pop_front();
        return path;
    }
    if (s.strict) {
        qWarning("ui: a picker opened that the test did not answer; cancelling it");
        // An empty path in a filled optional means cancelled, while nullopt below means nobody
        // scripted the picker.
        return QString();
    }
    return std::nullopt;
}

std::function<void(Dialog&)> take_hook() {
    auto& hooks = state().hooks;
    if (hooks.empty())
        return {};
    auto hook = std::move(hooks.front());
    hooks.pop_front();
    return hook;
}

} // namespace ui::script
