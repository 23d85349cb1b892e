// The settings page's background checks: the model list test, the translation test, the server
// test and the FFmpeg presence probe. Each takes what it needs on the event thread, runs on a thread of its
// own that touches no widget, and hands its outcome back to the event thread, where it is dropped when the
// page or the section it belongs to is no longer there.
#include "app/db/setting_keys.h"
#include "app/media/probe.h"
#include "app/models/model_list.h"
#include "app/rules/settings_rules.h"
#include "app/service/http_client.h"
#include "app/translate/translator.h"
#include "native/kit/ui.h"
#include "native/pages/settings/settings_options.h"
#include "native/pages/settings/settings_page.h"
#include "native/shell/app.h"

#include <QLabel>
#include <QPointer>
#include <thread>

namespace native {

using namespace theme;

void SettingsPage::test_models() {
    if (!save())
        return; // its alert has been shown
    const QString address =
        remote::http::without_trailing_slashes(values_.value(db::key::model_api_base).trimmed());
    const QString key = values_.value(db::key::model_api_key).trimmed();
    if (address.isEmpty() || key.isEmpty()) {
        ui::alert(this, QStringLiteral("缺少配置"),
                  QStringLiteral("请填写「模型 API 地址」和「API Key」后再检测。"));
        return;
    }
    if (model_status_) {
        model_status_->setText(QStringLiteral("检测中…"));
        model_status_->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(MUTED));
    }
    QStringList wanted;
    for (const QString& id_key : {db::key::model_name, db::key::vision_model_id, db::key::cover_model}) {
        const QString id = values_.value(id_key).trimmed();
        if (!id.isEmpty())
            wanted << id;
    }
    QPointer<SettingsPage> self(this);
    const auto timeout = models_timeout_;
    ui::run_detached([self, address, key, wanted, timeout] {
        const remote::CheckOutcome outcome = models::test_models(address, key, wanted, timeout);
        ui::hand_back([self, outcome] {
            if (self)
                self->models_done(outcome);
        });
    });
}

void SettingsPage::models_done(const remote::CheckOutcome& outcome) {
    if (current_ != QLatin1String("service") || !model_status_)
        return;
    model_status_->setText(outcome.message);
    model_status_->setStyleSheet(
        QStringLiteral("color:%1;background:transparent;").arg(outcome.ok ? OK : ERR));
    app().toast->show(outcome.message, outcome.ok ? ui::ToastKind::ok : ui::ToastKind::err);
}

void SettingsPage::test_translation() {
    // The provider and key as entered, unsaved: what a save would keep of them.
    db::Settings entered = values_;
    for (const SectionControls::Combo& bound : controls_.combos) {
        const int index = bound.combo ? bound.combo->currentIndex() : -1;
        if (index >= 0 && size_t(index) < bound.choices.size())
            entered.set(bound.key, bound.choices[size_t(index)].value);
    }
    for (const auto& [key, value] : std::vector<db::Settings::Entry>(entered.begin(), entered.end()))
        entered.set(key, rules::single_line(value));
    translate::Config config = translate::config_from(entered);
    config.timeout = translate_timeout_;
    config.deadline = translate_timeout_ + std::chrono::seconds(5);
    if (translate_status_) {
        translate_status_->setText(QStringLiteral("检测中…"));
        translate_status_->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(MUTED));
    }
    QPointer<SettingsPage> self(this);
    ui::run_detached([self, config] {
        const translate::CheckResult result = translate::check_translation(config);
        ui::hand_back([self, result] {
            if (self)
                self->translation_done(result.ok, result.text);
        });
    });
}

void SettingsPage::translation_done(bool ok, const QString& text) {
    if (current_ != QLatin1String("service") || !translate_status_)
        return;
    const QString message =
        ok ? QStringLiteral("翻译正常：%1").arg(text) : QStringLiteral("翻译失败：%1").arg(text);
    translate_status_->setText(message);
    translate_status_->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(ok ? OK : ERR));
    app().toast->show(message, ok ? ui::ToastKind::ok : ui::ToastKind::err);
}

void SettingsPage::test_server() {
    // Tested as typed, unsaved; only what a save would keep of it (no pasted line break).
    const QString address = remote::http::without_trailing_slashes(
        rules::single_line(values_.value(db::key::server_url)).trimmed());
    if (address.isEmpty()) {
        ui::alert(this, QStringLiteral("地址为空"), QStringLiteral("请填写服务器地址。"));
        return;
    }
    app().toast->show(QStringLiteral("正在测试服务器连接…"), ui::ToastKind::info);
    QPointer<SettingsPage> self(this);
    const auto timeout = server_timeout_;
    ui::run_detached([self, address, timeout] {
        const remote::CheckOutcome outcome = remote::test_server(address, timeout);
        ui::hand_back([self, outcome] {
            // Shown whichever section is displayed by then.
            if (self)
                self->app().toast->show(outcome.message, outcome.ok ? ui::ToastKind::ok : ui::ToastKind::err);
        });
    });
}

void SettingsPage::probe_ffmpeg() {
    QPointer<SettingsPage> self(this);
    ui::run_detached([self] {
        const bool found = media::check_ffmpeg();
        ui::hand_back([self, found] {
            if (self)
                self->ffmpeg_done(found);
        });
    });
}

void SettingsPage::ffmpeg_done(bool found) {
    if (current_ != QLatin1String("system") || !ffmpeg_label_)
        return;
    ffmpeg_label_->setText(found ? settings::FFMPEG_READY : settings::FFMPEG_MISSING);
    ffmpeg_label_->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(found ? OK : ERR));
}

} // namespace native
