#pragma once

#include "app/rules/refusal.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <optional>
#include <variant>

class QLabel;
class QLineEdit;
class QWidget;

namespace native {

// The "开始时间（可选）" entry of the project dialogs: "22:00" (the next such time) or
// "2026-12-18 22:00", empty for at once. What cannot be read is told under the entry as it is
// typed, so the operator sees the forms before pressing a button.
class StartTimeField : public QObject {
    Q_OBJECT
public:
    // Places a labelled entry and its message line into `parent`'s layout.
    explicit StartTimeField(QWidget* parent, const QString& label = QStringLiteral("开始时间（可选）"));

    // The time typed, read against `now` (the system clock when invalid): none when empty.
    std::variant<std::optional<QDateTime>, rules::Refusal> value(const QDateTime& now = {}) const;
    // Whether the text can be used (empty counts).
    bool acceptable() const;

    QLineEdit* entry() const { return entry_; }

signals:
    // The text changed; the message under it is already up to date.
    void changed();

private:
    void check();

    QLineEdit* entry_ = nullptr;
    QLabel* message_ = nullptr;
};

} // namespace native
