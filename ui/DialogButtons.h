#pragma once

#include <QDialogButtonBox>

#include <initializer_list>

class QDialog;
class QPushButton;

namespace kavo {

// One button of a dialog's own row: its caption and object name stay the design's.
struct DialogButton {
    const char* caption;
    const char* name;
    QDialogButtonBox::ButtonRole role;
};

// The row of a dialog's buttons, laid out in the desktop's order for their roles. The caller connects
// the box's accepted() and rejected().
QDialogButtonBox* MakeDialogButtons(QWidget* dialog, std::initializer_list<DialogButton> buttons);
// The same row, its accepting button closing `dialog` with accept() and its rejecting one with reject().
QDialogButtonBox* MakeClosingButtons(QDialog* dialog, std::initializer_list<DialogButton> buttons);

} // namespace kavo
