#pragma once

#include <QAbstractButton>
#include <QString>

namespace ui {

// A painted on/off switch with an optional caption to its right. Its value is "1" or "0".
class Switch : public QAbstractButton {
    Q_OBJECT
public:
    explicit Switch(QWidget* parent, const QString& caption = {});

    QString value() const { return isChecked() ? QStringLiteral("1") : QStringLiteral("0"); }
    // Anything but "1" is off.
    void set_value(const QString& value) { setChecked(value == QLatin1String("1")); }
    // Caption colours: `off` while off, `on` while on (FAINT for both by default).
    void set_caption_colors(const QString& off, const QString& on);
    void set_caption_font(double size);

    QSize sizeHint() const override;

signals:
    void value_changed(const QString& value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString off_color_;
    QString on_color_;
};

} // namespace ui
