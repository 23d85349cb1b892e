#pragma once

// A real client on a fresh store for the page tests: the App with its real pages, the update
// check kept away from any service, and every toast recorded.

#include "tests/native/shell/shell_fixture.h"

#include "app/pipeline/work_queue.h"
#include "native/kit/ui.h"
#include "native/shell/app.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <functional>
#include <memory>
#include <sqlite3.h>

namespace page_test {

class Client {
public:
    // `before_app` runs on the fresh store before the client starts (settings that depend on
    // the store's folder).
    explicit Client(const db::Settings& extra = {}, const std::function<void(Client&)>& before_app = {}) {
        db::Settings settings{{"auto_check_update", "0"}};
        for (const auto& [key, value] : extra)
            settings.set(key, value);
        store = std::make_unique<shell_test::Store>(settings);
        if (before_app)
            before_app(*this);
        app = std::make_unique<native::App>();
        QObject::connect(
            app->toast, &ui::Toast::shown, app.get(),
            [this](const QString& text, const QString& kind) { toasts << qMakePair(text, kind); });
        revealed = QTest::qWaitFor([this] { return app->root && app->root->isVisible(); }, 10000);
    }
    ~Client() {
        // No worker may write into the next test's store.
        pipeline::stop_all();
        pipeline::wait_idle(std::chrono::seconds(30));
        app.reset();
    }

    // Shows the page of `key` as the sidebar does and returns it.
    native::Page* open(const QString& key) {
        app->view->navigate(key);
        return app->view->page(key);
    }
    QStringList toast_texts() const {
        QStringList out;
        for (const auto& t : toasts)
            out << t.first;
        return out;
    }

    std::unique_ptr<shell_test::Store> store;
    std::unique_ptr<native::App> app;
    QList<QPair<QString, QString>> toasts;
    bool revealed = false;
};

// Runs SQL on the current store's file, outside the store (to arrange what its API would not).
inline bool sql(const QString& statement) {
    sqlite3* handle = nullptr;
    if (sqlite3_open(db::db_path().toUtf8().constData(), &handle) != SQLITE_OK)
        return false;
    sqlite3_busy_timeout(handle, 10000);
    char* error = nullptr;
    const int rc = sqlite3_exec(handle, statement.toUtf8().constData(), nullptr, nullptr, &error);
    if (error)
        qWarning("sql: %s", error);
    sqlite3_free(error);
    sqlite3_close(handle);
    return rc == SQLITE_OK;
}

template <class W> W* find(QWidget* parent, const QString& name) {
    W* found = parent->findChild<W*>(name);
    if (!found)
        qWarning("no widget named %s", qPrintable(name));
    return found;
}

// The name assistive technology reads for a widget.
inline QString spoken_name(QWidget* widget) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    return iface ? iface->text(QAccessible::Name) : QString();
}

inline QStringList shown_titles(const QString& kind = {}) {
    QStringList out;
    for (const auto& shown : ui::script::shown())
        if (kind.isEmpty() || shown.kind == kind)
            out << shown.title;
    return out;
}

} // namespace page_test
