#include "native/pages/projects/project_dialog.h"

#include "app/db/error.h"
#include "app/db/profiles.h"
#include "app/db/projects.h"
#include "app/db/settings.h"
#include "app/life/transitions.h"
#include "app/pipeline/work_queue.h"
#include "app/rules/episode_files.h"
#include "app/rules/episode_numbers.h"
#include "app/rules/filing_number.h"
#include "app/rules/new_project.h"
#include "app/rules/ocr_band.h"
#include "app/rules/start_time.h"
#include "native/kit/ui.h"
#include "native/pages/projects/preview_pane.h"
#include "native/pages/projects/profile_choice.h"
#include "native/pages/projects/start_time_field.h"
#include "native/shell/app.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace native {

using namespace theme;

namespace {

const QString PREVIEW_IDLE = QStringLiteral("选择目录后可预览分集数量");

} // namespace

ProjectDialog::ProjectDialog(QWidget* parent, App& /*app*/)
    : ui::Dialog(parent, QStringLiteral("新建项目"), 560, 700) {
    setObjectName("project_dialog");

    ui::title_block(body, QStringLiteral("新建短剧项目"),
                    QStringLiteral("选择素材目录后，软件会按文件名顺序自动生成分集并开始批量处理。"));
    ui::hline(body);
    name_ = ui::field(body, QStringLiteral("项目名称"), {}, QStringLiteral("如：霸总的隐婚妻"));
    name_->setObjectName("name");
    folder_ = ui::path_field(body, QStringLiteral("素材目录"));
    folder_->setObjectName("folder");
    licensor_ = ui::combo(body, QStringLiteral("授权方（可选）"), licensors_.shown(), LicensorChoices::NONE);
    licensor_->setObjectName("licensor");
    filing_ = ui::field(body, QStringLiteral("备案号（可选）"), {},
                        QStringLiteral("如：（2025）某微短剧备字第 001 号"));
    filing_->setObjectName("filing_no");
    band_ = ui::field(body, QStringLiteral("硬字幕区域（可选）"), {},
                      QStringLiteral("画面高度的百分比，如 70-90；留空自动查找"));
    band_->setObjectName("ocr_band");
    band_->setToolTip(QStringLiteral("开启「OCR 文字识别」后，从这一范围读取画面中的硬字幕"));
    start_at_ = new StartTimeField(body);
    profiles_ = new ProfileChoice(body);
    ui::place(body, profiles_);
    preview_ = new QLabel(PREVIEW_IDLE, body);
    preview_->setObjectName("preview");
    preview_->setFont(font_px(10.5));
    preview_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    preview_->setWordWrap(true);
    set_preview(PREVIEW_IDLE, MUTED);
    ui::place(body, preview_);
    // What the names' numbers say (gaps, doubles) and what the scan left out; it warns, the
    // project can still be created.
    notes_ = new QLabel(body);
    notes_->setObjectName("numbering");
    notes_->setFont(font_px(10.5));
    notes_->setWordWrap(true);
    notes_->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(QLatin1String(WARN)));
    notes_->hide();
    ui::place(body, notes_);
    // The first episode with the number and the watermark as they will be drawn.
    ui::place(body,
              new PreviewPane(
                  body,
                  [this]() -> std::variant<pipeline::PreviewInput, QString> {
                      const QString folder = folder_->text().trimmed();
                      if (folder.isEmpty())
                          return QStringLiteral("请先选择素材目录");
                      try {
                          return pipeline::PreviewInput{folder, filing_->text(), db::get_settings(), {}};
                      } catch (const std::exception& e) {
                          return QString::fromUtf8(e.what());
                      }
                  },
                  120));
    body_layout()->addStretch(1);

    // The preview follows the folder entry when it loses focus, and right after a pick from
    // "浏览" (which leaves the focus on the button, so the entry's focus loss came too early).
    folder_->installEventFilter(this);
    if (auto* browse = folder_->parentWidget()->findChild<QPushButton*>("browse"))
        connect(browse, &QPushButton::clicked, this, [this] { scan(); });

    add_cancel_and(QStringLiteral("创建并开始"), "create", 112, [this] { create(); });
    name_->setFocus();
}

