#pragma once

#include <QObject>
#include <QPointer>
#include <nlohmann/json.hpp>

class QWidget;

namespace native {

class App;

// Asking the service for a newer client version. The header button, the settings page and the
// start-up timer all come through one UpdateCheck, so one busy flag keeps one request running.
class UpdateCheck : public QObject {
    Q_OBJECT
public:
    // `owner` is the widget the offer's question opens over.
    UpdateCheck(QWidget* owner, App& app);

    // Starts a check unless one is under way. Loud (silent false) reports progress, failure and
    // "up to date" as toasts; silent shows only an offer.
    void run(bool silent);
    bool busy() const { return busy_; }

private:
    // Back on the event thread with the service's answer.
    void finish(bool ok, const nlohmann::json& value, bool silent);

    QPointer<QWidget> owner_;
    App& app_;
    bool busy_ = false;
};

} // namespace native
