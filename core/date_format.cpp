/*
 * Turns dates and times into text in a locale's own style through ICU. The public functions turn
 * away invalid input, reduce the rest to wall-clock fields labelled as UTC and hand them to one
 * shared helper, which prints them with a cached ICU formatter also set to UTC. With UTC on both
 * sides, no zone shift can move the day.
 */
#include "core/date_format.h"

#include <QHash>
#include <memory>
#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace orvanta {
namespace {

icu::Locale icuLocale(const QLocale& locale)
{
    // ICU calls do nothing when the status already holds a failure, so it must start as success. A
    // language tag that ICU rejects falls back to English.
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale result = icu::Locale::forLanguageTag(locale.bcp47Name().toStdString(), status);
    return U_FAILURE(status) ? icu::Locale::getEnglish() : result;
}

// ICU formatters are not safe to share between threads and costly to build, so every thread keeps
// its own, one per locale and form. The time zone is fixed to UTC: callers hand in wall-clock fields.
icu::DateFormat* formatterFor(const QLocale& locale, QStringView skeleton)
{
    thread_local QHash<QString, std::shared_ptr<icu::DateFormat>> cache;
    // The medium date form has an empty skeleton, so German uses "de|" for it and "de|yMMMd" for a
    // skeleton.
    const QString key = locale.bcp47Name() + QLatin1Char('|') + skeleton.toString();
    if (auto found = cache.constFind(key); found != cache.constEnd())
        return found->get();

    const icu::Locale where = icuLocale(locale);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateFormat> format;
    if (skeleton.isEmpty()) {
        format.reset(icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, where));
    } else {
        std::unique_ptr<icu::DateTimePatternGenerator> generator(
            icu::DateTimePatternGenerator::createInstance(where, status));
        if (U_SUCCESS(status)) {
            const icu::UnicodeString pattern = generator->getBestPattern(
                icu::UnicodeString(
                    reinterpret_cast<const UChar*>(skeleton.utf16()), int32_t(skeleton.size())),
                status);
            if (U_SUCCESS(status))
                format = std::make_unique<icu::SimpleDateFormat>(pattern, where, status);
        }
    }
    // A failure is not cached, so the next call with this key tries again.
    if (!format || U_FAILURE(status))
        return nullptr;
    format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString(u"UTC")));
    // The cache owns the formatter from the next line on; callers borrow this pointer within the
    // thread and must not delete it.
    icu::DateFormat* raw = format.get();
    cache.insert(key, std::shared_ptr<icu::DateFormat>(std::move(format)));
    return raw;
}

QString format(const QDateTime& wallClockAsUtc, const QLocale& locale, QStringView skeleton)
{
    icu::DateFormat* formatter = formatterFor(locale, skeleton);
    if (!formatter)
        return {};
    icu::UnicodeString out;
    formatter->format(UDate(wallClockAsUtc.toMSecsSinceEpoch()), out);
    return QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
}

} // namespace

QString formatDateSkeleton(QDate date, QStringView skeleton, const QLocale& locale)
{
    if (!date.isValid() || skeleton.isEmpty())
        return {};
    return format(QDateTime(date, QTime(12, 0), Qt::UTC), locale, skeleton);
}

QString formatDateTimeSkeleton(const QDateTime& dateTime, QStringView skeleton, const QLocale& locale)
{
    if (!dateTime.isValid() || skeleton.isEmpty())
        return {};
    const QDateTime local = dateTime.toLocalTime();
    // Relabels the local fields as UTC without converting them: 23:30 UTC on 1 May at +02:00
    // becomes 01:30 on 2 May and prints as such.
    return format(QDateTime(local.date(), local.time(), Qt::UTC), locale, skeleton);
}

QString formatMediumDate(QDate date, const QLocale& locale)
{
    if (!date.isValid())
        return {};
    return format(QDateTime(date, QTime(12, 0), Qt::UTC), locale, {});
}

} // namespace orvanta
