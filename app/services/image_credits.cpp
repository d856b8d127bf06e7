/*
 * Keeps the attributions of cover images as a list in memory and mirrors it as one JSON text in
 * the preferences. Both record and all go through ensureLoaded first, which fills the list from
 * the built-in credits and then from the stored text. record replaces or appends a credit and
 * queues its write behind the previous one through m_lastWrite. The encoded source address is the
 * key by which credits are matched.
 */
#include "services/image_credits.h"

#include "core/errors.h"
#include "platform/preferences.h"

#include <QRegularExpression>
#include <algorithm>

#ifndef ORVANTA_COMMONS_HOST
#error "ORVANTA_COMMONS_HOST must be set by the build"
#endif

namespace orvanta {

ImageCreditHosts ImageCreditHosts::compiledIn()
{
    return { QStringLiteral(ORVANTA_COMMONS_HOST), QStringLiteral(ORVANTA_CREATIVE_COMMONS_HOST),
        QUrl(QStringLiteral(ORVANTA_PRIVACY_URL)) };
}

Json ImageCredit::toJson() const
{
    Json object = Json::object();
    // The namespace has to be spelled out, because the member toJson hides the free function.
    object["source"] = orvanta::toJson(source.toString(QUrl::FullyEncoded));
    object["author"] = orvanta::toJson(author);
    object["license"] = orvanta::toJson(license);
    object["title"] = orvanta::toJson(title);
    object["notice"] = orvanta::toJson(notice);
    return object;
}

// The licence text is matched in full, ignoring case: "CC BY-SA 4.0" gives /licenses/by-sa/4.0/,
// while "CC BY 4" has no minor version and falls through to the source page. For CC0 the beginning
// is enough.
QUrl ImageCredit::licenseUrl(const ImageCreditHosts& hosts) const
{
    static const QRegularExpression creativeCommons(
        QStringLiteral("^CC (BY(?:-SA)?) (\\d+\\.\\d+)$"), QRegularExpression::CaseInsensitiveOption);
    QUrl deed;
    deed.setScheme(QStringLiteral("https"));
    deed.setHost(hosts.creativeCommonsHost);
    if (const auto match = creativeCommons.match(license); match.hasMatch()) {
        deed.setPath(QStringLiteral("/licenses/%1/%2/").arg(match.captured(1).toLower(), match.captured(2)));
        return deed;
    }
    if (license.toUpper().startsWith(QLatin1String("CC0"))) {
        deed.setPath(QStringLiteral("/publicdomain/zero/1.0/"));
        return deed;
    }
    return source;
}

QString ImageCredit::displayTitle() const
{
    if (!title.isEmpty())
        return title;
    // Without a slash lastIndexOf gives -1, so the whole path is returned; /wiki/File:Fuji.jpg
    // becomes File:Fuji.jpg.
    const QString path = source.path();
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

namespace {

PreferencesStore* g_sharedPreferences = nullptr;

std::optional<QString> textField(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return toQString(*it);
}

} // namespace

ImageCredits::ImageCredits(PreferencesStore* preferences, ImageCreditHosts hosts, QList<ImageCredit> builtIn)
    : m_preferences(preferences)
    , m_hosts(std::move(hosts))
    , m_builtIn(std::move(builtIn))
{
    // Marks the write before the first as finished; otherwise the first record call would wait for
    // it for ever.
    m_lastWrite.setValue();
}

void ImageCredits::setSharedPreferences(PreferencesStore* preferences)
{
    g_sharedPreferences = preferences;
}

ImageCredits& ImageCredits::shared()
{
    // The Japan tour cover ships with the program: the project's own drawing, given away as CC0.
    static ImageCredits instance(g_sharedPreferences, ImageCreditHosts::compiledIn(),
        { ImageCredit { QUrl(QStringLiteral("qrc:/assets/tour_covers/japan-fuji.jpg")),
            QStringLiteral("Orvanta"), QStringLiteral("CC0"),
            QStringLiteral("Mount Fuji over a lake (drawing)"), QStringLiteral("Own work") } });
    // The static is built at the first call, possibly before the preferences are set. It can still
    // take them up until a load has been tried; after that the pointer stays as it is.
    if (!instance.m_loaded && !instance.m_preferences)
        instance.m_preferences = g_sharedPreferences;
    return instance;
}

bool ImageCredits::acceptsSource(const QUrl& source) const
{
    return source.isValid() && source.scheme() == QLatin1String("https")
        && source.host() == m_hosts.commonsHost && source.userInfo().isEmpty();
}

void ImageCredits::put(const ImageCredit& credit)
{
    const QString key = credit.source.toString(QUrl::FullyEncoded);
    const auto it = std::find_if(m_credits.begin(), m_credits.end(),
        [&key](const ImageCredit& stored) { return stored.source.toString(QUrl::FullyEncoded) == key; });
    if (it != m_credits.end())
        *it = credit;
    else
        m_credits.push_back(credit);
}

void ImageCredits::ensureLoaded()
{
    if (m_loaded) {
        if (m_loadError)
            std::rethrow_exception(m_loadError);
        return;
    }
    // Set before the attempt, so that later calls throw the stored error again and do not try the
    // preferences a second time.
    m_loaded = true;
    try {
        if (!m_preferences)
            throw StateError(QStringLiteral("Preferences unavailable"));
        // Built-in credits bypass acceptsSource, which refuses a qrc address. registerJson writes
        // them out too, but the load drops such an entry and this loop supplies it again.
        for (const ImageCredit& credit : m_builtIn)
            put(credit);
        const QString stored
            = m_preferences->getString(QString::fromLatin1(kPreferenceKey)).value_or(QStringLiteral("[]"));
        // With false as the last argument malformed text gives a discarded value and no exception.
        // The register then holds just the built-in credits.
        const Json list = Json::parse(stored.toStdString(), nullptr, false);
        if (list.is_discarded() || !list.is_array())
            return;
        for (const Json& element : list) {
            if (!element.is_object())
                continue;
            const auto source = textField(element, "source");
            const auto license = textField(element, "license");
            const auto author = textField(element, "author");
            if (!source || !license || !author)
                continue;
            const QUrl url(*source, QUrl::StrictMode);
            if (!acceptsSource(url))
                continue;
            put({ url, *author, *license, textField(element, "title").value_or(QString()),
                textField(element, "notice").value_or(QString()) });
        }
    } catch (...) {
        m_loadError = std::current_exception();
        throw;
    }
}

QString ImageCredits::registerJson() const
{
    Json list = Json::array();
    for (const ImageCredit& credit : m_credits)
        list.push_back(credit.toJson());
    return dumpJson(list);
}

QCoro::Task<void> ImageCredits::record(ImageCredit credit)
{
    ensureLoaded();
    // A credit the next load would drop is not kept now either: its links would open from the
    // legal notices page until then.
    if (!acceptsSource(credit.source))
        co_return;
    const QString key = credit.source.toString(QUrl::FullyEncoded);
    const auto it = std::find_if(m_credits.begin(), m_credits.end(),
        [&key](const ImageCredit& stored) { return stored.source.toString(QUrl::FullyEncoded) == key; });
    // A new credit compares as "null", which no object's text equals, so it goes on to be written,
    // while an unchanged one stops here. The iterator must not be used after put, whose push_back
    // can invalidate it.
    const QString before = it == m_credits.end() ? QStringLiteral("null") : dumpJson(it->toJson());
    if (before == dumpJson(credit.toJson()))
        co_return;
    put(credit);

    // No co_await stands between taking the last completion and putting the new one in its place,
    // so each call waits for the one directly before it and the writes do not overlap.
    Completion<void> previous = m_lastWrite;
    Completion<void> mine;
    m_lastWrite = mine;
    try {
        co_await previous;
    } catch (...) {
        // An earlier write's failure belongs to its own record call.
    }
    bool written = false;
    std::exception_ptr failure;
    try {
        written = co_await m_preferences->setString(QString::fromLatin1(kPreferenceKey), registerJson());
    } catch (...) {
        failure = std::current_exception();
    }
    // A false result counts as a failure just as an exception does. Either way out completes mine,
    // since the next record call waits for it.
    if (!failure && !written)
        failure = std::make_exception_ptr(StateError(QStringLiteral("Image credits not saved")));
    if (failure) {
        mine.setError(failure);
        std::rethrow_exception(failure);
    }
    mine.setValue();
}

QCoro::Task<QList<ImageCredit>> ImageCredits::all()
{
    ensureLoaded();
    QList<ImageCredit> credits(m_credits.begin(), m_credits.end());
    // Sorts a copy, so the register keeps its own order. Credits with equal titles stay in that
    // order, and untitled ones come first.
    std::stable_sort(credits.begin(), credits.end(),
        [](const ImageCredit& a, const ImageCredit& b) { return a.title < b.title; });
    co_return credits;
}

} // namespace orvanta
