/*
 * Installs Qt's own "qtbase" translations so that the standard dialogs and buttons appear in
 * Chinese. When the system language is not Chinese, the default locale is first set to Simplified
 * Chinese for China.
 */
#include "ui/QtTranslations.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <memory>

namespace kavo {

bool InstallQtTranslations(QApplication& app) {
    QLocale locale = QLocale::system();
    if (locale.language() != QLocale::Chinese) {
        locale = QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China);
        QLocale::setDefault(locale);
    }
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto translator = std::make_unique<QTranslator>();
    // First tries the name built from the locale in Qt's translations folder, then the fixed
    // "qtbase_zh_CN". If neither loads it returns false, and the unique_ptr frees the translator.
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), folder) &&
        !translator->load(QStringLiteral("qtbase_zh_CN"), folder))
        return false;
    // The application reads from it for as long as it runs.
    translator->setParent(&app);
    QApplication::installTranslator(translator.release());
    return true;
}

} // namespace kavo
