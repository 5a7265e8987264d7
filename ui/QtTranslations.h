#pragma once

class QApplication;

namespace kavo {

// Qt's own texts (file dialogs, standard buttons, context menus) in Chinese, like the rest of kavo.
// A Chinese system locale picks its own variant; any other locale gets zh_CN, which also becomes the
// default locale. False when Qt's translation file could not be loaded (the texts stay English).
bool InstallQtTranslations(QApplication& app);

} // namespace kavo
