#pragma once

#include "app/db/records.h"

#include <QWidget>
#include <optional>

class QPushButton;

namespace ui {
class Table;
}

namespace native {

// The settings page's list of delivery profiles: the built-in ones (which can be copied, not
// changed) and the operator's own, with 添加, 复制, 编辑 and 删除. Each change is saved at once;
// the page's "保存设置" has nothing to do with it. Named "profile_list" (the table) and
// "add_profile", "copy_profile", "edit_profile", "delete_profile" (the buttons).
class ProfileList : public QWidget {
    Q_OBJECT
public:
    explicit ProfileList(QWidget* parent);

    // Reads the profiles again and keeps the selection by name.
    void reload();
    ui::Table* table() const { return table_; }

private:
    void sync_buttons();
    void add();
    void copy();
    void edit();
    void remove();
    // The profile dialog from `start` (`editing`: the name of the profile it changes); what it
    // saved is selected in the list.
    void open_dialog(const db::Profile& start, const std::optional<QString>& editing);

    ui::Table* table_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* copy_ = nullptr;
    QPushButton* edit_ = nullptr;
    QPushButton* delete_ = nullptr;
};

} // namespace native
