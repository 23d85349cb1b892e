/*
 * Styles a non-editable QComboBox with a sheet and paints its arrow by hand. The sheet reserves
 * the coloured button on the right and suppresses the stock arrow; paintEvent then asks the style
 * where that button is and draws on it, so the two stay aligned if the width in the sheet changes.
 */
#include "native/kit/combo.h"

#include "native/kit/common.h"
#include "native/kit/theme.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionComboBox>

namespace ui {

using namespace theme;

Combo::Combo(QWidget* parent, double font_size, int height) : QComboBox(parent) {
    setEditable(false);
    setFont(font_px(font_size));
    setFixedHeight(height);
    // The right padding of 40 is the 30-pixel button plus a 10-pixel gap, so long text stops
    // before the button. The button repeats the 8-pixel radius on its right corners to follow the
    // box. The focus border keeps its 1-pixel width, so nothing shifts.
    setStyleSheet(
        QStringLiteral("QComboBox{background:#fbfcfe;border:1px solid %1;border-radius:8px;color:%2;"
                       "padding:0 40px 0 10px;outline:none;}"
                       "QComboBox:focus{border:1px solid %3;}"
                       "QComboBox::drop-down{subcontrol-origin:border;subcontrol-position:top right;"
                       "width:30px;border:none;background:%3;"
                       "border-top-right-radius:8px;border-bottom-right-radius:8px;}"
                       "QComboBox::drop-down:hover{background:%4;}"
                       "QComboBox::down-arrow{image:none;width:0;height:0;}"
                       "QComboBox QAbstractItemView{background:%5;color:%2;border:1px solid %1;"
                       "outline:0;selection-background-color:%6;selection-color:%2;padding:4px;}")
            .arg(LINE, TEXT, ACCENT, ACCENT_HOVER, CARD, ACCENT_SOFT));
    // The popup list is a widget of its own and gets the same font explicitly.
    view()->setFont(font_px(font_size));
    focus_ring(this);
}

void Combo::paintEvent(QPaintEvent* event) {
    // The base class paints first; drawn earlier, the chevron would be covered by the button's
    // background.
    QComboBox::paintEvent(event);
    // The arrow is drawn here so it needs no image file: a white chevron on the accent button.
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QRect arrow = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(isEnabled() ? QColor("#ffffff") : QColor("#d5e6ec"), 1.8);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    const QPointF c = QRectF(arrow).center();
    QPainterPath chevron;
    // A chevron 8 wide and 4 high around the centre: for a centre at (100, 18) it runs from (96,
    // 16) down to (100, 20) and up to (104, 16).
    chevron.moveTo(c.x() - 4, c.y() - 2);
    chevron.lineTo(c.x(), c.y() + 2);
    chevron.lineTo(c.x() + 4, c.y() - 2);
    painter.drawPath(chevron);
}

} // namespace ui
