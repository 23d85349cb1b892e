// Takes the settled folders of a store's inbox, as the client and `watch` do, and is killed
// (SIGKILL) between writing a project and the record that its folder was taken:
// `inbox_killed DIR`. Its first look is dated a day back, so its second one takes every folder.

#include "app/db/store.h"
#include "app/pipeline/inbox.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    try {
        db::setup(QString::fromLocal8Bit(argv[1]));
        pipeline::internal::set_inbox_fault([] { std::raise(SIGKILL); });
        QDateTime now = QDateTime::currentDateTime().addDays(-1);
        pipeline::Inbox inbox([&] { return now; }, false);
        inbox.scan();
        now = QDateTime::currentDateTime();
        const pipeline::InboxStep step = inbox.scan();
        std::fprintf(stderr, "%s\n", step.summary().toLocal8Bit().constData());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 3; // no folder was taken: the fault never came
}
