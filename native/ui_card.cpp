/*
 * Draws two rounded widgets through style sheets: a card with an optional border and fixed size,
 * and a pill whose text and colours can change later. Pill keeps its colours in fields, and apply
 * turns them into the sheet.
 */
#include "native/ui_card.h"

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
    // A negative size leaves that dimension to the layout, while 0 is a real fixed size.
    if (options.height >= 0)
        setFixedHeight(options.height);
    if (options.width >= 0)
        setFixedWidth(options.width);
}

// A third of the height, rounded down: 22 gives 7. Heights of 0 to 2 would give 0, so they use 4.
int Pill::radius_for(int height) {
    const int r = height / 3;
    return r == 0 ? 4 : r;
}

Pill::Pill(QWidget* master, const QString& text, const QString& fg, const QString& color, int height,
           double font_size, int padx)
    : QFrame(master), label_(new QLabel(text, this)), fg_(fg), color_(color), height_(height) {
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(padx, 1, padx, 1);
    layout->setSpacing(0);
    label_->setFont(F(font_size));
    label_->setAlignment(Qt::AlignCenter);
    // Leaves 4 pixels of the pill's height free, so 22 gives 18; heights under 4 stop at 0 instead
    // of going negative.
    label_->setFixedHeight(std::max(0, height - 4));
    layout->addWidget(label_, 0, Qt::AlignVCenter);
    apply();
}

// An absent argument keeps the current value, while an empty text clears the label. A change of
// text alone skips rebuilding the style sheet.
void Pill::set(const std::optional<QString>& text, const std::optional<QString>& fg,
               const std::optional<QString>& color) {
    if (text)
        label_->setText(*text);
    if (fg)
        fg_ = *fg;
    if (color)
        color_ = *color;
    if (fg || color)
        apply();
}

QString Pill::text() const {
    return label_->text();
}

void Pill::apply() {
    setStyleSheet(QStringLiteral("ui--Pill{background:%1;border:none;border-radius:%2px;}"
                                 "ui--Pill QLabel{color:%3;background:transparent;}")
                      .arg(fg_)
                      .arg(radius())
                      .arg(color_));
}

} // namespace ui
