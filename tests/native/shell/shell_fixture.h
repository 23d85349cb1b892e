#pragma once

// What the shell's Qt tests share: a temporary data directory with a real store whose
// processing lock this process holds (as the running client does), and a page that counts
// how it is built and shown.

#include "app/db/settings.h"
#include "app/db/store.h"
#include "app/pipeline/processing_lock.h"
#include "native/shell/main_view.h"
#include "native/shell/page.h"

#include <QMap>
#include <QTemporaryDir>
#include <memory>

namespace shell_test {

class Store {
public:
    explicit Store(const db::Settings& settings = {}) {
        db::setup(dir.path());
        db::init_db();
        if (settings.size() > 0)
            db::save_settings(settings);
        lock = pipeline::ProcessingLock::acquire();
    }
    QString path() const { return dir.path(); }

    QTemporaryDir dir;
    std::unique_ptr<pipeline::ProcessingLock> lock;
};

class CountingPage : public native::Page {
public:
    CountingPage(const QString& key, QWidget* content, native::MainView* shell)
        : Page(content, shell), key_(key) {
        setObjectName(QStringLiteral("page_") + key);
        ++built()[key_];
    }
    void on_show() override { ++shown()[key_]; }

    static QMap<QString, int>& built() {
        static QMap<QString, int> counts;
        return counts;
    }
    static QMap<QString, int>& shown() {
        static QMap<QString, int> counts;
        return counts;
    }
    static void reset() {
        built().clear();
        shown().clear();
    }
    static native::MainView::PageMaker maker() {
        return [](const QString& key, QWidget* content, native::MainView* shell) -> native::Page* {
            return new CountingPage(key, content, shell);
        };
    }

private:
    QString key_;
};

} // namespace shell_test
