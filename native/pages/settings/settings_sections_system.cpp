// The settings page's `docs` and `system` sections.
#include "app/db/setting_keys.h"
#include "app/db/store.h"
#include "app/device.h"
#include "app/log/app_log.h"
#include "app/version.h"
#include "native/kit/ui.h"
#include "native/pages/settings/settings_options.h"
#include "native/pages/settings/settings_page.h"
#include "native/shell/main_view.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace native {

using namespace theme;

void SettingsPage::sec_docs(QWidget* body) {
    // The argument "file" asks for a file; directory rows elsewhere on the page omit it.
    rows_.path_row(body, QStringLiteral("资料 Logo"), db::key::doc_logo_path,
                   QStringLiteral("用于交付资料页眉"), QStringLiteral("file"));
    rows_.entry_row(body, QStringLiteral("签署人"), db::key::doc_signer, QStringLiteral("交付资料落款"));
    rows_.entry_row(body, QStringLiteral("联系电话"), db::key::doc_contact);
    rows_.entry_row(body, QStringLiteral("页脚文字"), db::key::doc_footer,
                    QStringLiteral("如：XX 影视 · 内部资料"));
    rows_.switch_row(body, QStringLiteral("工程图包含封面"), db::key::doc_include_cover);
    rows_.switch_row(body, QStringLiteral("生成后自动打开文件夹"), db::key::doc_open_after_generate);
}

void SettingsPage::sec_system(QWidget* body) {
    rows_.info_row(body, QStringLiteral("软件版本"), settings::version_text(QLatin1String(vantorel::VERSION)),
                   true, QStringLiteral("version"));
    rows_.info_row(body, QStringLiteral("设备名称"), device::label(), true, QStringLiteral("device"));

    auto* buttons = new QWidget(body);
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 6, 0, 12);
    row->setSpacing(10);
    QPushButton* update = ui::ghost_button(
        buttons, QStringLiteral("检查更新"), [this] { shell()->check_update(false); }, 96, 32);
    update->setObjectName("system_check_update");
    QPushButton* data = ui::ghost_button(
        buttons, QStringLiteral("打开数据目录"), [this] { ui::open_or_say(this, db::data_dir()); }, 112, 32);
    data->setObjectName("open_data_dir");
    QPushButton* logs = ui::ghost_button(
        buttons, QStringLiteral("打开日志目录"),
        [this] {
            const QString folder = applog::log_dir(db::data_dir());
            QDir().mkpath(folder);
            ui::open_or_say(this, folder);
        },
        112, 32);
    logs->setObjectName("open_log_dir");
    // The folder as typed, unsaved edits included.
    QPushButton* output = ui::ghost_button(
        buttons, QStringLiteral("打开输出目录"),
        [this] { ui::open_or_say(this, rules::single_line(values_.value(db::key::output_dir)).trimmed()); },
        112, 32);
    output->setObjectName("open_output_dir");
    row->addWidget(update);
    row->addWidget(data);
    row->addWidget(logs);
    row->addWidget(output);
    row->addStretch(1);
    ui::place(body, buttons);

    QLabel* probe = ui::text_label(body, settings::FFMPEG_PROBING, 10, normal, FAINT);
    probe->setObjectName("ffmpeg_status");
    probe->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    probe->setContentsMargins(0, 0, 0, 12);
    ui::place(body, probe);
    ffmpeg_label_ = probe;
    probe_ffmpeg();

    rows_.entry_row(body, QStringLiteral("代理地址"), db::key::proxy_url,
                    QStringLiteral("HTTP 代理，留空则直连"), QStringLiteral("http://127.0.0.1:7890"));
    rows_.combo_row(body, QStringLiteral("日志级别"), db::key::log_level, rules::LOGLEVEL);
}

} // namespace native
