#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class QLabel;
class QToolButton;

namespace orvanta {

class IconButton;

// The words of the toolkit's own controls. The toolkit has none of its own: the program publishes
// them in its interface language with Scope<ToolkitTexts> above its screens; without that, English.
struct ToolkitTexts {
    QString back = QStringLiteral("Back");
};

// The tooltip of a back button at `context`.
QString backButtonText(const QObject* context);

// The bar at the top of a page: a leading control (by default a back button while the page's
// navigator can go back), the title, and action buttons at the end, in the theme's app-bar colours.
class AppBar : public QWidget {
    Q_OBJECT
public:
    explicit AppBar(const QString& title = {}, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const;
    QLabel* titleLabel() const { return m_title; }
    void addAction(QWidget* action);
    const QList<QPointer<QWidget>>& actions() const { return m_actions; }
    // Replaces the automatic back button; null shows none.
    void setLeading(QWidget* leading);
    void setAutomaticBack(bool automatic);
    QWidget* leading() const;

    // Space between the leading control and the title.
    void setTitleSpacing(int spacing);
    void setBarHeight(int height);
    int barHeight() const { return m_height; }
    void setTitleWraps(bool wraps, int maxLines = 1);
    // Keeps the title `side` + 16 away from both edges (negative: fit it between leading and actions).
    void setReservedSideSpace(int side);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void arrange();
    void applyTheme();

    QLabel* m_title;
    QPointer<QWidget> m_leading;
    QPointer<QWidget> m_backButton;
    QList<QPointer<QWidget>> m_actions;
    bool m_automaticBack = true;
    bool m_explicitLeading = false;
    int m_titleSpacing = 16;
    int m_height = 56;
    int m_maxLines = 1;
    int m_reservedSide = -1;
};

} // namespace orvanta
