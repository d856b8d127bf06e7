#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace orvanta {

// One licence the program is distributed under a part of: the packages it covers and its text.
struct LicenseEntry {
    QStringList packages;
    QString text;
};

// The program's register of third-party licences. Parts add collectors, which read their texts
// only when someone lists the register, so registering costs nothing on the way to the first frame.
class LicenseRegister {
public:
    using Collector = std::function<QList<LicenseEntry>()>;

    static LicenseRegister& shared();

    void add(Collector collector);
    // Every collector's entries, in the order the collectors were added.
    QList<LicenseEntry> entries() const;

private:
    QList<Collector> m_collectors;
};

} // namespace orvanta
