#include "native/kit/date_edit.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

namespace ui {

namespace {

// Keys that mean "the text is done": they read it first, then do what the field does with them.
bool reads_the_text(const QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_F4:
        return true;
    default:
        return false;
    }
}

// Keys that edit the text as an entry does.
bool edits_the_text(const QKeyEvent* event) {
    if (!event->text().isEmpty() && event->text().at(0).isPrint() &&
        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return true;
    switch (event->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
        return true;
    default:
        return event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut) ||
               event->matches(QKeySequence::SelectAll) || event->matches(QKeySequence::Undo);
    }
}

} // namespace

DateEdit::DateEdit(QWidget* parent, Parser parse) : QDateEdit(parent), parse_(std::move(parse)) {
    if (!parse_)
        parse_ = [](const QString& text) -> std::optional<QDate> {
            const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
            return date.isValid() ? std::optional(date) : std::nullopt;
        };
    // What is typed is read as a whole, when it is done, not section by section on each key.
    setKeyboardTracking(false);
}

void DateEdit::begin_typing() {
    if (typing_)
        return;
    typing_ = true;
    // While typing, the entry is a plain entry: the field's own reading per section stays out.
    validator_ = const_cast<QValidator*>(lineEdit()->validator());
    lineEdit()->setValidator(nullptr);
    lineEdit()->blockSignals(true);
}

void DateEdit::end_typing() {
    if (!typing_)
        return;
    typing_ = false;
    lineEdit()->setValidator(validator_);
    lineEdit()->blockSignals(false);
}

void DateEdit::commit() {
    if (!typing_)
        return;
    const QString typed = lineEdit()->text().trimmed();
    end_typing();
    if (typed.isEmpty() || (!specialValueText().isEmpty() && typed == specialValueText())) {
        set_unreadable({});
        setDate(minimumDate());
    } else if (const std::optional<QDate> date = parse_(typed);
               date && *date >= minimumDate() && *date <= maximumDate()) {
        set_unreadable({});
        setDate(*date);
    } else {
        set_unreadable(typed);
    }
    show_date();
}

void DateEdit::show_date() {
    const bool special = date() == minimumDate() && !specialValueText().isEmpty();
    const QString text = special ? specialValueText() : textFromDateTime(dateTime());
    if (lineEdit()->text() != text)
        lineEdit()->setText(text);
}

void DateEdit::set_unreadable(const QString& text) {
    if (unreadable_ == text)
        return;
    unreadable_ = text;
    emit unreadable_changed(text);
}

void DateEdit::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && typing_) {
        // Back to the date as it was; Escape goes on to the dialog.
        end_typing();
        show_date();
        QDateEdit::keyPressEvent(event);
        return;
    }
    if (reads_the_text(event)) {
        commit();
        QDateEdit::keyPressEvent(event);
        return;
    }
    if (edits_the_text(event)) {
        begin_typing();
        QCoreApplication::sendEvent(lineEdit(), event);
        return;
    }
    QDateEdit::keyPressEvent(event);
}

void DateEdit::focusInEvent(QFocusEvent* event) {
    QDateEdit::focusInEvent(event);
    // The whole date selected, so that a date typed replaces it (the field would select a part).
    QTimer::singleShot(0, this, [this] {
        if (hasFocus() && !typing_)
            lineEdit()->selectAll();
    });
}

void DateEdit::focusOutEvent(QFocusEvent* event) {
    commit();
    QDateEdit::focusOutEvent(event);
}

void DateEdit::mousePressEvent(QMouseEvent* event) {
    // The calendar button or the arrows: what was typed is read first.
    commit();
    QDateEdit::mousePressEvent(event);
}

} // namespace ui
