// The settings page's `basic` and `service` sections.
#include "app/db/setting_keys.h"
#include "native/kit/ui.h"
#include "native/pages/settings/settings_options.h"
#include "native/pages/settings/settings_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace native {

using namespace theme;

namespace {

// The small accent buttons beside a row's control ("测试", "保存并检测").
ui::ButtonStyle action_style() {
    // Works on a copy of the primary style and overrides two fields, so the buttons keep its other
    // attributes and other primary buttons stay as they are.
    ui::ButtonStyle style = ui::primary_style();
    style.font_size = 11;
    style.bold = false;
    return style;
}

} // namespace

void SettingsPage::sec_basic(QWidget* body) {
    rows_.combo_row(body, QStringLiteral("启动页"), db::key::start_page, rules::START,
                    QStringLiteral("打开客户端后默认进入的页面"));
    rows_.path_row(body, QStringLiteral("默认输出目录"), db::key::output_dir,
                   QStringLiteral("所有项目的成片与交付资料存放位置"));
    rows_.switch_row(body, QStringLiteral("自动检查更新"), db::key::auto_check_update,
                     QStringLiteral("启动后静默检查新版本"));
    rows_.path_row(body, QStringLiteral("收件箱"), db::key::inbox_dir,
                   QStringLiteral("放入其中的每个剧集文件夹复制完成后自动建项目并排队；留空则不监视"));
    rows_.entry_row(body, QStringLiteral("收件箱稳定时间（秒）"), db::key::inbox_settle_seconds,
                    QStringLiteral("文件夹内容这么久没有变化才接收，避免拿走仍在复制的文件夹"),
                    QStringLiteral("60"));
    rows_.combo_row(body, QStringLiteral("收件箱默认授权方"), db::key::inbox_default_licensor,
                    settings::licensor_choices(values_.value(db::key::inbox_default_licensor)),
                    QStringLiteral("剧目信息.json 未写授权方的剧集用它"));
    rows_.switch_row(body, QStringLiteral("无备案号时等待"), db::key::inbox_hold_without_filing,
                     QStringLiteral("没有备案号的剧集先建项目，填写备案号后再开始处理"));
}

// The service address with a button that tries it.
void SettingsPage::server_row(QWidget* body) {
    const SettingRows::Row r =
        rows_.row(body, QStringLiteral("服务器地址"), QStringLiteral("公告与版本检查所连接的服务地址"));
    QLineEdit* entry = rows_.bound_entry(r.owner, db::key::server_url, 11.5);
    ui::label_control(r.label, entry);
    QPushButton* test = ui::button(
        r.owner, QStringLiteral("测试"), [this] { test_server(); }, 56, 34, action_style());
    test->setObjectName("test_server");
    test->setAccessibleDescription(QStringLiteral("测试服务器地址"));
    QHBoxLayout* side = r.right;
    side->addWidget(entry, 1);
    side->addWidget(test);
}

// Whether the text, vision and image models answer, checked on request.
void SettingsPage::model_status_row(QWidget* body) {
    const SettingRows::Row r =
        rows_.row(body, QStringLiteral("连接状态"), QStringLiteral("文本 / 画面分析 / 生图模型的接口连通性"));
    QLabel* status = ui::text_label(r.owner, settings::MODEL_STATUS_IDLE, 10.5, normal, FAINT);
    status->setObjectName("model_status");
    status->setMinimumHeight(34);
    status->setWordWrap(true);
    status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    model_status_ = status;
    QPushButton* check = ui::button(
        r.owner, QStringLiteral("保存并检测"), [this] { test_models(); }, 92, 34, action_style());
    check->setObjectName("test_models");
    check->setAccessibleDescription(QStringLiteral("连接状态"));
    // The status is read out as the check's outcome arrives.
    status->setAccessibleName(r.label->text());
    QHBoxLayout* side = r.right;
    side->addWidget(status, 1);
    side->addWidget(check, 0, Qt::AlignTop);
}

