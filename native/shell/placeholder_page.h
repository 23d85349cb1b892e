#pragma once

#include "native/shell/page.h"

class QLabel;

namespace native {

// Stands in for a page whose screen is not built yet: a card with the page's title, so that
// navigation, the header and the page contract work end to end before the page lands.
class PlaceholderPage : public Page {
    Q_OBJECT
public:
    PlaceholderPage(QWidget* content, MainView* shell);

    void on_show() override;
    int shown() const { return shown_; }

private:
    int shown_ = 0;
};

} // namespace native
