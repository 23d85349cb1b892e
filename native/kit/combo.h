#pragma once

#include <QComboBox>

namespace ui {

// The kit's read-only drop-down: a bordered box with an accent arrow button.
class Combo : public QComboBox {
    Q_OBJECT
public:
    explicit Combo(QWidget* parent, double font_size = 12, int height = 36);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace ui
