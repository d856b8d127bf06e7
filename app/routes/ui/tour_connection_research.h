#pragma once

#include "core/json.h"
#include "links/routes.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

class QWidget;

namespace orvanta {

class Clock;

// One concrete connection of a research answer; every member as the service wrote it.
struct ResearchedConnection {
    QString carrier, number, origin, destination, departure, arrival, source;
};

// What the research sheet shows of an AI answer.
struct ConnectionResearchAnswer {
    static constexpr int kMaxSources = 8;
    static constexpr int kMaxConnections = 6;
    static constexpr int kMaxSummary = 4000;
    static constexpr int kMaxSourceLength = 2000;

    QString summary; // empty unless the answer is valid
    QList<QUrl> sources; // https, with a host, no user information, at most 2,000 characters; first 8
    QList<ResearchedConnection> connections; // those whose source is accepted; first 6
    std::optional<QDateTime> checkedAt;

    // A summary of 1 to 4,000 characters (not blank) and at least one accepted source.
    bool valid() const { return !summary.isEmpty() && !sources.isEmpty(); }

    // FormatError for "sources" or "flights" present but not a list, or "checked_at" present but not
    // text. The source filter stops once 8 are accepted, however long the list.
    static ConnectionResearchAnswer read(const Json& result);
    // The address as compared and opened, or none when it is not acceptable.
    static std::optional<QUrl> acceptedSource(const QString& text);
};

// The AI request of a research: action, mode, date, from, to, language, in that order.
Json connectionResearchRequest(const TourConnectionResearchArgs& args, const QString& language);

// Asks the AI service for the dated flight or boat connection and shows the answer in a bottom sheet
// above `context`. The 75 s limit starts once the user has allowed AI data sharing. Nothing shows when
// the user signs out or changes account meanwhile, or when `context` is no longer shown; a failed
// request shows "AI service unavailable". Fails only for an answer of the wrong shape.
QCoro::Task<void> researchTourConnection(
    QWidget* context, TourConnectionResearchArgs args, Clock* clock = nullptr);

} // namespace orvanta
