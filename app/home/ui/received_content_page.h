#pragma once

#include "core/async.h"
#include "core/json.h"
#include "links/map.h"
#include "models/place.h"

#include <QCoroTask>
#include <QList>
#include <QWidget>
#include <functional>
#include <optional>

class QVBoxLayout;

namespace orvanta {

class AppButton;
class LinearProgress;
class PlacesStore;

// One place the AI service suggests for a received text.
struct ReceivedSuggestion {
    QString name;
    QString reason; // empty when the service gave none
    QString searchQuery;

    friend bool operator==(const ReceivedSuggestion&, const ReceivedSuggestion&) = default;
};

// The suggestions of an AI result: the objects under `suggestions`, in order. An entry whose name
// or search query is not text is skipped; a reason that is not text reads as empty. Fails with
// FormatError "Invalid AI result" when `suggestions` is not a list of objects.
QList<ReceivedSuggestion> receivedSuggestions(const Json& result);

// Whether a received text is a link, whose words are no place name to search for: it must parse
// strictly as a URL with a scheme followed by "//" ("https://…"); "Hotel:Roma" is not one.
bool isReceivedLink(const QString& text);

// What a received text opens the place search with: nothing for a link, else the whole text.
QString receivedSearchQuery(const QString& text);

// What the received-content page is opened with.
struct ReceivedContentArgs {
    QString text;
    PlacesStore* store = nullptr;
    MapBuilder mapBuilder;
    // Hears the place picked in the place search; the page closes after it. Leaving the page calls
    // nothing.
    std::function<void(const SavedPlace& place)> onChosen;
};

// A text that reached the program, turned into a place: the user searches for a place with it, or
// asks the AI service which places it names and checks one of them in the place search. Saves nothing.
class ReceivedContentPage : public QWidget {
    Q_OBJECT
public:
    explicit ReceivedContentPage(ReceivedContentArgs args, QWidget* parent = nullptr);
    ~ReceivedContentPage() override;

    bool isBusy() const { return m_busy; }
    const QList<ReceivedSuggestion>& suggestions() const { return m_suggestions; }

    // The AI button: replaces the suggestions on success; keeps them and tells the user otherwise.
    QCoro::Task<void> identify();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<void> choose(QString query);
    void refresh();

    ReceivedContentArgs m_args;
    bool m_busy = false;
    bool m_choosing = false;
    QList<ReceivedSuggestion> m_suggestions;
    AppButton* m_search = nullptr;
    AppButton* m_identify = nullptr;
    LinearProgress* m_progress = nullptr;
    QWidget* m_rows = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    AliveGuard m_alive;
};

} // namespace orvanta
