#pragma once

#include "native/kit/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QString>
#include <QVBoxLayout>

namespace ui {

// Options of a Card; a field left at its default keeps the card's standard look.
struct CardOptions {
    QString fg = theme::CARD;
    int corner_radius = 14;
    int border_width = 1;
    QString border_color = theme::LINE;
    int height = -1; // fixed height when ≥ 0
    int width = -1;  // fixed width when ≥ 0
};

// A bordered, rounded panel. Returned unplaced; give it a layout and fill it.
class Card : public QFrame {
    Q_OBJECT
public:
    explicit Card(QWidget* master, const CardOptions& options = {});
    const CardOptions& options() const { return options_; }

private:
    CardOptions options_;
};

// A card that holds a list: a column inside the card's standard padding, whose first row is
// the heading, starting with `title`; the page adds what follows the title (a count, a hint)
// and then the list.
struct ListCard {
    Card* card;
    QVBoxLayout* column;
    QHBoxLayout* head;
};
ListCard list_card(QWidget* parent, const QString& title);

// The toolbar of a register page (companies, licences): a card with the page's title over its
// statistics line on the left; the page adds its buttons to `row`, in reading order, after the
// stretch that keeps them right.
struct RegisterToolbar {
    Card* bar;
    QHBoxLayout* row;
    QLabel* stats;
};
RegisterToolbar register_toolbar(QWidget* parent, const QString& title);

// The hint a list card shows while its list is empty (objectName "empty_hint").
QLabel* empty_hint(QWidget* parent, const QString& text);

// The soft panel at the foot of a register page's list card with a note on how its records are
// kept (objectName "note_panel", its text "note").
QFrame* note_panel(QWidget* parent, const QString& text);

} // namespace ui
