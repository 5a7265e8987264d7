#pragma once

#include <QDialog>
#include <QPointer>
#include <QWidget>

class QLabel;
class QProgressBar;
class QTimer;

namespace kavo {

// The shared wait window: borderless, on top, centred on the screen, with a looping strip.
class Tfmwh : public QWidget {
    Q_OBJECT
public:
    explicit Tfmwh(QWidget* parent = nullptr);
    void ShowText(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QLabel* label1_; // the text shown
    QTimer* animation_;
};

// Processing progress of the number formatting. Its close box only hides it.
class Tfmprocess : public QDialog {
    Q_OBJECT
public:
    explicit Tfmprocess(QWidget* owner);
    void SetProgress(int percent);

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    QProgressBar* progressBar1_;
};

// Export progress: borderless, lives for one export; the user may close it at any time.
class Tfmprowait : public QWidget {
    Q_OBJECT
public:
    explicit Tfmprowait(QWidget* owner = nullptr);
    // The number of rows to write, then the index of the row being written.
    void SetMaximum(int rows);
    void SetPosition(int row);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QProgressBar* pro_;
};

// Update progress: refuses every close; it goes away only when the program ends for the update.
class Tfmupwin : public QDialog {
    Q_OBJECT
public:
    explicit Tfmupwin(QWidget* owner);
    void SetProgress(int percent);

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    QProgressBar* pro1_;
};

// Centres `window` over `owner` (on the screen when there is none).
void CentreOver(QWidget* window, QWidget* owner);

} // namespace kavo
