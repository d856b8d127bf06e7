/*
 * Turns a waiting item into the text and actions of a notice card. setNotice() is the one path for
 * both the first content and later updates: it keeps a copy of the item, then has cardConfig()
 * translate the settings for the base card.
 */
#include "home/ui/incoming_content_notice.h"

#include "app_localizations.h"
#include "links/neighbour_links.h"
#include "ui/shared/texts_of.h"

namespace orvanta {

// The first matching case wins, so an item with both a group id and a file is described as an
// invitation.
QString incomingDescription(const IncomingItem& item, const AppLocalizations& texts,
    const std::function<std::optional<AppleLinkSummary>(const QString&)>& appleLink)
{
    if (item.groupId)
        return texts.journeyInvitation();
    if (item.photoPath)
        return texts.incomingPhoto();
    if (item.filePath) {
        // Backslashes become slashes so that one split serves both path styles: "C:\tmp\trip.gpx"
        // gives "trip.gpx". A name without a separator is kept whole.
        QString path = *item.filePath;
        path.replace(QLatin1Char('\\'), QLatin1Char('/'));
        return texts.incomingFile(path.section(QLatin1Char('/'), -1));
    }
    // A text that was cut short is not parsed, and neither is one for which no reader was
    // supplied; both fall through to the general wording.
    if (item.sharedText && !item.truncated && appleLink) {
        if (const std::optional<AppleLinkSummary> link = appleLink(*item.sharedText))
            return link->isGuide ? texts.incomingGuide(link->guideName) : texts.importAppleRoute();
    }
    return texts.fromLink();
}

// The base starts with an empty configuration because cardConfig() looks up texts and links
// through this widget, which is possible only once the base exists.
IncomingContentNotice::IncomingContentNotice(Config config, QWidget* parent)
    : ReceivedContentCard(ReceivedContentCard::Config {}, parent)
{
    setObjectName(QStringLiteral("incoming-content-notice"));
    setNotice(std::move(config));
}

void IncomingContentNotice::setNotice(Config config)
{
    // Copied before the configuration is moved from on the next line.
    m_item = config.item;
    setConfig(cardConfig(std::move(config)));
}

ReceivedContentCard::Config IncomingContentNotice::cardConfig(Config config) const
{
    ReceivedContentCard::Config card;
    card.description
        = incomingDescription(config.item, textsOf(this), NeighbourLinks::of(this).appleLinkSummary);
    card.count = config.count;
    card.busy = config.busy;
    card.onOpen = std::move(config.onOpen);
    card.onDismiss = std::move(config.onDismiss);
    card.openKey = QStringLiteral("open-incoming-content");
    card.dismissKey = QStringLiteral("dismiss-incoming-content");
    return card;
}

} // namespace orvanta
