#include "native/shell/root_window.h"

#include "native/kit/theme.h"
#include "native/shell/app.h"

#include <QCloseEvent>
#include <QVBoxLayout>

namespace native {

RootWindow::RootWindow(App& app) : QWidget(nullptr), app_(app) {
    setObjectName("root");
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#root{background:%1;}").arg(theme::BG));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void RootWindow::closeEvent(QCloseEvent* event) {
    // The window goes away only through quit, which stops processing first.
    event->ignore();
    if (app_.view && !app_.view->may_close())
        return;
    app_.quit();
}

} // namespace native
