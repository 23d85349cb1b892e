/*
 * Builds the form controls of the ui namespace: labelled text and path entries, a drop-down, a
 * switch and plain labels. The builders parent what they make, so Qt frees it with the form, and
 * apart from text_label() they hand the outermost widget to place(). Where a control has a
 * wrapper, the caller gets the control itself and not the box or row around it. Combo and Switch
 * paint their own marks, while entries are drawn from a shared style sheet. Path fields choose
 * through the pickers of ui_dialog, so scripted picks reach them as well.
 */
#include "native/ui_fields.h"

#include "native/theme.h"
#include "native/ui_buttons.h"
#include "native/ui_dialog.h"

#include <QAbstractItemView>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QVBoxLayout>

namespace ui {

using namespace theme;

namespace {

// The box every labelled control sits in: the label above, the control 4 below it.
QWidget* labelled_box(QWidget* parent, const QString& label, Pad pady, QLabel** label_out) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, pady.before, 0, pady.after);
    layout->setSpacing(0);
    *label_out = nullptr;
    // Without a label there is neither caption nor gap, and label_out stays null; callers test it
    // before linking caption and control.
    if (!label.isEmpty()) {
        auto* text = new QLabel(label, box);
        text->setObjectName("label");
        text->setFont(F(11));
        text->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(MUTED));
        layout->addWidget(text);
        layout->addSpacing(4);
        *label_out = text;
    }
    // Only the caption is in the box so far. The caller appends its control to the box's layout
    // afterwards, which puts it underneath.
    place(parent, box);
    return box;
}

} // namespace

// %2 is used for normal and for selected text alike, so a selection changes only the background.
QString entry_style_sheet() {
    return QStringLiteral("QLineEdit{background:#fbfcfe;border:1px solid %1;border-radius:8px;color:%2;"
                          "padding:0 10px;selection-background-color:%3;selection-color:%2;}"
                          "QLineEdit:focus{border:1px solid %4;}"
                          "QLineEdit:disabled{color:%5;}")
        .arg(LINE, TEXT, ACCENT_SOFT, ACCENT, FAINT);
}

void style_entry(QLineEdit* entry, double font_size, int height) {
    entry->setStyleSheet(entry_style_sheet());
    entry->setFont(F(font_size));
    entry->setFixedHeight(height);
    // The style sheet sets no placeholder colour, so it goes through the palette. palette() yields
    // a copy, which has to be set back to take effect.
    QPalette palette = entry->palette();
    palette.setColor(QPalette::PlaceholderText, QColor(FAINT));
    entry->setPalette(palette);
}

QLineEdit* field(QWidget* parent, const QString& label, const QString& value, const QString& placeholder,
                 const QString& show, Pad pady, int height) {
    QLabel* caption = nullptr;
    QWidget* box = labelled_box(parent, label, pady, &caption);
    auto* entry = new QLineEdit(box);
    style_entry(entry, 13, height);
    entry->setPlaceholderText(placeholder);
    // Only the first character of show is used, as the mask, and the sheet wants its code as a
    // number: "*" becomes 42. The check for empty also guards at(0).
    if (!show.isEmpty()) {
        entry->setEchoMode(QLineEdit::Password);
        // setStyleSheet() replaces the sheet that style_entry() set, so the base rules are
        // repeated in front of the extra one.
        entry->setStyleSheet(
            entry_style_sheet() +
            QStringLiteral("QLineEdit{lineedit-password-character:%1;}").arg(show.at(0).unicode()));
    }
    if (!value.isEmpty())
        entry->setText(value);
    if (caption)
        label_control(caption, entry);
    box->layout()->addWidget(entry);
    return entry;
}

// The second filter lets the user reach files with other extensions.
QStringList media_filters() {
    return {QStringLiteral("图片 / 视频 (*.png *.jpg *.jpeg *.webp *.mp4 *.mov)"),
            QStringLiteral("全部文件 (*)")};
}

// Any kind other than "dir" opens the file picker. A cancelled picker returns empty text, and the
// entry then keeps what it had.
void browse_into(QLineEdit* entry, const QString& kind) {
    const QString chosen = kind == QLatin1String("dir") ? pick_dir(entry) : pick_file(entry, media_filters());
    if (!chosen.isEmpty())
        entry->setText(chosen);
}

QLineEdit* path_field(QWidget* parent, const QString& label, const QString& value, const QString& kind,
                      Pad pady) {
    QLabel* caption = nullptr;
    QWidget* box = labelled_box(parent, label, pady, &caption);
    auto* row = new QWidget(box);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* entry = new QLineEdit(row);
    style_entry(entry, 12, 36);
    if (!value.isEmpty())
        entry->setText(value);
    // A local copy, so the smaller font applies to this button alone.
    ButtonStyle browse_style = ghost_style();
    browse_style.font_size = 11;
    // No handler is passed here, because the click is connected below with the entry as context:
    // Qt drops that connection when the entry is destroyed, so the lambda cannot use a dead
    // pointer.
    QPushButton* browse = button(row, QStringLiteral("浏览"), {}, 58, 36, browse_style);
    browse->setObjectName("browse");
    QObject::connect(browse, &QPushButton::clicked, entry, [entry, kind] { browse_into(entry, kind); });
    // The stretch gives spare width to the entry; the button keeps its 58.
    layout->addWidget(entry, 1);
    layout->addWidget(browse);
    if (caption) {
        label_control(caption, entry);
        // Two "浏览" buttons in one dialog stay distinguishable for assistive technology.
        browse->setAccessibleDescription(caption->text());
    }
    box->layout()->addWidget(row);
    return entry;
}

