#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace orvanta {

// What a licensed part of the program is, for the heading it is listed under.
enum class LicenseTopic { typeface, mapData };

// One licence the program is distributed under a part of: the packages it covers, the licence's
// name (empty when the source names none) and its text, with the copyright lines first.
struct LicenseEntry {
    QStringList packages;
    QString text;
    QString license;
    LicenseTopic topic = LicenseTopic::typeface;
};

// The licence of the main files of a package, from its Debian copyright file in the machine-
// readable format: the name of the licence of the "Files: *" paragraph and a text of its copyright
// lines followed by that licence's text. A file in another format comes back whole, unnamed. A
// licence given only by reference to Debian's common licences is read from `commonLicenses`.
struct PackageLicense {
    QString name;
    QString text;
};
PackageLicense readDebianCopyright(const QString& copyrightText,
    const QString& commonLicenses = QStringLiteral("/usr/share/common-licenses"));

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
