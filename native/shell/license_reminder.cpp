#include "native/shell/license_reminder.h"

#include "app/db/licenses.h"
#include "app/db/projects.h"
#include "app/db/settings.h"
#include "app/rules/license_cover.h"
#include "app/rules/license_dates.h"
#include "native/kit/desktop_notice.h"
#include "native/kit/toast.h"
#include "native/shell/app.h"

#include <QApplication>
#include <QPointer>
#include <QSettings>

namespace native {

namespace {

const QString LAST_DAY_KEY = QStringLiteral("licenses/reminded_on");

} // namespace

int licenses_due() {
    const int remind = rules::remind_days(db::get_settings());
    return rules::count_terms(db::list_licenses(), rules::local_day(), remind).due();
}

bool remind_licenses(App& app, const QString& state_file, const QDate& today) {
    QSettings state(state_file, QSettings::IniFormat);
    const QString day = rules::license_date_text(today);
    if (state.value(LAST_DAY_KEY).toString() == day)
        return false;
    QString text;
    try {
        const int remind = rules::remind_days(db::get_settings());
        text = rules::reminder_with_series(db::list_licenses(), db::license_links(), db::list_projects(),
                                           today, remind);
    } catch (const std::exception&) {
        return false; // no reading, no reminder; the next start tries again
    }
    if (text.isEmpty())
        return false;
    QPointer<App> target(&app);
    const bool shown = ui::notify(LICENSE_NOTICE_TITLE, text, [target] {
        if (!target || !target->root || !target->view)
            return;
        RootWindow* root = target->root;
        root->setWindowState(root->windowState() & ~Qt::WindowMinimized);
        root->show();
        root->raise();
        root->activateWindow();
        target->view->navigate(QStringLiteral("licenses"));
    });
    if (!shown)
        app.toast->show(LICENSE_NOTICE_TITLE + QStringLiteral("：") + text, ui::ToastKind::info);
    state.setValue(LAST_DAY_KEY, day);
    state.sync();
    return true;
}

} // namespace native
