#pragma once

#include "app/db/records.h"
#include "native/shell/page.h"

#include <optional>

class QLabel;

namespace ui {
class TableView;
}

namespace native {

// The register of rights holders (授权主体): every company with the default one first and drawn
// in the accent colour, and the four company actions. The default company fills the licensee of
// the rights declaration; the names are offered as a new project's licensor.
//
// Widgets carry object names (companies, stats, empty_hint, new_company, edit, set_default,
// delete) by which tests and tools find them.
class CompaniesPage : public Page {
    Q_OBJECT
public:
    CompaniesPage(QWidget* content, MainView* shell);

    void on_show() override;
    // Reloads the list and redraws it, keeping the selected company while it is listed.
    void refresh();

private:
    QWidget* build_toolbar();
    QWidget* build_list_card();

    void on_select();
    void create();
    void edit();
    void make_default();
    void remove();
    // The selected company read fresh; none (after the alert when nothing is selected, quietly
    // when it is gone) stops the action.
    std::optional<db::Company> selected_company();
    // Opens the company dialog (editing `company` when given) and waits; true when it saved.
    bool run_dialog(const std::optional<db::Company>& company);

    ui::TableView* table_ = nullptr;
    QLabel* stats_ = nullptr;
    QLabel* empty_hint_ = nullptr;
    std::optional<qint64> selected_;
};

} // namespace native
