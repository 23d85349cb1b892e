/*
 * Shows a card titled from the navigation entry being built, and counts how often the page is
 * shown.
 */
#include "native/shell/placeholder_page.h"

#include "native/kit/ui.h"
#include "native/shell/main_view.h"
#include "native/shell/nav.h"

#include <QLabel>
#include <QVBoxLayout>

namespace native {

PlaceholderPage::PlaceholderPage(QWidget* content, MainView* shell_view) : Page(content, shell_view) {
    // Built during navigate(), before `current` moves: the key being built is the one asked for.
    const NavEntry* entry = nav_entry(shell_view->building());
    // Replaces the plain "page" name set by the base class, giving for example "page_notice".
    setObjectName(QStringLiteral("page_") + shell_view->building());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* card = new ui::Card(this);
    auto* inside = new QVBoxLayout(card);
    inside->setContentsMargins(24, 22, 24, 22);
    ui::title_block(card, entry ? entry->title : QString(), QStringLiteral("此页面即将上线。"), 15);
    inside->addStretch(1);
    layout->addWidget(card);
}

void PlaceholderPage::on_show() {
    // Counts visits, not builds: navigate calls on_show after the first build too, so the first
    // visit gives 1.
    ++shown_;
}

} // namespace native
