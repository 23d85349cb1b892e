#include "native/main.h"

#include "app/db/store.h"
#include "app/version.h"

#include <QApplication>
#include <QMainWindow>

namespace native {

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    db::setup();
    db::init_db();
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("青禾映坊 · 短剧批量处理工作台  v%1").arg(QLatin1String(vantorel::VERSION)));
    window.resize(1280, 820);
    window.show();
    return app.exec();
}

} // namespace native
