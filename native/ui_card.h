#pragma once

#include "native/theme.h"

#include <QFrame>
#include <QString>
#include <optional>

class QLabel;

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

} // namespace ui
