#pragma once

#include <QString>

namespace kavo {

// Where kavo's file dialogs open: the folder last used, remembered per user, or at first the user's
// Documents folder (the home folder when there is none).
QString DialogStartFolder();
// Remembers the folder of a file the user chose in a file dialog.
void RememberDialogFolder(const QString& chosenFile);

} // namespace kavo
