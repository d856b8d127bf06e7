#pragma once

#include "core/clock.h"
#include "toolkit/date_picker.h"

#include <QCoroTask>
#include <QDate>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QHBoxLayout;

namespace orvanta {

class DropDown;
class AppButton;
class IconButton;

// The three values the group always reports together.
struct PlaceExperience {
    QString visitStatus; // "wish" or "visited"
    std::optional<QDate> visitedOn;
    std::optional<int> rating;

    bool operator==(const PlaceExperience&) const = default;
};

// What the group shows and whom it tells. The owner applies a report and hands the new values back
// with setArguments: the group keeps nothing of its own.
struct PlaceExperienceArgs {
    std::optional<QString> visitStatus; // anything but "visited" counts as "wish"
    std::optional<QDate> visitedOn;
    std::optional<int> rating; // 1..5
    bool enabled = true;
    std::function<void(const PlaceExperience&)> onChanged;
    // Seams: today's date and the picker (the toolkit's calendar dialog unless a test scripts it).
    Clock* clock = nullptr;
    std::function<QCoro::Task<std::optional<QDate>>(QWidget* context, DatePickerOptions options)> datePicker;
};

// "visited" for "visited", "wish" for every other status, none included.
QString effectiveVisitStatus(const std::optional<QString>& status);

// The dates the visit-date picker offers: 1 January 1900 to `today`, starting on the stored date,
// or on today when there is none or when the stored date lies after today.
DatePickerOptions visitDatePickerRange(const std::optional<QDate>& visitedOn, QDate today);

// The visit status drop-down, the visit date with its clear button, and the 1-to-5 star rating of a
// place in the editor.
class PlaceExperienceFields : public QWidget {
    Q_OBJECT
public:
    static constexpr quint32 kStarColor = 0xFFFFA000;

    explicit PlaceExperienceFields(PlaceExperienceArgs args, QWidget* parent = nullptr);

    void setArguments(PlaceExperienceArgs args);
    const PlaceExperienceArgs& arguments() const { return m_args; }
    QString effectiveStatus() const { return effectiveVisitStatus(m_args.visitStatus); }

    // What each control does; none reports anything while the group is disabled.
    void chooseStatus(const QString& status);
    void pickDate(QDate date);
    void clearDate();
    void rate(int value);
    void clearRating();
    // Opens the picker and reports the chosen date; a cancel reports nothing.
    QCoro::Task<void> chooseDate();

private:
    void build();
    QHBoxLayout* visitDateRow();
    QHBoxLayout* ratingRow();
    void report(const PlaceExperience& values);
    QDate today() const;

    PlaceExperienceArgs m_args;
    QWidget* m_body = nullptr;
};

} // namespace orvanta
