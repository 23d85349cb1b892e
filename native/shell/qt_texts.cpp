#include "native/shell/qt_texts.h"

#include <QCoreApplication>
#include <QHash>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace native {

namespace {

// Texts Qt asks for that its Chinese catalogue does not hold (it was made before Qt 6 moved
// them to another context); searched last, after Qt's own catalogues.
class GapTexts : public QTranslator {
public:
    using QTranslator::QTranslator;
    QString translate(const char* context, const char* source, const char* /*disambiguation*/,
                      int /*n*/) const override {
        static const QHash<QString, QString> texts = {
            {QStringLiteral("QAbstractFileIconProvider|Folder"), QStringLiteral("文件夹")},
            {QStringLiteral("QAbstractFileIconProvider|File Folder"), QStringLiteral("文件夹")},
            {QStringLiteral("QAbstractFileIconProvider|Drive"), QStringLiteral("驱动器")},
            {QStringLiteral("QAbstractFileIconProvider|Shortcut"), QStringLiteral("快捷方式")},
            {QStringLiteral("QAbstractFileIconProvider|Alias"), QStringLiteral("替身")},
            {QStringLiteral("QAbstractFileIconProvider|File"), QStringLiteral("文件")},
            {QStringLiteral("QAbstractFileIconProvider|%1 File"), QStringLiteral("%1 文件")},
            {QStringLiteral("QAbstractFileIconProvider|Unknown"), QStringLiteral("未知")},
        };
        return texts.value(QLatin1String(context) + QLatin1Char('|') + QLatin1String(source));
    }
    bool isEmpty() const override { return false; }
};

} // namespace

bool load_qt_texts(QCoreApplication* app) {
    // Installed first, so searched last.
    QCoreApplication::installTranslator(new GapTexts(app));
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    // Core, Gui and Widgets all speak through qtbase; a Windows deployment ships one combined "qt"
    // catalogue instead, which is used only when there is no qtbase.
    bool loaded = false;
    for (const QString& catalogue : {QStringLiteral("qtbase"), QStringLiteral("qt")}) {
        if (loaded)
            break;
        auto* translator = new QTranslator(app);
        if (translator->load(chinese, catalogue, QStringLiteral("_"), dir)) {
            QCoreApplication::installTranslator(translator);
            loaded = true;
        } else {
            delete translator;
        }
    }
    QLocale::setDefault(chinese);
    return loaded;
}

void prefer_chinese_dates() {
#ifndef Q_OS_WIN
    // Qt takes a Unix system's date conventions from LC_TIME (the C library's own locale is
    // left as it is). On Windows the native pickers speak the system's language themselves.
    const QByteArray current = qgetenv("LC_ALL").isEmpty() ? qgetenv("LC_TIME") : qgetenv("LC_ALL");
    if (!current.startsWith("zh"))
        qputenv("LC_TIME", "zh_CN.UTF-8");
#endif
}

} // namespace native
