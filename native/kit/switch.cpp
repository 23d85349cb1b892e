/*
 * Draws a track-and-knob switch over a checkable QAbstractButton, which supplies clicks, key
 * handling and the checked state. A change of that state comes out as value_changed carrying "1"
 * or "0", and painting reads the state afresh each time. sizeHint and paintEvent work from the
 * same track constants but each does its own sums, so a change to the layout has to be made in
 * both.
 */
#include "native/kit/switch.h"

#include "native/kit/common.h"
#include "native/kit/theme.h"

#include <QPainter>

namespace ui {

using namespace theme;

namespace {
constexpr int TRACK_W = 36;
constexpr int TRACK_H = 18;
constexpr int CAPTION_GAP = 8;
} // namespace

Switch::Switch(QWidget* parent, const QString& caption)
    : QAbstractButton(parent), off_color_(FAINT), on_color_(FAINT) {
    setCheckable(true);
    setText(caption);
    setFont(font_px(10));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    focus_ring(this);
    // toggled fires only when the state really changes, so set_value with the current value emits
    // nothing.
    connect(this, &QAbstractButton::toggled, this, [this] { emit value_changed(value()); });
}

void Switch::set_caption_colors(const QString& off, const QString& on) {
    off_color_ = off;
    on_color_ = on;
    update();
}

void Switch::set_caption_font(double size) {
    setFont(font_px(size));
    updateGeometry();
}

QSize Switch::sizeHint() const {
    // The 2 extra pixels leave one on each side of the track for the focus outline. Without a
    // caption the width is 38; a caption 50 wide makes it 38 + 8 + 50 = 96.
    int width = TRACK_W + 2;
    if (!text().isEmpty())
        width += CAPTION_GAP + fontMetrics().horizontalAdvance(text());
    return {width, std::max(TRACK_H + 6, fontMetrics().height())};
}

void Switch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(1, (height() - TRACK_H) / 2.0, TRACK_W, TRACK_H);
    const bool on = isChecked();
    QColor fill = on ? QColor(ACCENT) : QColor("#cbd5e1");
    if (underMouse())
        fill = on ? QColor(ACCENT_HOVER) : QColor("#b8c4d3");
    if (!isEnabled())
        fill.setAlpha(110);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(track, TRACK_H / 2.0, TRACK_H / 2.0);
    const qreal knob = TRACK_H - 4;
    // The knob is 14 wide and keeps 2 from the track's edge: the track spans 1 to 37, so the knob
    // starts at 3 when off and at 37 - 2 - 14 = 21 when on.
    const qreal knob_x = on ? track.right() - 2 - knob : track.left() + 2;
    painter.setBrush(QColor("#ffffff"));
    painter.drawEllipse(QRectF(knob_x, track.top() + 2, knob, knob));
    if (property("kbfocus").toBool()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(ACCENT_HOVER), 1.5));
        // The outline is 1 larger than the track on each side, so its corner radius grows by 1 to
        // stay parallel to the track.
        painter.drawRoundedRect(track.adjusted(-1, -1, 1, 1), TRACK_H / 2.0 + 1, TRACK_H / 2.0 + 1);
    }
    if (!text().isEmpty()) {
        painter.setPen(QColor(on ? on_color_ : off_color_));
        painter.setFont(font());
        const QRect text_rect(static_cast<int>(track.right()) + CAPTION_GAP, 0,
                              width() - static_cast<int>(track.right()) - CAPTION_GAP, height());
        painter.drawText(text_rect, Qt::AlignLeft | Qt::AlignVCenter, text());
    }
}

} // namespace ui
