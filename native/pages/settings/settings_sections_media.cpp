// The settings page's `transcode` and `rights` sections.
#include "app/db/companies.h"
#include "app/db/setting_keys.h"
#include "native/kit/ui.h"
#include "native/pages/settings/profile_list.h"
#include "native/pages/settings/settings_options.h"
#include "native/pages/settings/settings_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>

namespace native {

using namespace theme;

void SettingsPage::sec_transcode(QWidget* body) {
    rows_.entry_row(body, QStringLiteral("同时处理数"), db::key::concurrency,
                    QStringLiteral("1–8，越高越占 CPU / 显存"));
    rows_.combo_row(body, QStringLiteral("性能模式"), db::key::perf_mode, rules::PERF);
    rows_.combo_row(body, QStringLiteral("硬件加速"), db::key::hw_accel, rules::HW,
                    QStringLiteral("自动探测 NVENC / QSV"));
    rows_.combo_row(body, QStringLiteral("输出分辨率"), db::key::output_spec, rules::SPEC,
                    QStringLiteral("等比缩放后居中补边，不拉伸"));
    rows_.combo_row(body, QStringLiteral("字幕处理"), db::key::subtitle_mode, rules::SUB);
    rows_.suggest_row(body, QStringLiteral("字幕目标语言"), db::key::subtitle_target_lang,
                      settings::language_suggestions(), QStringLiteral("从列表选择，或填写语言代码"),
                      QStringLiteral("如 en / ja / ko"));
    rows_.entry_row(body, QStringLiteral("字幕字号"), db::key::subtitle_font_size,
                    QStringLiteral("压制字幕的字号，按 384 像素宽的画面计：1080 宽时 18 约 50 像素"),
                    QStringLiteral("如 18"));
    rows_.switch_row(body, QStringLiteral("提取首帧封面"), db::key::cover_enabled);
    rows_.switch_row(body, QStringLiteral("叠加水印"), db::key::watermark_enabled);
    rows_.path_row(body, QStringLiteral("水印图片"), db::key::watermark_path,
                   QStringLiteral("PNG 透明水印效果最佳"), QStringLiteral("file"));
    rows_.combo_row(body, QStringLiteral("水印位置"), db::key::watermark_pos, rules::POS);
    rows_.entry_row(body, QStringLiteral("片头裁切（秒）"), db::key::trim_head);
    rows_.entry_row(body, QStringLiteral("片尾裁切（秒）"), db::key::trim_tail);
    rows_.switch_row(body, QStringLiteral("导出素材清单"), db::key::export_manifest,
                     QStringLiteral("生成 manifest.json"));
    rows_.switch_row(body, QStringLiteral("保留处理日志"), db::key::keep_logs);
    // The platforms' upload ceilings; "auto" leaves the file as the encoder makes it.
    rows_.suggest_row(body, QStringLiteral("码率上限"), db::key::bitrate, settings::bitrate_suggestions(),
                      QStringLiteral("auto，或码率：数字加 k / M"),
                      QStringLiteral("auto 不限；如 2000k、2.5M"));
    rows_.suggest_row(body, QStringLiteral("帧率上限"), db::key::fps_limit, settings::fps_suggestions(),
                      QStringLiteral("auto，或 1–120 的整数"), QStringLiteral("auto 保持原帧率；1–120"));
    rows_.switch_row(body, QStringLiteral("交付质检"), db::key::qc_enabled,
                     QStringLiteral("测量响度、黑场、静止、无声与规格，生成质检报告.html"));
    rows_.entry_row(body, QStringLiteral("响度目标（LUFS）"), db::key::qc_loudness_target,
                    QStringLiteral("偏离 2 LU 需复核，5 LU 不通过"), QStringLiteral("如 -16"));
    rows_.switch_row(body, QStringLiteral("响度标准化"), db::key::loudness_normalize,
                     QStringLiteral("先测量源音频，再两遍 loudnorm 调整到响度目标"));
    rows_.entry_row(body, QStringLiteral("备案号显示（秒）"), db::key::filing_overlay_seconds,
                    QStringLiteral("每集开头显示项目备案号的时长，0 为整集显示"));
    rows_.combo_row(body, QStringLiteral("输出文件命名"), db::key::output_naming, rules::NAMING,
                    QStringLiteral("平台命名为「剧名 - 第N集」，已交付的文件不会改名"));
    rows_.switch_row(body, QStringLiteral("生成海报"), db::key::poster_enabled,
                     QStringLiteral("用选定的封面生成 3:4 与 9:16 海报，并写上剧名"));
    rows_.combo_row(body, QStringLiteral("字幕压制"), db::key::subtitle_burn, rules::BURN,
                    QStringLiteral("把原字幕或第一种目标语言的译文压进画面"));
    rows_.entry_row(body, QStringLiteral("字幕底部安全区（%）"), db::key::subtitle_safe_bottom,
                    QStringLiteral("字幕基线距画面底边至少占画面高度的百分比，避开平台按钮"),
                    QStringLiteral("如 22"));
    rows_.entry_row(body, QStringLiteral("字幕最大宽度（%）"), db::key::subtitle_safe_width,
                    QStringLiteral("每行字幕最多占画面宽度的百分比，超出自动换行"), QStringLiteral("如 78"));
    rows_.combo_row(body, QStringLiteral("原字幕遮挡"), db::key::subtitle_mask, rules::MASK,
                    QStringLiteral("压制时只在原字幕出现期间遮住画面中的原字幕"));
    rows_.switch_row(body, QStringLiteral("同时生成 WebVTT"), db::key::subtitle_vtt,
                     QStringLiteral("每个译文 SRT 旁再写一份 .vtt"));
    const SettingRows::Row profiles = rows_.row(body, QStringLiteral("交付配置"),
                                                QStringLiteral("各平台的输出规格，随改随存，无需保存设置"));
    auto* list = new ProfileList(profiles.owner);
    ui::label_control(profiles.label, list);
    profiles.right->addWidget(list, 1);
}

void SettingsPage::sec_rights(QWidget* body) {
    std::vector<db::Company> companies;
    try {
        companies = db::list_companies();
    } catch (const std::exception&) {
        // Without the list the drop-down offers "未指定" only; the stored value stays.
    }
    const QString key = db::key::default_company_id;
    const QString preselected = settings::preselected_company(values_.value(key), companies);
    // The page's own choice, not an edit: it counts as what is stored until the user changes it.
    if (values_.value(key) == stored_.value(key))
        stored_.set(key, preselected);
    values_.set(key, preselected);
    rows_.combo_row(body, QStringLiteral("默认公司"), key, settings::company_choices(companies),
                    QStringLiteral("生成权利声明时自动填入被授权方"));

    {
        const SettingRows::Row r =
            rows_.row(body, QStringLiteral("声明补充说明"), QStringLiteral("会追加到权利声明模板末尾"));
        auto* box = new QPlainTextEdit(r.owner);
        box->setObjectName("rights_notice_extra");
        box->setFixedHeight(92);
        box->setFont(font_px(11.5));
        box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        box->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        // Tab moves on to the next control, so the keyboard never gets stuck in the box.
        box->setTabChangesFocus(true);
        box->setStyleSheet(
            QStringLiteral("QPlainTextEdit{background:#fbfcfe;border:1px solid %1;border-radius:8px;"
                           "color:%2;padding:4px 6px;selection-background-color:%3;"
                           "selection-color:%2;}"
                           "QPlainTextEdit:focus{border:1px solid %4;}")
                .arg(LINE, TEXT, ACCENT_SOFT, ACCENT));
        box->setPlainText(values_.value(db::key::rights_notice_extra));
        ui::label_control(r.label, box);
        r.right->addWidget(box, 1);
        textbox_ = box;
        connect(box, &QPlainTextEdit::textChanged, this, [this] { mark_edits(); });
    }
    rows_.switch_row(body, QStringLiteral("发布前授权校验"), db::key::license_check_before_publish,
                     QStringLiteral("项目未关联授权方时禁止发布"));
    rows_.entry_row(body, QStringLiteral("授权到期提醒（天）"), db::key::license_remind_days);
    rows_.path_row(body, QStringLiteral("授权资料目录"), db::key::license_dir,
                   QStringLiteral("存放授权书扫描件"));
    rows_
        .note(body, QStringLiteral(
                        "提示：权利声明文件由项目真实数据生成，主体信息与盖章需人工确认，软件不会生成印章。"))
        ->setObjectName("rights_hint");
}

} // namespace native
