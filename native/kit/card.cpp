/*
 * Builds the kit's panels: the card itself, the list card and register toolbar based on it, and
 * the softer note panel. The two composite builders return their inner layouts and labels beside
 * the card, so that a page can go on filling them. The widgets are children of the card and the
 * nested layouts join its layout, so they go when the card is destroyed.
 */
#include "native/kit/card.h"

#include "native/kit/fields.h"

#include <QHBoxLayout>
#include <QLabel>

namespace ui {

using namespace theme;

// In a Qt style sheet the "::" of a namespaced class is written "--", so the selector must follow
// a rename of the class or its namespace. A border width of 0 also turns the colour transparent.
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

RegisterToolbar register_toolbar(QWidget* parent, const QString& title) {
    // The height is fixed, so with 8-pixel margins above and below at most 42 of the 58 pixels are
    // left for the title, the 2-pixel gap and the statistics line.
    auto* bar = new Card(parent, {.height = 58});
    bar->setObjectName("toolbar");
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 8, 14, 8);
    row->setSpacing(8);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(2);
    titles->addWidget(text_label(bar, title, 12.5, bold, TEXT));
    // Starts empty; the page sets the text through the returned pointer.
    QLabel* stats = text_label(bar, {}, 10, normal, MUTED);
    stats->setObjectName("stats");
    titles->addWidget(stats);
    row->addLayout(titles);
    // The stretch takes the spare width, so widgets appended to the row later end up at the right
    // edge.
    row->addStretch(1);
    return {bar, row, stats};
}

QLabel* empty_hint(QWidget* parent, const QString& text) {
    QLabel* hint = text_label(parent, text, 11, normal, FAINT);
    hint->setObjectName("empty_hint");
    hint->setWordWrap(true);
    return hint;
}

QFrame* note_panel(QWidget* parent, const QString& text) {
    auto* note = new QFrame(parent);
    note->setObjectName("note_panel");
    // QLabel derives from QFrame, so a plain QFrame rule would also style the label inside. The
    // object name confines the rule to the panel and must match the one set above.
    note->setStyleSheet(
        QStringLiteral("QFrame#note_panel{background:%1;border:none;border-radius:10px;}").arg(SOFT));
    auto* layout = new QVBoxLayout(note);
    layout->setContentsMargins(14, 10, 14, 10);
    QLabel* label = text_label(note, text, 9.5, normal, MUTED);
    label->setObjectName("note");
    label->setWordWrap(true);
    label->setMaximumWidth(880);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(label);
    return note;
}

} // namespace ui
