#pragma once

#include "native/kit/theme.h"

#include <QLabel>

namespace ui {

// A one-line label that never widens its row: given less room than its text needs it shrinks,
// plain text cut with "…" and shown whole in its tooltip, rich text clipped at its edge. So a
// row of such lines never pushes its neighbours over each other, at any window width.
class LineLabel : public QLabel {
    Q_OBJECT
public:
    explicit LineLabel(QWidget* parent, const QString& text = {});

    QSize minimumSizeHint() const override;
    // Whether the text is cut at the present width.
    bool cut() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void follow_width();
    bool plain() const;
    QString own_tip_; // the tooltip this label gave itself (one set by its owner is left alone)
};

// A LineLabel in the page's font at `size` and `weight`, coloured, on a transparent background;
// not placed.
LineLabel* line_label(QWidget* parent, const QString& text, double size, theme::Weight weight,
                      const QString& color);

} // namespace ui