// Beyond the rows above: a trial translation with the provider and key as typed.
void SettingsPage::translate_check_row(QWidget* body) {
    const SettingRows::Row r =
        rows_.row(body, QStringLiteral("翻译检测"), QStringLiteral("用所填翻译服务与密钥翻译一句话"));
    QLabel* status = ui::text_label(r.owner, settings::MODEL_STATUS_IDLE, 10.5, normal, FAINT);
    status->setObjectName("translate_status");
    status->setMinimumHeight(34);
    status->setWordWrap(true);
    status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    status->setAccessibleName(r.label->text());
    translate_status_ = status;
    QPushButton* check = ui::button(
        r.owner, QStringLiteral("检测翻译"), [this] { test_translation(); }, 92, 34, action_style());
    check->setObjectName("test_translation");
    check->setAccessibleDescription(QStringLiteral("翻译检测"));
    r.right->addWidget(status, 1);
    r.right->addWidget(check, 0, Qt::AlignTop);
}

void SettingsPage::sec_service(QWidget* body) {
    server_row(body);
    rows_.combo_row(body, QStringLiteral("模型服务"), db::key::model_provider, rules::PROVIDER,
                    QStringLiteral("每个客户填写自己的 API 接口；选择平台会带出推荐地址，仍可修改"), 340,
                    [this](const QString& value) { on_provider(value); });
    rows_.entry_row(body, QStringLiteral("模型 API 地址"), db::key::model_api_base,
                    QStringLiteral("OpenAI 兼容接口地址（/v1 结尾）"),
                    QStringLiteral("https://api.example.com/v1"));
    rows_.entry_row(body, QStringLiteral("API Key"), db::key::model_api_key,
                    QStringLiteral("仅保存在本机，不会上传服务器"), QStringLiteral("sk-…"),
                    QStringLiteral("•"));
    rows_.entry_row(body, QStringLiteral("文本模型 ID"), db::key::model_name, QStringLiteral("可填写"),
                    QStringLiteral("如 gemini-3.8-flash / gpt-4o-mini"));
    rows_.entry_row(body, QStringLiteral("画面分析模型 ID"), db::key::vision_model_id,
                    QStringLiteral("需使用所选平台支持的视觉模型"), QStringLiteral("如 gpt-5.6-terra"));
    rows_.entry_row(body, QStringLiteral("封面生图模型"), db::key::cover_model,
                    QStringLiteral("默认生图模型"), QStringLiteral("如 gpt-image-2"));
    rows_.switch_row(body, QStringLiteral("生图模型自动轮换"), db::key::cover_rotate_enabled,
                     QStringLiteral("默认模型无可用通道时，按下面顺序自动切换"));
    rows_.entry_row(body, QStringLiteral("备用生图模型 1"), db::key::cover_backup_1, {},
                    QStringLiteral("如 gpt-image-2-vip"));
    rows_.entry_row(body, QStringLiteral("备用生图模型 2"), db::key::cover_backup_2, {},
                    QStringLiteral("如 gemini-nano-banana-2.1"));
    rows_.entry_row(body, QStringLiteral("备用生图模型 3"), db::key::cover_backup_3, {},
                    QStringLiteral("如 nano_banana_2"));
    // The order as it was when the section was built; it follows the values at the next build.
    rows_.note(body, settings::cover_order_line(values_))->setObjectName("cover_order");
    rows_.switch_row(body, QStringLiteral("生成后核对封面与剧情"), db::key::cover_review_enabled,
                     QStringLiteral("默认关闭；仅在明确矛盾时追加一次生图"));
    model_status_row(body);
    rows_.combo_row(body, QStringLiteral("翻译服务"), db::key::translate_provider, rules::TRANSLATE);
    rows_.entry_row(body, QStringLiteral("翻译密钥"), db::key::translate_key,
                    QStringLiteral("百度 / DeepL 等平台密钥"), {}, QStringLiteral("•"));
    rows_.switch_row(body, QStringLiteral("OCR 文字识别"), db::key::ocr_enabled,
                     QStringLiteral("对画面文字做识别与提取"));
    translate_check_row(body);
}

} // namespace native
