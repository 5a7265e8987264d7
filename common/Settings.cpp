/*
 * Reads and writes the program's ini-format settings file through QSettings, each setting
 * addressed by its section and key and falling back to the default built into its SettingKey.
 * Every call opens the file anew, so nothing is cached between calls. A write is synced before the
 * call returns, so a later read in the same process sees it. ReadSettingInt builds on ReadSetting
 * and falls back to the default again when the stored text is not a whole number.
 */
#include "common/Settings.h"

#include "common/Global.h"

#include <QSettings>
#include <QString>

namespace kavo {
namespace {

// QSettings addresses a key inside an ini group as "group/key"; for example {"network", "timeout"}
// becomes "network/timeout".
QString settingPath(const SettingKey& key) {
    return QString::fromUtf8(key.section) + QLatin1Char('/') + QString::fromUtf8(key.key);
}

} // namespace

const std::vector<SettingKey>& AllSettings() {
    // A function-local static: the list is built on the first call, and C++ makes that first
    // initialization thread-safe.
    static const std::vector<SettingKey> keys{setting::ConfigP,
                                              setting::ConfigFirst,
                                              setting::HostsDesktop,
                                              setting::HostsMobile,
                                              setting::HostsLayout,
                                              setting::NetworkProxy,
                                              setting::NetworkConnectTimeout,
                                              setting::NetworkTimeout,
                                              setting::NetworkDelay,
                                              setting::NetworkRetries,
                                              setting::NetworkMaxPageKb,
                                              setting::NetworkConcurrency,
                                              setting::ServiceServers,
                                              setting::ServiceSupport};
    return keys;
}

std::string SettingsFilePath() {
    return GetAppPath() + "kavo.cfg";
}

std::string ReadSetting(const SettingKey& key) {
    QSettings file(QString::fromStdString(SettingsFilePath()), QSettings::IniFormat);
    // An unquoted value with commas comes back as a list; it was meant as one text.
    QVariant value = file.value(settingPath(key), QString::fromUtf8(key.defaultValue));
    // A single string converts to a one-element list, so the join changes nothing for it; only a
    // value QSettings split at its commas is glued back together. Surrounding whitespace is then
    // trimmed.
    return value.toStringList().join(QLatin1Char(',')).trimmed().toStdString();
}

int ReadSettingInt(const SettingKey& key) {
    bool ok = false;
    int value = QString::fromStdString(ReadSetting(key)).toInt(&ok);
    // Text that is not an integer, such as "abc" or an empty value, falls back to the default; for
    // NetworkTimeout that gives 60, and a key whose default is "" gives 0.
    return ok ? value : QString::fromUtf8(key.defaultValue).toInt();
}

std::string SettingName(const SettingKey& key) {
    return std::string("[") + key.section + "] " + key.key;
}

void WriteSetting(const SettingKey& key, const std::string& value) {
    QSettings file(QString::fromStdString(SettingsFilePath()), QSettings::IniFormat);
    file.setValue(settingPath(key), QString::fromStdString(value));
    // Writes the change to disk now rather than leaving it to the destructor.
    file.sync();
}

} // namespace kavo
