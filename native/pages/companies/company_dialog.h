#pragma once

#include "app/db/records.h"
#include "native/kit/dialog.h"

#include <QMap>
#include <QString>
#include <optional>

class QLineEdit;

namespace native {

class App;

// "新增公司" / "编辑公司": the nine fields of a company, saved through the core's company rule
// (trimmed, a name required, the first company becomes the default). A refusal or a store error
// keeps the dialog open with every field as typed.
class CompanyDialog : public ui::Dialog {
    Q_OBJECT
public:
    // Edits `company` when given, else creates a new one.
    CompanyDialog(QWidget* parent, App& app, const std::optional<db::Company>& company = std::nullopt);

    // Whether a save has succeeded (the dialog then closes itself).
    bool saved() const { return saved_; }

private:
    void save();
    // The labelled entry of `column`, placed in `parent`.
    QLineEdit* add_field(QWidget* parent, const QString& column, const QString& label,
                         const QString& placeholder = {});
    // A row of two fields of equal width.
    void add_pair(const QString& left_column, const QString& left_label, const QString& right_column,
                  const QString& right_label);

    std::optional<qint64> id_;
    QMap<QString, QString> start_; // column → value the dialog starts with
    QMap<QString, QLineEdit*> entries_;
    bool saved_ = false;
};

} // namespace native
