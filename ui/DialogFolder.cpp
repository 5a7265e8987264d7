/*
 * Picks and remembers the folder file dialogs start in, stored in the per-user settings under one
 * key.
 */
#include "ui/DialogFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace kavo {
namespace {

const QString kLastFolderKey = QStringLiteral("dialogs/lastdir");

QSettings userSettings() {
    return QSettings(QStringLiteral("vantor"), QStringLiteral("kavo"));
}

} // namespace

QString DialogStartFolder() {
    const QString last = userSettings().value(kLastFolderKey).toString();
    // A remembered folder that has since been removed falls through to Documents, and then to the
    // home folder.
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

void RememberDialogFolder(const QString& chosenFile) {
    // An empty name means the dialog was cancelled, and the stored folder stays as it was.
    if (chosenFile.isEmpty())
        return;
    userSettings().setValue(kLastFolderKey, QFileInfo(chosenFile).absolutePath());
}

} // namespace kavo
