// Writes to a store from a second process, as a worker does: `store_hammer DIR PROJECT_ID COUNT`
// writes COUNT progress pairs (episode stage, project stage) and adds COUNT companies.

#include "app/db/companies.h"
#include "app/db/projects.h"
#include "app/db/store.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 4)
        return 2;
    try {
        db::setup(QString::fromLocal8Bit(argv[1]));
        const qint64 id = QByteArray(argv[2]).toLongLong();
        const int count = QByteArray(argv[3]).toInt();
        for (int i = 0; i < count; ++i) {
            db::update_episode(id, 1 + i % 3, {{"stage", QStringLiteral("转码中 %1%").arg(i % 100)}});
            db::update_project(id, {{"current_stage", QString::number(i)}});
            db::create_company({{"name", QStringLiteral("公司 %1").arg(i)}});
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
