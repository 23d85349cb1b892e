#pragma once

#include "app/pipeline/preview.h"

#include <QPixmap>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <variant>

class QLabel;
class QPushButton;
class QTemporaryDir;

namespace native {

// "生成预览帧": one frame of a series' first episode with the filing number and the watermark as
// its transcode would draw them, rendered by FFmpeg on a thread of its own and shown as a
// thumbnail (a click opens the picture itself). Used by the new-project and batch dialogs and
// the detail card's preview.
class PreviewPane : public QWidget {
    Q_OBJECT
public:
    // What to render, asked when the button is pressed (the folder and number as they are
    // then), or why nothing can be (shown instead). The output file is the pane's own.
    using Inputs = std::function<std::variant<pipeline::PreviewInput, QString>()>;
    PreviewPane(QWidget* parent, Inputs inputs, int thumbnail_height = 150);
    ~PreviewPane() override;

    // Starts a rendering (nothing while one is out).
    void render();
    bool busy() const { return busy_; }
    // The line under the picture: what it shows, or why there is none.
    QString status() const;
    // The picture shown; null before the first rendering or after a failed one.
    QPixmap picture() const { return picture_; }
    // The file the last rendering wrote; empty when none did.
    QString file() const { return file_; }

signals:
    // A rendering ended, with a picture or with its reason.
    void finished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void done(const std::variant<pipeline::PreviewFrame, QString>& outcome);
    void show_status(const QString& text, const char* color);

    Inputs inputs_;
    int thumbnail_height_;
    std::shared_ptr<QTemporaryDir> folder_; // shared with a rendering still out when the pane goes
    bool busy_ = false;
    int renders_ = 0;
    QPixmap picture_;
    QString file_;
    QPushButton* button_ = nullptr;
    QLabel* image_ = nullptr;
    QLabel* status_ = nullptr;
};

} // namespace native
