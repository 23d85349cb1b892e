#include "native/kit/line_label.h"

#include <QPainter>
#include <QStyle>
#include <QTextDocument>

namespace ui {

LineLabel::LineLabel(QWidget* parent, const QString& text) : QLabel(text, parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QSize LineLabel::minimumSizeHint() const {
    return {0, QLabel::minimumSizeHint().height()};
}

bool LineLabel::plain() const {
    return textFormat() == Qt::PlainText || (textFormat() == Qt::AutoText && !Qt::mightBeRichText(text()));
}

bool LineLabel::cut() const {
    return width() < sizeHint().width();
}

void LineLabel::paintEvent(QPaintEvent* event) {
    follow_width();
    if (!plain() || !cut()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    const QRect room = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, room.width());
    style()->drawItemText(&painter, room, int(alignment()), palette(), isEnabled(), shown, foregroundRole());
}

void LineLabel::follow_width() {
    // The whole text on hover once it is cut; a tooltip set by the label's owner stays.
    if (!plain() || toolTip() != own_tip_)
        return;
    own_tip_ = cut() ? text() : QString();
    if (toolTip() != own_tip_)
        setToolTip(own_tip_);
}

LineLabel* line_label(QWidget* parent, const QString& text, double size, theme::Weight weight,
                      const QString& color) {
    auto* label = new LineLabel(parent, text);
    label->setFont(theme::font_px(size, weight));
    label->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(color));
    return label;
}

} // namespace ui
