/*
 * Builds the kit's buttons, separator and title block. A ButtonStyle is turned into one style
 * sheet plus a font, which restyle can apply again later to change the look of a live button. The
 * three named button functions differ in the style they pass to button(). Buttons are returned for
 * the caller to place, while the separator and title block add themselves to the parent's layout.
 */
#include "native/kit/buttons.h"

#include "native/kit/theme.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace ui {

using namespace theme;

// The three standard looks leave disabled_bg empty, so a disabled button keeps its background and
// differs by its text colour alone.
ButtonStyle primary_style() {
    ButtonStyle s;
    s.bg = ACCENT;
    s.hover = ACCENT_HOVER;
    s.fg = "#ffffff";
    s.bold = true;
    s.disabled_fg = "#a7cfda";
    return s;
}

ButtonStyle ghost_style() {
    ButtonStyle s;
    s.bg = SOFT;
    s.hover = "#eef2f7";
    s.fg = TEXT;
    s.border = 1;
    s.border_color = LINE;
    s.disabled_fg = FAINT;
    return s;
}

ButtonStyle danger_style() {
    ButtonStyle s;
    s.bg = ERR_SOFT;
    s.hover = "#fecaca";
    s.fg = ERR;
    s.disabled_fg = "#e7a3a3";
    return s;
}

namespace {

QString sheet(const ButtonStyle& s) {
    const QString border = s.border > 0 ? QStringLiteral("%1px solid %2").arg(s.border).arg(s.border_color)
                                        : QStringLiteral("none");
    // The keyboard focus ring replaces the border with a 2-pixel accent (or darker) frame; the
    // padding shrinks by the same amount so the text does not move.
    const QString ring = s.bg == QLatin1String(ACCENT) ? QStringLiteral("#083f4f") : QString(ACCENT);
    // Chained arg calls fill the lowest numbers still open: the first takes %1 to %3, the radius
    // %4, the last %5 to %8. Inserting a placeholder means renumbering and keeping that order. The
    // kbfocus rule matches the property that focus_ring maintains.
    return QStringLiteral(
               "QPushButton{background:%1;color:%2;border:%3;border-radius:%4px;padding:0 12px;outline:none;}"
               "QPushButton:hover{background:%5;}"
               "QPushButton:pressed{background:%5;}"
               "QPushButton:disabled{background:%6;color:%7;}"
               "QPushButton[kbfocus=\"true\"]{border:2px solid %8;padding:0 10px;}")
        .arg(s.bg, s.fg, border)
        .arg(s.radius)
        .arg(s.hover, s.disabled_bg.isEmpty() ? s.bg : s.disabled_bg,
             s.disabled_fg.isEmpty() ? s.fg : s.disabled_fg, ring);
}

} // namespace

// Replaces the whole sheet, focus rule included, and leaves the kbfocus property alone, so a
// button restyled while it has the keyboard focus keeps its ring.
void restyle(QPushButton* b, const ButtonStyle& style) {
    b->setStyleSheet(sheet(style));
    b->setFont(font_px(style.font_size, style.bold ? bold : normal));
}

QPushButton* button(QWidget* parent, const QString& text, std::function<void()> command, int width,
                    int height, const ButtonStyle& style) {
    auto* b = new QPushButton(text, parent);
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    b->setMinimumWidth(width);
    b->setFixedHeight(height);
    b->setCursor(Qt::PointingHandCursor);
    // In a QDialog push buttons are auto-default unless told otherwise, and Enter in a text field
    // could then press one.
    b->setAutoDefault(false);
    if (text.trimmed() != text)
        b->setAccessibleName(text.trimmed());
    restyle(b, style);
    focus_ring(b);
    // An empty std::function would throw when called, so without a command nothing is connected.
    // The button is also the context object, which ends the connection and frees the captured
    // command when it is destroyed.
    if (command)
        QObject::connect(b, &QPushButton::clicked, b, [command = std::move(command)] { command(); });
    return b;
}

QPushButton* primary_button(QWidget* parent, const QString& text, std::function<void()> command, int width,
                            int height) {
    return button(parent, text, std::move(command), width, height, primary_style());
}

QPushButton* ghost_button(QWidget* parent, const QString& text, std::function<void()> command, int width,
                          int height) {
    return button(parent, text, std::move(command), width, height, ghost_style());
}

QPushButton* danger_button(QWidget* parent, const QString& text, std::function<void()> command, int width,
                           int height) {
    return button(parent, text, std::move(command), width, height, danger_style());
}

// The parent must not be null, as stack_layout reads its layout at once. The padding applies in a
// vertical layout; in a parent with another kind of layout the line is added without it.
QFrame* hline(QWidget* parent, Pad pady) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setFrameShape(QFrame::NoFrame);
    line->setStyleSheet(QStringLiteral("background:%1;border:none;").arg(LINE));
    if (QVBoxLayout* layout = stack_layout(parent)) {
        layout->addSpacing(pady.before);
        layout->addWidget(line);
        layout->addSpacing(pady.after);
    } else {
        place(parent, line);
    }
    return line;
}

// With a null parent the block is built but not placed, and the caller owns it. An empty
// description adds neither a label nor the 2-pixel gap.
QWidget* title_block(QWidget* parent, const QString& title, const QString& desc, double size) {
    auto* block = new QWidget(parent);
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* heading = new QLabel(title, block);
    heading->setObjectName("title");
    heading->setFont(font_px(size, bold));
    heading->setStyleSheet(QStringLiteral("color:%1;").arg(TEXT));
    layout->addWidget(heading);
    if (!desc.isEmpty()) {
        auto* note = new QLabel(desc, block);
        note->setObjectName("desc");
        note->setFont(font_px(11));
        note->setStyleSheet(QStringLiteral("color:%1;").arg(MUTED));
        note->setWordWrap(true);
        // Keeps lines readable on a wide page: beyond this width the description wraps.
        note->setMaximumWidth(760);
        layout->addSpacing(2);
        layout->addWidget(note);
    }
    place(parent, block);
    return block;
}

} // namespace ui
