#pragma once

#include "native/kit/theme.h"

#include <QFrame>
#include <QString>
#include <optional>

class QLabel;

namespace ui {

// A rounded label: status badges, header chips. Returned unplaced.
class Pill : public QFrame {
    Q_OBJECT
public:
    explicit Pill(QWidget* master, const QString& text = {}, const QString& fg = theme::SOFT,
                  const QString& color = theme::MUTED, int height = 22, double font_size = 9.5, int padx = 8);

    // Replaces whichever of text, background (`fg`) and text colour are given.
    void set(const std::optional<QString>& text = std::nullopt,
             const std::optional<QString>& fg = std::nullopt,
             const std::optional<QString>& color = std::nullopt);

    QString text() const;
    QString fg() const { return fg_; }
    QString color() const { return color_; }
    int radius() const { return radius_for(height_); }
    QLabel* label() const { return label_; }

    // height ÷ 3 rounded down, or 4 when that is 0.
    static int radius_for(int height);

private:
    void apply();

    QLabel* label_;
    QString fg_;
    QString color_;
    int height_;
};

// A chip: a CARD pill in MUTED text (30 high, font 10, padding 12), placed right of what the
// parent's row already holds, 8 apart.
Pill* chip(QWidget* parent, const QString& text);

} // namespace ui
