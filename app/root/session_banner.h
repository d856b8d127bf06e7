#pragma once

#include "core/change_notifier.h"

#include <QWidget>

class QLabel;

namespace orvanta {

// Lays out a column around the inner layers: while the session cannot be kept on this device a
// full-width band in the theme's error-container colour says so above them.
class SessionBanner : public QWidget {
    Q_OBJECT
public:
    SessionBanner(ValueNotifier<bool>* persistenceUnavailable, QWidget* child, QWidget* parent = nullptr);

    bool bandShown() const;
    QLabel* band() const { return m_band; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    ValueNotifier<bool>* m_flag;
    QLabel* m_band;
};

} // namespace orvanta
