/*
 * Ties a page to its content parent and reaches the application through the main view.
 */
#include "native/shell/page.h"

#include "native/shell/main_view.h"

namespace native {

Page::Page(QWidget* content, MainView* shell_view) : QWidget(content), shell_(shell_view) {
    setObjectName("page");
}

App& Page::app() const {
    return shell_->app();
}

} // namespace native
