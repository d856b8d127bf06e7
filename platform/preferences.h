#pragma once

#include <QCoroTask>
#include <QMap>
#include <QSet>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>

class QSettings;

namespace orvanta {

// Key-value preferences: texts, booleans, integers, reals and text lists. Reads answer at once from
// memory; writes answer whether the value reached storage, and a write that did not leaves the old
// value in place.
class PreferencesStore {
public:
    virtual ~PreferencesStore() = default;

    virtual std::optional<QVariant> value(const QString& key) const = 0;
    virtual bool containsKey(const QString& key) const = 0;
    virtual QStringList keys() const = 0;
    virtual QCoro::Task<bool> setValue(const QString& key, const QVariant& value) = 0;
    virtual QCoro::Task<bool> remove(const QString& key) = 0;

    // Typed reads answer none when the key is missing or holds another type.
    std::optional<QString> getString(const QString& key) const;
    std::optional<bool> getBool(const QString& key) const;
    std::optional<qint64> getInt(const QString& key) const;
    std::optional<double> getDouble(const QString& key) const;
    std::optional<QStringList> getStringList(const QString& key) const;

    QCoro::Task<bool> setString(const QString& key, const QString& value);
    QCoro::Task<bool> setBool(const QString& key, bool value);
    QCoro::Task<bool> setInt(const QString& key, qint64 value);
    QCoro::Task<bool> setDouble(const QString& key, double value);
    QCoro::Task<bool> setStringList(const QString& key, const QStringList& value);
};

// Preferences in a JSON file read and written through QSettings; JSON keeps each value's type.
class SettingsPreferences : public PreferencesStore {
public:
    // `filePath` empty: "<config folder>/Orvanta/preferences.json".
    explicit SettingsPreferences(const QString& filePath = {});
    ~SettingsPreferences() override;

    static QString defaultFilePath();
    QString filePath() const;

    std::optional<QVariant> value(const QString& key) const override;
    bool containsKey(const QString& key) const override;
    QStringList keys() const override;
    QCoro::Task<bool> setValue(const QString& key, const QVariant& value) override;
    QCoro::Task<bool> remove(const QString& key) override;

private:
    bool commit(const QString& key, const std::optional<QVariant>& previous);
    std::unique_ptr<QSettings> m_settings;
};

// In memory, for tests: writes can be made to fail, for every key or for chosen keys.
class MemoryPreferences : public PreferencesStore {
public:
    std::optional<QVariant> value(const QString& key) const override;
    bool containsKey(const QString& key) const override { return m_values.contains(key); }
    QStringList keys() const override { return m_values.keys(); }
    QCoro::Task<bool> setValue(const QString& key, const QVariant& value) override;
    QCoro::Task<bool> remove(const QString& key) override;

    void setFailWrites(bool fail) { m_failAll = fail; }
    void setFailWritesFor(const QString& key, bool fail);
    int writeCount() const { return m_writes; }

private:
    bool fails(const QString& key) const { return m_failAll || m_failing.contains(key); }
    QMap<QString, QVariant> m_values;
    QSet<QString> m_failing;
    bool m_failAll = false;
    int m_writes = 0;
};

} // namespace orvanta
