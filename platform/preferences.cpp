/*
 * Stores typed preferences as untyped QVariants, in a JSON file through QSettings or in a map in
 * memory. Setters wrap the value; getters check the type of what is stored and answer none on a
 * mismatch instead of converting. A value read back from JSON may have another type than the one
 * written, so some getters accept several. File writes are synced at once, and a failed one is
 * undone in the settings object.
 */
#include "platform/preferences.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>

namespace orvanta {

namespace {

bool readJson(QIODevice& device, QSettings::SettingsMap& map)
{
    const QByteArray bytes = device.readAll();
    // A blank file means no settings yet; the JSON parser would call it an error.
    if (bytes.trimmed().isEmpty())
        return true;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonObject object = document.object();
    // Top-level names become keys unchanged, slashes included: "a/b" stays one flat name in the
    // object, not a nested one.
    for (auto it = object.begin(); it != object.end(); ++it)
        map.insert(it.key(), it.value().toVariant());
    return true;
}

bool writeJson(QIODevice& device, const QSettings::SettingsMap& map)
{
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it)
        object.insert(it.key(), QJsonValue::fromVariant(it.value()));
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Indented);
    // A short write counts as failure, which QSettings passes on through status().
    return device.write(bytes) == bytes.size();
}

QSettings::Format jsonFormat()
{
    // Registered once per process, because QSettings has a limited number of custom formats and a
    // repeated call would take another.
    static const QSettings::Format format
        = QSettings::registerFormat(QStringLiteral("json"), readJson, writeJson, Qt::CaseSensitive);
    return format;
}

bool holdsText(const QVariant& value)
{
    // Compares the type itself, as QVariant would readily turn a stored 5 into the text "5".
    return value.metaType().id() == QMetaType::QString;
}

} // namespace

std::optional<QString> PreferencesStore::getString(const QString& key) const
{
    auto stored = value(key);
    if (!stored || !holdsText(*stored))
        return std::nullopt;
    return stored->toString();
}

std::optional<bool> PreferencesStore::getBool(const QString& key) const
{
    auto stored = value(key);
    if (!stored || stored->metaType().id() != QMetaType::Bool)
        return std::nullopt;
    return stored->toBool();
}

std::optional<qint64> PreferencesStore::getInt(const QString& key) const
{
    auto stored = value(key);
    if (!stored)
        return std::nullopt;
    // Whole numbers from JSON arrive as LongLong. A stored 2.5 is a Double and gives none, so
    // nothing is silently cut to 2.
    switch (stored->metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return stored->toLongLong();
    default:
        return std::nullopt;
    }
}

std::optional<double> PreferencesStore::getDouble(const QString& key) const
{
    auto stored = value(key);
    if (!stored)
        return std::nullopt;
    // Integers are accepted because JSON does not keep the difference: 2.0 is written as 2 and
    // comes back as LongLong.
    switch (stored->metaType().id()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
        return stored->toDouble();
    default:
        return std::nullopt;
    }
}

std::optional<QStringList> PreferencesStore::getStringList(const QString& key) const
{
    auto stored = value(key);
    if (!stored)
        return std::nullopt;
    // A list set in this session is still a QStringList; one read from the file is a QVariantList
    // and is checked item by item below.
    if (stored->metaType().id() == QMetaType::QStringList)
        return stored->toStringList();
    if (stored->metaType().id() != QMetaType::QVariantList)
        return std::nullopt;
    QStringList list;
    for (const QVariant& item : stored->toList()) {
        // One item of another type rejects the whole list: ["a", 1] gives none, not ["a"]. An
        // empty array gives an empty list.
        if (!holdsText(item))
            return std::nullopt;
        list.append(item.toString());
    }
    return list;
}

QCoro::Task<bool> PreferencesStore::setString(const QString& key, const QString& value)
{
    // The temporary QVariant is passed by reference into a coroutine. That holds because QCoro
    // tasks start at the call and the setValue() bodies here finish without suspending; an
    // override that suspends must copy its arguments first.
    return setValue(key, QVariant(value));
}

QCoro::Task<bool> PreferencesStore::setBool(const QString& key, bool value)
{
    return setValue(key, QVariant(value));
}

QCoro::Task<bool> PreferencesStore::setInt(const QString& key, qint64 value)
{
    return setValue(key, QVariant(value));
}

QCoro::Task<bool> PreferencesStore::setDouble(const QString& key, double value)
{
    return setValue(key, QVariant(value));
}

QCoro::Task<bool> PreferencesStore::setStringList(const QString& key, const QStringList& value)
{
    return setValue(key, QVariant(value));
}

SettingsPreferences::SettingsPreferences(const QString& filePath)
    : m_settings(std::make_unique<QSettings>(filePath.isEmpty() ? defaultFilePath() : filePath, jsonFormat()))
{ }

SettingsPreferences::~SettingsPreferences() = default;

QString SettingsPreferences::defaultFilePath()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(config).filePath(QStringLiteral("Orvanta/preferences.json"));
}

QString SettingsPreferences::filePath() const
{
    return m_settings->fileName();
}

std::optional<QVariant> SettingsPreferences::value(const QString& key) const
{
    // Asked first because value() answers an invalid QVariant for a missing key, which would
    // otherwise pass for a stored one.
    if (!m_settings->contains(key))
        return std::nullopt;
    return m_settings->value(key);
}

bool SettingsPreferences::containsKey(const QString& key) const
{
    return m_settings->contains(key);
}

QStringList SettingsPreferences::keys() const
{
    return m_settings->allKeys();
}

// Expects the change to be made already, with `previous` read before it. No previous value means
// the key was absent, so undoing removes it.
bool SettingsPreferences::commit(const QString& key, const std::optional<QVariant>& previous)
{
    // Writes now instead of at the next event loop turn, so that status() can tell whether this
    // change reached the file.
    m_settings->sync();
    if (m_settings->status() == QSettings::NoError)
        return true;
    // Not stored: the old value stays what everyone reads.
    if (previous)
        m_settings->setValue(key, *previous);
    else
        m_settings->remove(key);
    return false;
}

QCoro::Task<bool> SettingsPreferences::setValue(const QString& key, const QVariant& value)
{
    const auto previous = this->value(key);
    m_settings->setValue(key, value);
    co_return commit(key, previous);
}

QCoro::Task<bool> SettingsPreferences::remove(const QString& key)
{
    const auto previous = value(key);
    // Removing an absent key succeeds without touching the file.
    if (!previous)
        co_return true;
    m_settings->remove(key);
    co_return commit(key, previous);
}

std::optional<QVariant> MemoryPreferences::value(const QString& key) const
{
    auto it = m_values.find(key);
    if (it == m_values.end())
        return std::nullopt;
    return *it;
}

QCoro::Task<bool> MemoryPreferences::setValue(const QString& key, const QVariant& value)
{
    // Counts attempts, so writes made to fail are included. A failing one returns before the map
    // changes, and readers keep the old value.
    ++m_writes;
    if (fails(key))
        co_return false;
    m_values.insert(key, value);
    co_return true;
}

QCoro::Task<bool> MemoryPreferences::remove(const QString& key)
{
    // Unlike the file store, this counts the removal of an absent key, and lets it fail.
    ++m_writes;
    if (fails(key))
        co_return false;
    m_values.remove(key);
    co_return true;
}

void MemoryPreferences::setFailWritesFor(const QString& key, bool fail)
{
    // A key stays marked until this is called for it with false.
    if (fail)
        m_failing.insert(key);
    else
        m_failing.remove(key);
}

} // namespace orvanta
