#include "native/kit/card.h"

#include "native/kit/fields.h"

#include <QHBoxLayout>
#include <QLabel>

namespace ui {

using namespace theme;

Card::Card(QWidget* master, const CardOptions& options) : QFrame(master), options_(options) {
    // A class selector keeps the look on the card itself (children keep their own backgrounds)
    // and leaves the object name free for the page.
    setStyleSheet(QStringLiteral("ui--Card{background:%1;border:%2px solid %3;border-radius:%4px;}")
                      .arg(options.fg)
                      .arg(options.border_width)
                      .arg(options.border_width > 0 ? options.border_color : QStringLiteral("transparent"))
                      .arg(options.corner_radius));
    if (options.height >= 0)
        setFixedHeight(options.height);
    if (options.width >= 0)
        setFixedWidth(options.width);
}

ListCard list_card(QWidget* parent, const QString& title) {
    auto* card = new Card(parent);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(10);
    auto* head = new QHBoxLayout();
    head->setSpacing(10);
    head->addWidget(text_label(card, title, 13, bold, TEXT));
    column->addLayout(head);
    return {card, column, head};
}

} // namespace ui
