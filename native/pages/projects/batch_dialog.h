#pragma once

#include "app/pipeline/new_projects.h"
#include "app/rules/series_details.h"
#include "app/rules/series_folders.h"
#include "native/kit/dialog.h"
#include "native/pages/projects/licensor_choices.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

class QLabel;
class QPushButton;
class QTreeWidgetItem;

namespace ui {
class Combo;
class Table;
} // namespace ui

namespace native {

class App;
class ProfileChoice;
class StartTimeField;

// "批量新建": every direct sub-folder of a parent folder that holds video files, listed as the
// project it would become before anything is created, with what its details file (剧目信息.json)
// says: name, licensor, filing number, start time. The operator unchecks rows, renames them,
// picks a licensor per row (the one above the list unless a row has its own) and an optional
// start time for those without their own; confirming creates and queues the checked rows in the
// list's order. The selected row's first episode can be previewed with its overlays.
//
// The sub-folders are scanned on a thread of their own with a count shown as it goes, so a drive
// with thousands of folders never freezes the window, and the scan can be stopped (what was
// found so far stays listed). A checked row whose name cannot be a folder name, is taken by an
// existing project or repeats another checked row is marked, and confirming waits until it is
// renamed or unchecked: an output folder is never shared by accident.
class BatchDialog : public ui::Dialog {
    Q_OBJECT
public:
    // Starts scanning `parent_folder` at once.
    BatchDialog(QWidget* parent, App& app, const QString& parent_folder);
    // Stops a scan still under way and waits for its thread.
    ~BatchDialog() override;

    bool scanning() const { return scanning_; }
    // Stops the scan under way; the sub-folders scanned so far stay listed.
    void stop_scan();

    // The list: name (checkable, editable), episodes, the name's mark (or why the folder's
    // details are refused), numbering notes, the series' filing number (editable, empty: none)
    // and its licensor (BatchLicensorDelegate).
    ui::Table* rows() const { return table_; }
    enum Col { NAME, EPISODES, MARK, NOTES, FILING, LICENSOR };
    // Why confirming is not possible now; empty when it is.
    QString blocked_reason() const;

    // What became of each confirmed row, in order; empty until confirmed.
    const std::vector<pipeline::CreatedSeries>& results() const { return results_; }
    // "定时 22:00" when the projects wait for a start time; empty when they start at once.
    QString start_label() const { return start_label_; }
    // The lines of a summary of `results` for the failed rows ("名称：原因"), empty when none failed.
    static QStringList failures(const std::vector<pipeline::CreatedSeries>& results);

    // Tests: called on the scanning thread after each sub-folder with the count so far (after
    // the count has been handed to the window), to hold a scan at a known point.
    static void set_scan_observer(std::function<void(int done, int total)> observer);

protected:
    // Closing the dialog stops a scan still under way: nothing more is read for a list gone.
    void done(int result) override;

private:
    // The list of the series found, one editable row each.
    struct ScanState;
    // A series' details file as the scan read it: the details, or why they are refused.
    using Described = std::variant<std::optional<rules::SeriesDetails>, rules::Refusal>;

    // The list with its licensor picker and the preview of its selected row; the footer.
    void build_list();
    void build_footer();
    void start_scan(const QString& folder);
    void show_progress();
    void scan_done(const rules::ParentScan& scan, const std::vector<Described>& details,
                   const QString& error);
    QTreeWidgetItem* make_item(const rules::SeriesFolder& series, const Described& details);
    // The licensor cells' texts after a change of a row's own or of the one above.
    void show_licensors();
    // Marks every row's name against the others and the existing projects, then updates the
    // confirm button and its reason.
    void remark();
    void update_confirm();
    void confirm();

    LicensorChoices licensors_;
    QString output_root_;
    QStringList existing_;
    std::vector<pipeline::CreatedSeries> results_;
    QString start_label_;
    bool scanning_ = false;
    bool marking_ = false; // the marks being written do not count as the operator's edits
    int marked_checked_ = 0;
    int bad_filing_checked_ = 0;  // checked rows whose filing number would be refused
    int bad_details_checked_ = 0; // checked rows whose details file is refused
    int checked_ = 0;
    std::shared_ptr<ScanState> state_;
    std::thread scan_thread_;

    QLabel* parent_label_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* stop_button_ = nullptr;
    ui::Table* table_ = nullptr;
    ui::Combo* licensor_ = nullptr;
    StartTimeField* start_at_ = nullptr;
    ProfileChoice* profiles_ = nullptr;
    QLabel* reason_ = nullptr;
    QPushButton* confirm_button_ = nullptr;
};

} // namespace native
