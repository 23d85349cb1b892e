#include "native/pages/projects/preview_pane.h"

#include "native/kit/ui.h"

#include <QDir>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace native {

using namespace theme;

namespace {

const QString IDLE = QStringLiteral("按当前设置画出第一集的一帧，检查备案号与水印的位置");

} // namespace

PreviewPane::PreviewPane(QWidget* parent, Inputs inputs, int thumbnail_height)
    : QWidget(parent), inputs_(std::move(inputs)), thumbnail_height_(thumbnail_height),
      folder_(
          std::make_shared<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("vantorel-preview-XXXXXX")))) {
    setObjectName("preview_pane");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 6);
    row->setSpacing(12);
    image_ = new QLabel(this);
    image_->setObjectName("preview_image");
    image_->setFixedHeight(thumbnail_height_);
    image_->setMinimumWidth(thumbnail_height_ * 9 / 16);
    image_->setAlignment(Qt::AlignCenter);
    image_->setStyleSheet(
        QStringLiteral("background:%1;border:1px solid %2;border-radius:6px;").arg(SOFT, LINE));
    image_->setAccessibleName(QStringLiteral("预览帧"));
    image_->setCursor(Qt::PointingHandCursor);
    image_->setToolTip(QStringLiteral("点击查看原图"));
    image_->installEventFilter(this);
    auto* side = new QVBoxLayout();
    side->setSpacing(6);
    button_ = ui::ghost_button(
        this, QStringLiteral("生成预览帧"), [this] { render(); }, 110, 30);
    button_->setObjectName("render_preview");
    status_ = ui::text_label(this, IDLE, 10, normal, MUTED);
    status_->setObjectName("preview_status");
    status_->setWordWrap(true);
    side->addWidget(button_, 0, Qt::AlignLeft);
    side->addWidget(status_);
    side->addStretch(1);
    row->addWidget(image_);
    row->addLayout(side, 1);
}

PreviewPane::~PreviewPane() = default;

QString PreviewPane::status() const {
    return status_->text();
}

void PreviewPane::show_status(const QString& text, const char* color) {
    status_->setText(text);
    status_->setAccessibleName(text);
    status_->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(QLatin1String(color)));
}

void PreviewPane::render() {
    if (busy_)
        return;
    auto asked = inputs_();
    if (const auto* reason = std::get_if<QString>(&asked)) {
        show_status(*reason, ERR);
        emit finished();
        return;
    }
    pipeline::PreviewInput input = std::get<pipeline::PreviewInput>(asked);
    // A file of its own each time: the picture shown is never one still being written.
    input.out_file = QDir(folder_->path()).filePath(QStringLiteral("frame-%1.png").arg(++renders_));
    busy_ = true;
    button_->setEnabled(false);
    show_status(QStringLiteral("正在生成预览帧…"), MUTED);
    QPointer<PreviewPane> self(this);
    ui::run_detached([self, input, keep = folder_] {
        const auto outcome = pipeline::render_preview(input);
        ui::hand_back([self, outcome] {
            if (self)
                self->done(outcome);
        });
    });
}

void PreviewPane::done(const std::variant<pipeline::PreviewFrame, QString>& outcome) {
    busy_ = false;
    button_->setEnabled(true);
    if (const auto* reason = std::get_if<QString>(&outcome)) {
        picture_ = QPixmap();
        file_.clear();
        image_->clear();
        show_status(*reason, ERR);
    } else {
        const auto& frame = std::get<pipeline::PreviewFrame>(outcome);
        picture_ = QPixmap(frame.file);
        file_ = frame.file;
        image_->setPixmap(picture_.scaledToHeight(thumbnail_height_ - 2, Qt::SmoothTransformation));
        image_->setMinimumWidth(image_->pixmap().width() + 2);
        show_status(pipeline::preview_caption(frame), OK);
    }
    emit finished();
}

bool PreviewPane::eventFilter(QObject* watched, QEvent* event) {
    if (watched == image_ && event->type() == QEvent::MouseButtonRelease && !file_.isEmpty())
        ui::open_path(file_);
    return QWidget::eventFilter(watched, event);
}

} // namespace native
