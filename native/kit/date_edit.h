#pragma once

#include <QDateEdit>
#include <functional>
#include <optional>

class QValidator;

namespace ui {

// A date field that takes a date typed in full ("2025-06-01", and whatever else `parse` reads)
// as well as its calendar and its arrow keys. Typing edits the text freely, as in any entry; the
// text is read when the field is left, Enter is pressed or the arrows are used. A text that does
// not read as a date leaves the date as it was and says so (`unreadable`), until a date is read
// again. An empty text, or the special value text, is the minimum date (no date).
class DateEdit : public QDateEdit {
    Q_OBJECT
public:
    using Parser = std::function<std::optional<QDate>(const QString&)>;

    // Without a parser, "yyyy-MM-dd" is read.
    explicit DateEdit(QWidget* parent, Parser parse = {});

    // The last typed text that did not read as a date; empty when the date was read.
    QString unreadable() const { return unreadable_; }
    // Reads what is being typed now (as leaving the field would).
    void commit();

signals:
    // The typed text did not read as a date (`text`), or a date was read again (empty).
    void unreadable_changed(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void begin_typing();
    void end_typing();
    void set_unreadable(const QString& text);
    // Shows the date (or the special value text) again as the field writes it.
    void show_date();

    Parser parse_;
    bool typing_ = false;
    QValidator* validator_ = nullptr;
    QString unreadable_;
};

} // namespace ui
