/*
 * Draws a small rounded label whose text and colours can change after it is built. The constructor
 * and set() both go through apply(), which rebuilds the style sheet from the stored colours.
 * chip() makes one in fixed quiet colours and adds it to the parent's row.
 */
#include "native/kit/pill.h"

#include <QHBoxLayout>
#include <QLabel>

namespace ui {

using namespace theme;

// A height of 30 gives a radius of 10. Heights under 3 would divide to 0, so they get 4.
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
    label_->setFont(font_px(font_size));
    label_->setAlignment(Qt::AlignCenter);
    label_->setFixedHeight(std::max(0, height - 4));
    layout->addWidget(label_, 0, Qt::AlignVCenter);
    apply();
}

// An absent value keeps what is there. A change of text alone skips the restyling.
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

// `fg_` fills the background and `color_` paints the text.
void Pill::apply() {
    setStyleSheet(QStringLiteral("ui--Pill{background:%1;border:none;border-radius:%2px;}"
                                 "ui--Pill QLabel{color:%3;background:transparent;}")
                      .arg(fg_)
                      .arg(radius())
                      .arg(color_));
}

Pill* chip(QWidget* parent, const QString& text) {
    auto* pill = new Pill(parent, text, CARD, MUTED, 30, 10, 12);
    // Without a box layout on the parent the pill is created but not placed, which is then up to
    // the caller.
    if (auto* row = qobject_cast<QBoxLayout*>(parent->layout())) {
        if (row->count() > 0)
            row->addSpacing(8);
        row->addWidget(pill, 0, Qt::AlignTop);
    }
    return pill;
}

} // namespace ui
