/*
 * Builds the common page base and reaches the app through its shell.
 */
#include "native/page.h"

#include "native/main_view.h"

namespace native {

Page::Page(QWidget* content, MainView* shell_view) : QWidget(content), shell(shell_view) {
    setObjectName("page");
}

App& Page::app() const {
    return shell->app;
}

} // namespace native
