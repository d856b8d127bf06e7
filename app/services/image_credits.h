#pragma once

#include "core/async.h"
#include "core/json.h"
#include "services/outside_link.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>
#include <exception>
#include <memory>
#include <vector>

namespace orvanta {

class PreferencesStore;

// Where credit links may point: the image description host, the licence deeds' host and the
// program's privacy page. Build settings; tests put their own in.
struct ImageCreditHosts {
    QString commonsHost;
    QString creativeCommonsHost;
    QUrl privacyPage;

    static ImageCreditHosts compiledIn();
};

// The attribution of one public cover image.
struct ImageCredit {
    QUrl source; // the image's description page; identifies the credit
    QString author;
    QString license;
    QString title;
    QString notice;

    // {"source", "author", "license", "title", "notice"}, all texts, in this order.
    Json toJson() const;
    // The licence deed for CC BY / CC BY-SA / CC0 licences, otherwise the source itself.
    QUrl licenseUrl(const ImageCreditHosts& hosts = ImageCreditHosts::compiledIn()) const;
    // The title, or the last segment of the source's path when the title is empty.
    QString displayTitle() const;

    bool operator==(const ImageCredit&) const = default;
};

// The register of image credits shown on the legal notices page, kept in one preference entry. It
// loads once per process; a failed load stays failed. Writes go one after another, each storing the
// register as it is when the write starts.
class ImageCredits {
public:
    static constexpr const char* kPreferenceKey = "orvanta_public_image_credits_v1";

    ImageCredits(PreferencesStore* preferences, ImageCreditHosts hosts = ImageCreditHosts::compiledIn(),
        QList<ImageCredit> builtIn = {});

    // The process's register over the program's preferences; the root sets them at start.
    static ImageCredits& shared();
    static void setSharedPreferences(PreferencesStore* preferences);

    // Stores or replaces the credit of its source and writes the register when something changed.
    // A credit whose source is not an https address on the image host without user information is
    // dropped, as the load would drop it. Fails when its own write fails.
    QCoro::Task<void> record(ImageCredit credit);
    // All credits, by title in code-unit order.
    QCoro::Task<QList<ImageCredit>> all();

    const ImageCreditHosts& hosts() const { return m_hosts; }

    // Whether the load rule accepts `source`.
    bool acceptsSource(const QUrl& source) const;

private:
    void ensureLoaded();
    void put(const ImageCredit& credit);
    QString registerJson() const;

    PreferencesStore* m_preferences;
    ImageCreditHosts m_hosts;
    QList<ImageCredit> m_builtIn;
    std::vector<ImageCredit> m_credits; // insertion order; a replaced credit keeps its place
    bool m_loaded = false;
    std::exception_ptr m_loadError;
    Completion<void> m_lastWrite;
};

} // namespace orvanta
