#pragma once

#include <QString>
#include <functional>
#include <vector>

class QWidget;

namespace native {

class MainView;
class Page;

// Builds the page of one navigation entry in the content area for the main view.
using PageFactory = std::function<Page*(QWidget* content, MainView* shell)>;

template <class P> PageFactory page() {
    return [](QWidget* content, MainView* shell) -> Page* { return new P(content, shell); };
}

struct NavEntry {
    QString key;
    QString title;
    QString desc;
    PageFactory make;
    // What the sidebar counts beside the entry (licences that need attention); none: no count.
    // May throw when the store cannot be read; the count then stays as it was.
    std::function<int()> badge = {};
};

// The pages of the main view in sidebar order. A page joins the client by its line here.
const std::vector<NavEntry>& nav_entries();
// The entry of `key`, or null.
const NavEntry* nav_entry(const QString& key);

} // namespace native