bool ProjectDialog::eventFilter(QObject* watched, QEvent* event) {
    // The event is only observed. It still goes on to the base class, so the entry handles its
    // loss of focus as usual.
    if (watched == folder_ && event->type() == QEvent::FocusOut)
        scan();
    return ui::Dialog::eventFilter(watched, event);
}

// Setting the text moves no focus, so the event filter would not notice it and the scan has to be
// called here.
void ProjectDialog::prefill(const QString& folder) {
    folder_->setText(folder);
    scan();
}

void ProjectDialog::set_preview(const QString& text, const char* color) {
    preview_->setText(text);
    preview_->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(QLatin1String(color)));
}

// On Windows "D:\素材\霸总\" is cleaned to "D:/素材/霸总", which gives 霸总. Without cleanPath the trailing
// separator would make fileName() empty.
QString ProjectDialog::folder_name(const QString& path) {
    return QFileInfo(QDir::cleanPath(QDir::fromNativeSeparators(path.trimmed()))).fileName();
}

void ProjectDialog::scan() {
    const QString path = folder_->text().trimmed();
    if (path.isEmpty()) {
        set_preview(PREVIEW_IDLE, MUTED);
        return;
    }
    rules::FolderScan scanned;
    try {
        scanned = rules::scan_folder(path);
    } catch (const std::exception&) {
        // A folder that cannot be listed previews like an empty one.
    }
    const QStringList& files = scanned.files;
    const QString notes = rules::scan_notes(scanned.files, scanned.skipped);
    notes_->setText(notes);
    notes_->setAccessibleName(notes);
    notes_->setVisible(!notes.isEmpty());
    if (files.isEmpty()) {
        set_preview(QStringLiteral("该目录下没有可识别的视频文件"), ERR);
        return;
    }
    qint64 total = 0;
    for (const QString& file : files) {
        const QFileInfo info(file);
        if (info.exists())
            total += info.size();
    }
    set_preview(QStringLiteral("已识别 %1 个视频文件 · 合计 %2").arg(files.size()).arg(ui::fmt_size(total)),
                OK);
    if (name_->text().trimmed().isEmpty())
        name_->setText(folder_name(path));
}

void ProjectDialog::create() {
    const auto checked = rules::check_new_project(name_->text(), folder_->text());
    if (const auto* refusal = std::get_if<rules::Refusal>(&checked)) {
        ui::alert(this, refusal->title, refusal->message);
        return;
    }
    const auto filing = rules::check_filing_no(filing_->text());
    if (const auto* refusal = std::get_if<rules::Refusal>(&filing)) {
        ui::alert(this, refusal->title, refusal->message);
        return;
    }
    const auto band = rules::check_ocr_band(band_->text());
    if (const auto* refusal = std::get_if<rules::Refusal>(&band)) {
        ui::alert(this, refusal->title, refusal->message);
        return;
    }
    const QDateTime now = QDateTime::currentDateTime();
    const auto start_at = start_at_->value(now);
    if (const auto* refusal = std::get_if<rules::Refusal>(&start_at)) {
        ui::alert(this, refusal->title, refusal->message);
        return;
    }
    const std::optional<QDateTime> when = std::get<std::optional<QDateTime>>(start_at);
    const auto& project = std::get<rules::NewProject>(checked);
    qint64 id = 0;
    try {
        id = db::create_project(project.name, project.source_dir,
                                licensors_.licensor(licensor_->currentText()), project.files.size(),
                                std::get<QString>(filing), std::get<QString>(band));
    } catch (const std::exception& error) {
        ui::alert(this, QStringLiteral("创建失败"),
                  QStringLiteral("写入项目失败：%1").arg(QString::fromUtf8(error.what())));
        return;
    }
    created_ = id;
    try {
        // Before it is queued: the pool reads the time it is to wait for from the store. A
        // project whose time could not be stored is not queued, so it never starts early.
        // Before it is queued: the run reads them at its start.
        if (const QStringList chosen = profiles_->chosen(); !chosen.isEmpty())
            db::set_project_profiles(id, chosen);
        if (when) {
            life::scheduled(id, rules::stored_start_at(*when), rules::start_at_label(*when, now));
            start_label_ = rules::start_at_label(*when, now);
        }
        pipeline::enqueue_project(id);
    } catch (const std::exception& error) {
        // The project exists: it stays in the list and "开始处理" can queue it later.
        queue_error_ = QString::fromUtf8(error.what());
    }
    accept();
}

} // namespace native
