#pragma once

class QCoreApplication;

// Qt's own texts in Chinese: every catalogue of the Qt modules the client uses, the few texts
// those catalogues lack (the file picker's "Folder" and "Drive"), and dates the file picker writes
// the Chinese way on systems whose locale is not.
namespace native {

// Installs the translations; false when Qt's Chinese catalogue is not installed (Qt's texts then
// stay English, but for the few the client brings itself). Needs the application object.
bool load_qt_texts(QCoreApplication* app);

// Before the application object exists: on systems where Qt reads the locale from the environment,
// dates in Qt's own dialogs follow Chinese conventions ("2026/12/30 22:33", not "30 Dec").
void prefer_chinese_dates();

} // namespace native
