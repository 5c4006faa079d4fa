#pragma once

#include <QMainWindow>

namespace tw::host {

// The one main window. Its central widget is the view the application
// library installs its tree in.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    QWidget* applicationView() const { return view_; }

Q_SIGNALS:
    // The window is on screen (exposed) for the first time.
    void firstExposed();

protected:
    bool event(QEvent* event) override;

private:
    QWidget* view_;
    bool exposed_ = false;
};

} // namespace tw::host
