/*
 * A text entry with an error line under it, both driven by the same parse. Each change of the
 * text, typed or set by code, first updates the error line and then emits changed(), so a listener
 * that asks acceptable() agrees with what is displayed.
 */
#include "native/pages/projects/start_time_field.h"

#include "app/rules/start_time.h"
#include "native/kit/ui.h"

#include <QLabel>
#include <QLineEdit>

namespace native {

StartTimeField::StartTimeField(QWidget* parent, const QString& label) : QObject(parent) {
    entry_ = ui::field(parent, label, {}, QStringLiteral("如：22:00 或 2026-12-18 22:00；留空立即开始"));
    entry_->setObjectName("start_at");
    message_ = ui::text_label(parent, {}, 10, theme::normal, theme::ERR);
    message_->setObjectName("start_at_error");
    message_->setWordWrap(true);
    message_->hide();
    ui::place(parent, message_);
    connect(entry_, &QLineEdit::textChanged, this, [this] {
        check();
        emit changed();
    });
}

std::variant<std::optional<QDateTime>, rules::Refusal> StartTimeField::value(const QDateTime& now) const {
    return rules::parse_start_at(entry_->text(), now.isValid() ? now : QDateTime::currentDateTime());
}

bool StartTimeField::acceptable() const {
    // An empty optional still counts as held, so only a Refusal makes this false.
    return std::holds_alternative<std::optional<QDateTime>>(value());
}

void StartTimeField::check() {
    const auto parsed = value();
    const auto* refusal = std::get_if<rules::Refusal>(&parsed);
    // Line breaks in the refusal become spaces, leaving the wrapping to the label's width.
    const QString text = refusal ? QString(refusal->message).replace('\n', ' ') : QString();
    message_->setText(text);
    message_->setAccessibleName(text);
    message_->setVisible(refusal != nullptr);
}

} // namespace native
