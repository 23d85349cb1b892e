#include "native/pages/settings/profile_dialog.h"

#include "app/rules/profile_book.h"
#include "native/kit/ui.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace native {

using namespace theme;

namespace {

const QString BY_SOURCE = QStringLiteral("沿用素材文件名");
const QString BY_EPISODE = QStringLiteral("剧名 - 第N集");

QWidget* column_in(QGridLayout* grid, QWidget* parent, int column) {
    auto* holder = new QWidget(parent);
    ui::stack_layout(holder);
    grid->addWidget(holder, 0, column, Qt::AlignTop);
    return holder;
}

ui::Switch* switch_row(QWidget* parent, const char* name, const QString& caption, bool on) {
    ui::Switch* s = ui::make_switch(parent, on ? QStringLiteral("1") : QStringLiteral("0"), caption);
    s->setObjectName(name);
    s->setAccessibleName(caption);
    return s;
}

} // namespace

ProfileDialog::ProfileDialog(QWidget* parent, const db::Profile& start, const std::optional<QString>& editing)
    : ui::Dialog(parent, QStringLiteral("交付配置"), 640, 500), editing_(editing) {
    setObjectName("profile_dialog");
    ui::title_block(
        body, editing ? QStringLiteral("修改交付配置") : QStringLiteral("新建交付配置"),
        QStringLiteral(
            "主交付按设置制作；选用此配置的项目在同一次解码中另出一份，放在输出目录下以名称命名的子目录。"));
    ui::hline(body);
    auto* form = new QWidget(body);
    auto* grid = new QGridLayout(form);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(18);
    QWidget* left = column_in(grid, form, 0);
    QWidget* right = column_in(grid, form, 1);
    ui::place(body, form);

    name_ = ui::field(left, QStringLiteral("名称（也是子目录名）"), start.name, QStringLiteral("如：快手"));
    name_->setObjectName("name");
    size_ =
        ui::field(left, QStringLiteral("分辨率"), start.output_spec, QStringLiteral("720x1280，或 original"));
    size_->setObjectName("output_spec");
    fps_ = ui::field(left, QStringLiteral("帧率上限"), start.fps_limit.value_or(QStringLiteral("auto")),
                     QStringLiteral("auto 保持源帧率；1–120"));
    fps_->setObjectName("fps_limit");
    bitrate_ = ui::field(left, QStringLiteral("码率上限"), start.bitrate.value_or(QStringLiteral("auto")),
                         QStringLiteral("auto 不限；如 2000k、2.5M"));
    bitrate_->setObjectName("bitrate");
    crf_ = ui::field(right, QStringLiteral("恒定质量（CRF）"),
                     start.crf ? QString::number(*start.crf) : QString(),
                     QStringLiteral("0–51；留空与主交付相同"));
    crf_->setObjectName("crf");
    naming_ = ui::combo(right, QStringLiteral("文件命名"), {BY_SOURCE, BY_EPISODE},
                        start.output_naming.value_or(QString()) == QLatin1String("episode") ? BY_EPISODE
                                                                                            : BY_SOURCE);
    naming_->setObjectName("output_naming");
    formats_ = ui::field(right, QStringLiteral("字幕格式"), start.subtitle_formats.value_or(QString()),
                         QStringLiteral("srt,vtt；留空不交付字幕文件"));
    formats_->setObjectName("subtitle_formats");
    languages_ =
        ui::field(right, QStringLiteral("必带字幕语言"), start.subtitle_languages.value_or(QString()),
                  QStringLiteral("如 en（译文字幕需开启字幕翻译）"));
    languages_->setObjectName("subtitle_languages");

    burn_ = switch_row(body, "burn_subtitles", QStringLiteral("把素材字幕烧录进画面"),
                       start.burn_subtitles.value_or(0) != 0);
    watermark_ = switch_row(body, "watermark", QStringLiteral("叠加主交付的水印（设置中开启时）"),
                            start.watermark.value_or(1) != 0);
    filing_ = switch_row(body, "filing_number", QStringLiteral("每集开头显示项目备案号（项目有备案号时）"),
                         start.filing_number.value_or(1) != 0);
    body_layout()->addStretch(1);
    add_cancel_and(QStringLiteral("保存"), "save_profile", 96, [this] { save(); });
    name_->setFocus();
}

db::Profile ProfileDialog::typed() const {
    db::Profile p = rules::new_profile();
    p.name = name_->text();
    p.output_spec = size_->text();
    p.fps_limit = fps_->text();
    p.bitrate = bitrate_->text();
    const QString crf = crf_->text().trimmed();
    bool ok = false;
    const int value = crf.toInt(&ok);
    // A text that is no number is refused by the rules as out of range.
    p.crf = crf.isEmpty() ? std::nullopt : std::optional<qint64>(ok ? value : -1);
    p.output_naming =
        naming_->currentText() == BY_EPISODE ? QStringLiteral("episode") : QStringLiteral("source");
    p.subtitle_formats = formats_->text();
    p.subtitle_languages = languages_->text();
    p.burn_subtitles = burn_->isChecked() ? 1 : 0;
    p.watermark = watermark_->isChecked() ? 1 : 0;
    p.filing_number = filing_->isChecked() ? 1 : 0;
    return p;
}

void ProfileDialog::save() {
    std::variant<db::Profile, rules::Refusal> result;
    try {
        result = rules::save_profile(editing_, typed());
    } catch (const std::exception& e) {
        ui::alert(this, QStringLiteral("保存失败"),
                  QStringLiteral("写入交付配置失败：%1").arg(QString::fromUtf8(e.what())));
        return;
    }
    if (const auto* refusal = std::get_if<rules::Refusal>(&result)) {
        ui::alert(this, refusal->title, refusal->message);
        return;
    }
    saved_ = std::get<db::Profile>(result);
    accept();
}

} // namespace native
