#include "ui/DialogButtons.h"

#include <QPushButton>

namespace kavo {

QDialogButtonBox* MakeDialogButtons(QWidget* dialog, std::initializer_list<DialogButton> buttons) {
    auto* box = new QDialogButtonBox(dialog);
    for (const DialogButton& button : buttons) {
        QPushButton* added = box->addButton(QString::fromUtf8(button.caption), button.role);
        added->setObjectName(QString::fromUtf8(button.name));
    }
    return box;
}

} // namespace kavo
