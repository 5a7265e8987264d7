/*
 * Builds a dialog's button row from caption, object name and role triples. The closing variant
 * also wires the box to accept() and reject().
 */
#include "ui/DialogButtons.h"

#include <QDialog>
#include <QPushButton>

namespace kavo {

QDialogButtonBox* MakeDialogButtons(QWidget* dialog, std::initializer_list<DialogButton> buttons) {
    auto* box = new QDialogButtonBox(dialog);
    for (const DialogButton& button : buttons) {
        QPushButton* added = box->addButton(QString::fromUtf8(button.caption), button.role);
        // Keeps the design name, so code and tests can find each button by name.
        added->setObjectName(QString::fromUtf8(button.name));
    }
    return box;
}

QDialogButtonBox* MakeClosingButtons(QDialog* dialog, std::initializer_list<DialogButton> buttons) {
    QDialogButtonBox* box = MakeDialogButtons(dialog, buttons);
    // Only buttons whose role counts as accepting or rejecting close the dialog. Other roles need
    // their own connections.
    QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return box;
}

} // namespace kavo
