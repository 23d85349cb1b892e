#pragma once

#include "app/db/records.h"
#include "native/shell/page.h"

#include <optional>

class QLabel;

namespace ui {
class TableView;
}

namespace native {

// The register of rights licences (授权记录): every licence with its period and the days it has
// left, expired rows in the danger colour and those within the reminder window in the warning
// colour, and the four licence actions. A saved document is a copy in the licence folder.
//
// Widgets carry object names (licenses, stats, empty_hint, new_license, edit, open_file, delete)
// by which tests and tools find them.
class LicensesPage : public Page {
    Q_OBJECT
public:
    LicensesPage(QWidget* content, MainView* shell);

    void on_show() override;
    // Reloads the list and redraws it, keeping the selected licence while it is listed, and
    // brings the sidebar's count up to date.
    void refresh();

private:
    QWidget* build_toolbar();
    QWidget* build_list_card();

    void on_select();
    void create();
    void edit();
    void open_file();
    void remove();
    // The selected licence read fresh; none (after the alert when nothing is selected, quietly
    // when it is gone) stops the action.
    std::optional<db::License> selected_license();
    // Opens the licence dialog (editing `license` when given) and waits; true when it saved.
    bool run_dialog(const std::optional<db::License>& license);

    ui::TableView* table_ = nullptr;
    QLabel* stats_ = nullptr;
    QLabel* remind_note_ = nullptr;
    QLabel* empty_hint_ = nullptr;
    std::optional<qint64> selected_;
};

} // namespace native