// ---- drop-down --------------------------------------------------------------------------------

Combo::Combo(QWidget* parent, double font_size, int height) : QComboBox(parent) {
    setEditable(false);
    setFont(F(font_size));
    setFixedHeight(height);
    // The right padding of 40 is the 30 of the drop-down button plus the same 10 as on the left,
    // so long text stops before the button. The style's own arrow is switched off because
    // paintEvent() draws one.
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
    // The popup list is a separate widget and gets the font explicitly.
    view()->setFont(F(font_size));
    focus_ring(this);
}

// The base class paints first, so that the chevron lands on top of the button background.
void Combo::paintEvent(QPaintEvent* event) {
    QComboBox::paintEvent(event);
    // The arrow is drawn here so it needs no image file: a white chevron on the accent button.
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // Asking the style for the rectangle keeps the chevron centred if the button's width in the
    // sheet changes.
    const QRect arrow = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(isEnabled() ? QColor("#ffffff") : QColor("#d5e6ec"), 1.8);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    // The chevron is 8 wide and 4 deep around this point: with the centre at x = 115 it runs 111,
    // 115, 119.
    const QPointF c = QRectF(arrow).center();
    QPainterPath chevron;
    chevron.moveTo(c.x() - 4, c.y() - 2);
    chevron.lineTo(c.x(), c.y() + 2);
    chevron.lineTo(c.x() + 4, c.y() - 2);
    painter.drawPath(chevron);
}

Combo* combo(QWidget* parent, const QString& label, const QStringList& values, const QString& current,
             Pad pady, int width) {
    QLabel* caption = nullptr;
    QWidget* box = labelled_box(parent, label, pady, &caption);
    auto* drop = new Combo(box);
    // An empty list becomes one blank entry, so the popup has a row to show.
    drop->addItems(values.isEmpty() ? QStringList{QString()} : values);
    // findText() gives -1 for a value not in the list. The box then shows no selection instead of
    // silently taking the first entry.
    drop->setCurrentIndex(drop->findText(current));
    drop->setMinimumWidth(width);
    drop->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (caption)
        label_control(caption, drop);
    box->layout()->addWidget(drop);
    return drop;
}

// ---- switch -----------------------------------------------------------------------------------

namespace {
// sizeHint() and paintEvent() both measure with these, which keeps the caption inside the space
// that was asked for.
constexpr int TRACK_W = 36;
constexpr int TRACK_H = 18;
constexpr int CAPTION_GAP = 8;
} // namespace

Switch::Switch(QWidget* parent, const QString& caption)
    : QAbstractButton(parent), off_color_(FAINT), on_color_(FAINT) {
    setCheckable(true);
    setText(caption);
    setFont(F(10));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    focus_ring(this);
    // toggled fires on every change of state, by click or from code, so listeners of value_changed
    // hear of both.
    connect(this, &QAbstractButton::toggled, this, [this] { emit value_changed(value()); });
}

// Colours do not affect the size, so a repaint is enough; a new font needs updateGeometry(), as
// the caption's width changes.
void Switch::set_caption_colors(const QString& off, const QString& on) {
    off_color_ = off;
    on_color_ = on;
    update();
}

void Switch::set_caption_font(double size) {
    setFont(F(size));
    updateGeometry();
}

// The 2 extra pixels leave one on each side of the track for the focus ring. A caption 20 wide
// gives 38 + 8 + 20 = 66; it is painted from x = 37 + 8 = 45, leaving 21 for it.
QSize Switch::sizeHint() const {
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
    // The knob is 14 across with 2 of track showing around it, so its left edge is at 3 when off
    // and at 37 - 2 - 14 = 21 when on.
    const qreal knob = TRACK_H - 4;
    const qreal knob_x = on ? track.right() - 2 - knob : track.left() + 2;
    painter.setBrush(QColor("#ffffff"));
    painter.drawEllipse(QRectF(knob_x, track.top() + 2, knob, knob));
    // An unset property reads as false, so no ring is drawn. The ring lies 1 outside the track,
    // and its radius grows by 1 as well to keep the curves parallel.
    if (property("kbfocus").toBool()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(ACCENT_HOVER), 1.5));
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

Switch* make_switch(QWidget* parent, const QString& value, const QString& description) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* toggle = new Switch(row);
    // Set before the switch is returned, so a caller that connects to value_changed afterwards is
    // not told of the initial value.
    toggle->set_value(value);
    layout->addWidget(toggle);
    if (!description.isEmpty()) {
        auto* note = new QLabel(description, row);
        note->setFont(F(10));
        note->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(FAINT));
        layout->addWidget(note);
        label_control(note, toggle);
    }
    // Takes the spare width, which keeps switch and note together at the left.
    layout->addStretch(1);
    place(parent, row);
    return toggle;
}

// The label is returned unplaced; the caller adds it to a layout.
QLabel* text_label(QWidget* parent, const QString& text, double size, theme::Weight weight,
                   const QString& color) {
    auto* label = new QLabel(text, parent);
    label->setFont(F(size, weight));
    label->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(color));
    return label;
}

QLabel* hint(QWidget* parent, const QString& text) {
    auto* note = new QLabel(text, parent);
    note->setObjectName("hint");
    note->setFont(F(10));
    note->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(FAINT));
    note->setWordWrap(true);
    // Limits the line length in wide windows; longer text wraps downwards from the top left.
    note->setMaximumWidth(620);
    note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    place(parent, note);
    return note;
}

} // namespace ui
