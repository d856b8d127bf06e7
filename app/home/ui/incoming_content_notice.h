#pragma once

#include "links/transfer.h"
#include "services/incoming_share_service.h"
#include "ui/shared/received_content_card.h"

namespace orvanta {

class AppLocalizations;

// What the notice says of the first waiting item: the group invitation, the photo, the file by its
// name, a whole text's Apple Maps route or guide (as `appleLink` reads it), else "From a link" (tour
// invitations, other texts, cut texts).
QString incomingDescription(const IncomingItem& item, const AppLocalizations& texts,
    const std::function<std::optional<AppleLinkSummary>(const QString&)>& appleLink = {});

// The notice of things handed to the program, above the Map tab: the first waiting item described,
// the number waiting, and its open and dismiss actions.
class IncomingContentNotice : public ReceivedContentCard {
    Q_OBJECT
public:
    struct Config {
        IncomingItem item;
        int count = 1;
        bool busy = false;
        std::function<void()> onOpen;
        std::function<void()> onDismiss;
    };

    explicit IncomingContentNotice(Config config, QWidget* parent = nullptr);

    void setNotice(Config config);
    const IncomingItem& item() const { return m_item; }

private:
    ReceivedContentCard::Config cardConfig(Config config) const;

    IncomingItem m_item;
};

} // namespace orvanta
