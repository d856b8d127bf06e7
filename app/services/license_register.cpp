#include "services/license_register.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace orvanta {

namespace {

// One paragraph of the file: its fields with their continuation lines unfolded.
using Paragraph = QList<std::pair<QString, QString>>;

// A field's value starts with what follows the colon, and each indented line adds a line break and
// its content. "License: MIT", " Permission", " .", " granted" thus become the value
// "MIT\nPermission\n\ngranted", whose first line is the licence's name.
QList<Paragraph> paragraphsOf(const QString& text)
{
    QList<Paragraph> paragraphs;
    Paragraph current;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& raw : lines) {
        const QString line = raw.endsWith(QLatin1Char('\r')) ? raw.chopped(1) : raw;
        if (line.trimmed().isEmpty()) {
            // Blank lines at the start or in a row add no empty paragraph, so the first one in the
            // list is the first with fields.
            if (!current.isEmpty())
                paragraphs.append(current);
            current.clear();
            continue;
        }
        if (line.startsWith(QLatin1Char(' ')) || line.startsWith(QLatin1Char('\t'))) {
            // A continuation before any field has nothing to join, and last() needs a list that is
            // not empty.
            if (current.isEmpty())
                continue;
            // " ." stands for an empty line inside a field.
            const QString content = line.trimmed() == QStringLiteral(".") ? QString() : line.mid(1);
            // One leading character goes; deeper indentation stays part of the text.
            current.last().second += QLatin1Char('\n') + content;
            continue;
        }
        const int colon = line.indexOf(QLatin1Char(':'));
        if (colon <= 0)
            continue;
        current.append({ line.left(colon).trimmed(), line.mid(colon + 1).trimmed() });
    }
    // Without a line break at the end of the file no blank line closes the last paragraph.
    if (!current.isEmpty())
        paragraphs.append(current);
    return paragraphs;
}

// The first field of that name wins. A missing field and an empty one both come back empty, which
// is why hasField exists beside it.
QString field(const Paragraph& paragraph, const QString& name)
{
    for (const auto& [key, value] : paragraph)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

bool hasField(const Paragraph& paragraph, const QString& name)
{
    for (const auto& entry : paragraph)
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

PackageLicense readDebianCopyright(const QString& copyrightText, const QString& commonLicenses)
{
    const QList<Paragraph> paragraphs = paragraphsOf(copyrightText);
    if (paragraphs.isEmpty() || !hasField(paragraphs.first(), QStringLiteral("Format")))
        return { QString(), copyrightText };
    const Paragraph* main = nullptr;
    for (const Paragraph& paragraph : paragraphs) {
        const QStringList files = field(paragraph, QStringLiteral("Files"))
                                      .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        if (files.contains(QStringLiteral("*"))) {
            // Points into `paragraphs`, which stays unchanged until the function returns.
            main = &paragraph;
            break;
        }
    }
    if (!main)
        return { QString(), copyrightText };
    const QString license = field(*main, QStringLiteral("License"));
    const qsizetype firstBreak = license.indexOf(QLatin1Char('\n'));
    const QString name = (firstBreak < 0 ? license : license.left(firstBreak)).trimmed();
    QString body = firstBreak < 0 ? QString() : license.mid(firstBreak + 1);
    QString reference = field(*main, QStringLiteral("License-Reference"));
    if (body.trimmed().isEmpty()) {
        // The text stands in a paragraph of its own, named like the licence, or is referred to; a
        // file under two licences ("OFL-1.1 and Apache-2.0") has a paragraph for each.
        const QStringList parts
            = name.split(QRegularExpression(QStringLiteral("\\s+(?:and|or)\\s+")), Qt::SkipEmptyParts);
        QStringList texts;
        for (const QString& part : parts) {
            for (const Paragraph& paragraph : paragraphs) {
                // A paragraph with files describes those files, even when its licence has the name
                // looked for.
                if (hasField(paragraph, QStringLiteral("Files")))
                    continue;
                const QString standalone = field(paragraph, QStringLiteral("License"));
                const qsizetype breakAt = standalone.indexOf(QLatin1Char('\n'));
                const QString standaloneName
                    = (breakAt < 0 ? standalone : standalone.left(breakAt)).trimmed();
                if (standaloneName != part.trimmed())
                    continue;
                if (breakAt > 0)
                    texts.append(standalone.mid(breakAt + 1).trimmed());
                // There is room for one reference, so a paragraph's own is taken only when the
                // name holds a single licence.
                if (reference.isEmpty() && parts.size() == 1)
                    reference = field(paragraph, QStringLiteral("License-Reference"));
                break;
            }
        }
        body = texts.join(QStringLiteral("\n\n"));
    }
    // "On Debian systems, the complete text … can be found in /usr/share/common-licenses/…"
    const QString folder = QDir::cleanPath(commonLicenses) + QLatin1Char('/');
    if (reference.trimmed().isEmpty()) {
        // The pattern admits full stops for names such as Apache-2.0, so a mention that ends a
        // sentence is captured as "Apache-2.0." and loses its last character below.
        const QRegularExpressionMatch mention
            = QRegularExpression(QRegularExpression::escape(folder) + QStringLiteral("[A-Za-z0-9.+_-]+"))
                  .match(body);
        if (mention.hasMatch())
            reference = mention.captured(0);
        while (reference.endsWith(QLatin1Char('.')))
            reference.chop(1); // the sentence's full stop
    }
    // Only Debian's own folder of licence texts is read, whatever a file names.
    const QString referred = QDir::cleanPath(reference.trimmed());
    // The path is cleaned before the test, so ".." steps cannot lead out of the folder by name,
    // and an empty reference fails the prefix. A further slash would mean a subfolder, which is
    // not read.
    if (referred.startsWith(folder) && !referred.mid(folder.size()).contains(QLatin1Char('/'))) {
        QFile file(referred);
        // A file that cannot be opened is no error: the text found so far stands.
        if (file.open(QIODevice::ReadOnly)) {
            const QString full = QString::fromUtf8(file.readAll()).trimmed();
            body = body.trimmed().isEmpty() ? full : body.trimmed() + QStringLiteral("\n\n") + full;
        }
    }
    QStringList copyright;
    // A missing field splits into one empty line, which is skipped, so the text then starts with
    // the licence itself.
    for (const QString& line : field(*main, QStringLiteral("Copyright")).split(QLatin1Char('\n')))
        if (!line.trimmed().isEmpty())
            copyright.append(QStringLiteral("Copyright ") + line.trimmed());
    QString text = copyright.join(QLatin1Char('\n'));
    if (!body.trimmed().isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral("\n\n")) + body.trimmed();
    return { name, text };
}

// Created at the first call and shared by all later ones.
LicenseRegister& LicenseRegister::shared()
{
    static LicenseRegister instance;
    return instance;
}

// The collector is stored without being called; adding it twice lists its entries twice.
void LicenseRegister::add(Collector collector)
{
    m_collectors.append(std::move(collector));
}

QList<LicenseEntry> LicenseRegister::entries() const
{
    QList<LicenseEntry> all;
    for (const Collector& collector : m_collectors)
        all += collector();
    return all;
}

} // namespace orvanta
