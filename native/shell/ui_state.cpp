#include "native/shell/ui_state.h"

#include "app/db/store.h"

#include <QDir>
#include <QSettings>

namespace native {

QString ui_state_file() {
    return QDir(db::data_dir()).filePath(QStringLiteral("ui.ini"));
}

int remembered_int(const QString& key, int fallback) {
    bool ok = false;
    const int value = QSettings(ui_state_file(), QSettings::IniFormat).value(key).toInt(&ok);
    return ok ? value : fallback;
}

void remember_int(const QString& key, int value) {
    QSettings(ui_state_file(), QSettings::IniFormat).setValue(key, value);
}

} // namespace native
