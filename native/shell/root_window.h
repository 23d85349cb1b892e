#pragma once

#include <QWidget>

namespace native {

class App;

// The main window. Its close button closes the client through App::quit.
class RootWindow : public QWidget {
    Q_OBJECT
public:
    explicit RootWindow(App& app);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    App& app_;
};

} // namespace native
