#pragma once

#include "common/WorkerThread.h"

#include <QDialog>

#include <memory>
#include <string>

class QPlainTextEdit;
class QPushButton;

namespace kavo {

// "软件介绍": the description text from the service server; fifteen lines fit, more scroll.
class Tfmdes : public QDialog {
    Q_OBJECT
public:
    explicit Tfmdes(QWidget* owner);
    ~Tfmdes() override;
    void ShowInfo();
    void ApplyReply(const std::string& reply);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPlainTextEdit* memo1_; // the description text
    QPushButton* btnclose_;
    std::unique_ptr<WorkerThread> fetch_;
};

// N21Click: opens (or reuses) the description window.
Tfmdes* ShowDescriptionPage(QWidget* owner);

} // namespace kavo
