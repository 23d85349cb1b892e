#pragma once

#include "native/kit/common.h"

#include <QString>
#include <functional>

class QFrame;
class QPushButton;
class QWidget;

namespace ui {

// How a kit button looks. The three standard looks below are starting points; a page that
// needs a variant (a red OK button, a greyed start button) copies one and changes it.
struct ButtonStyle {
    QString bg;
    QString hover;
    QString fg;
    QString border_color; // empty: no border
    int border = 0;
    int radius = 8;
    double font_size = 12;
    bool bold = false;
    QString disabled_bg; // empty: the normal background
    QString disabled_fg;
};

ButtonStyle primary_style();
ButtonStyle ghost_style();
ButtonStyle danger_style();

// A button of the given look, returned unplaced. `width` is a minimum (a longer text widens
// the button), `height` is fixed. The accessible name is the text without its padding spaces.
QPushButton* button(QWidget* parent, const QString& text, std::function<void()> command, int width,
                    int height, const ButtonStyle& style);
// Changes a button's look in place (the start button's enabled/disabled look, say).
void restyle(QPushButton* button, const ButtonStyle& style);

QPushButton* primary_button(QWidget* parent, const QString& text, std::function<void()> command = {},
                            int width = 118, int height = 36);
QPushButton* ghost_button(QWidget* parent, const QString& text, std::function<void()> command = {},
                          int width = 100, int height = 36);
QPushButton* danger_button(QWidget* parent, const QString& text, std::function<void()> command = {},
                           int width = 100, int height = 36);

// A 1-pixel LINE separator across the parent, with `pady` space around it; places itself.
QFrame* hline(QWidget* parent, Pad pady = {6, 10});

// A title (bold, `size`) with an optional description under it; places itself.
QWidget* title_block(QWidget* parent, const QString& title, const QString& desc = {}, double size = 17);

} // namespace ui
