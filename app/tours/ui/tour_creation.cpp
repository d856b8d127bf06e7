/*
 * Builds the form for creating a tour: name, optional invite picker, destination, three planning
 * cards and notes, plus the row with the draw and AI buttons. The texts live in controllers
 * outside the widgets, and bindTourText ties a field to one in both directions, so the days card
 * and the days dialog edit the same value. The date, the start name and the enabled flag sit in
 * the options instead, and setting one of them discards the cards and builds new ones. The density
 * is read once at construction and picks the compact or the regular form of tiles and fields. In
 * compact form a resize of the cards' box can switch the cards between one row and two.
 */
#include "tours/ui/tour_creation.h"

#include "app_localizations.h"
#include "state/appearance_state.h"
#include "toolkit/buttons.h"
#include "toolkit/dialogs.h"
#include "toolkit/formatted_text_edit.h"
#include "toolkit/icons.h"
#include "toolkit/navigator.h"
#include "toolkit/text_field.h"
#include "toolkit/text_scale.h"
#include "toolkit/theme.h"
#include "toolkit/themed_glyph.h"
#include "ui/shared/bordered_list_entry.h"
#include "ui/shared/initial_capitalization.h"
#include "ui/shared/labeled_input.h"
#include "ui/shared/texts_of.h"

#include <QAccessible>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace orvanta {

namespace {

constexpr char32_t kDaysIcon = 0xe936, kDateIcon = 0xe878, kStartIcon = 0xe57b, kCloseIcon = 0xe5cd,
                   kGestureIcon = 0xe155, kSparkleIcon = 0xe65f, kMinusIcon = 0xe15b, kPlusIcon = 0xe145,
                   kExpandIcon = 0xe5cf, kCollapseIcon = 0xe5ce;

// Size and line height go through the same scaler, so wrapped lines keep their proportions when
// the user's text scale changes.
QFont styleFont(const QWidget* context, const TextStyle& style)
{
    TextStyle scaled = style;
    scaled.size = TextScaler::of(context).scale(style.size);
    scaled.lineHeight = TextScaler::of(context).scale(style.lineHeight);
    return scaled.font(Theme::of(context).fontFamilies);
}

QLabel* valueLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    // The label lies on top of a button, so presses must fall through to the button beneath it.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setText(text);
    // At most two lines: the label is kept two lines high and the rest is cut in elidedTwoLines().
    return label;
}

// `text` cut with an ellipsis so that it takes at most two lines at `width`.
QString elidedTwoLines(const QString& text, const QFont& font, int width)
{
    const QFontMetrics metrics(font);
    // The text is returned whole when it already fits, and also when the width is not yet known:
    // eliding at width 0 would leave nothing useful of it.
    if (width <= 0
        || metrics.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, text).height()
            <= 2 * metrics.lineSpacing())
        return text;
    // Only the first line is laid out, to learn where wrapping ends it; everything after that
    // point is elided as a single second line. If the first line takes characters 0 to 11, rest is
    // 12 and the text from 12 on is cut to fit the width.
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine first = layout.createLine();
    first.setLineWidth(width);
    layout.endLayout();
    const int rest = first.isValid() ? first.textStart() + first.textLength() : 0;
    return text.left(rest) + metrics.elidedText(text.mid(rest), Qt::ElideRight, width);
}

// The first-letter rule and a length limit that the editor may change (group tours have shorter names).
class AdjustableLengthLimit : public TextInputFormatter {
public:
    explicit AdjustableLengthLimit(int limit)
        : m_limit(limit)
    { }
    // A new limit takes effect at the next edit; it does not itself shorten text that is already
    // in the field.
    void setLimit(int limit) { m_limit = limit; }
    TextEditingValue formatEditUpdate(
        const TextEditingValue& oldValue, const TextEditingValue& newValue) const override
    {
        return LengthLimitingFormatter(m_limit).formatEditUpdate(oldValue, newValue);
    }

private:
    int m_limit;
};

// The field comes back without a parent, so the caller has to put it into a layout. With no
// controller it still has its formatters but is bound to nothing.
FormattedLineEdit* textInput(const QString& key, int maxLength, TourTextController* controller)
{
    auto* field = new FormattedLineEdit;
    field->setObjectName(key);
    field->addFormatter(std::make_shared<InitialCapitalization>());
    field->addFormatter(std::make_shared<LengthLimitingFormatter>(maxLength));
    if (controller)
        bindTourText(field, controller);
    return field;
}

// A multi-line field with the first-letter rule and a length limit, between `minLines` and `maxLines`
// lines high as its text grows, showing and editing the editor's notes.
class TourNotesEdit : public FormattedTextEdit {
public:
    TourNotesEdit(TourTextController* controller, int minLines, int maxLines)
        : m_controller(controller)
    {
        setObjectName(QStringLiteral("tour-notes"));
        setVisibleLines(minLines, maxLines);
        addFormatter(std::make_shared<InitialCapitalization>());
        addFormatter(std::make_shared<LengthLimitingFormatter>(kTourNotesMaxLength));
        if (!controller)
            return;
        setText(controller->value());
        // The comparison ends the round trip: an edit made here sets the controller, and setting
        // the same text again in answer could disturb the cursor while the user types. It goes
        // through withPlainLineBreaks, so a value differing only in what that call rewrites is not
        // taken for a change.
        m_handle = ListenerHandle(controller, [this] {
            if (text() != withPlainLineBreaks(m_controller->value()))
                setText(m_controller->value());
        });
        connect(this, &FormattedTextEdit::edited, this,
            [this](const QString& text) { m_controller->setValue(text); });
    }

private:
    // Not owned. The edit handler uses it without a check, so the controller has to outlive this
    // field.
    TourTextController* m_controller;
    ListenerHandle m_handle;
};

// Where the open state of the compact notes is kept: on the page that holds the fields, so it
// survives the editor rebuilding its header.
QObject* pageStorageOf(QWidget* widget)
{
    if (Route* route = Navigator::routeOf(widget))
        return route;
    // Fields that are not on a page yet have no route, so the window serves as the store until
    // they do. This is why the open state is looked up again on the first show.
    return widget->window();
}

// The result is a temporary: call constData() on it within the same expression that uses the name,
// and do not keep the pointer.
QByteArray notesOpenProperty()
{
    return QByteArray("orvanta.pageStorage.") + TourCreationFields::kNotesOpenKey;
}

} // namespace

// Binds field and controller in both directions. The controller must not be null and has to
// outlive the field, since only the field is guarded.
void bindTourText(QLineEdit* field, TourTextController* controller)
{
    // Set before textChanged is connected, so filling the field at the start is not written back
    // to the controller.
    field->setText(controller->value());
    QPointer<QLineEdit> guard(field);
    // The field's own text, not the signal's: a rule that rewrote the text while the edit was being
    // announced (a length limit, a capital) has already changed it, and the announcement is stale.
    QObject::connect(field, &QLineEdit::textChanged, field, [guard, controller] {
        if (guard)
            controller->setValue(guard->text());
    });
    auto handle = std::make_shared<ListenerHandle>(controller, [guard, controller] {
        // Only a real difference is written to the field. A keystroke sets the controller, which
        // may call this listener in turn; the texts are equal by then, so the loop stops and the
        // cursor stays put.
        if (guard && guard->text() != controller->value())
            guard->setText(controller->value());
    });
    // The connection holds the listener until the field goes.
    QObject::connect(field, &QObject::destroyed, [handle] {});
}

// Steps the number in the text and keeps the result within kTourMinDays..kTourMaxDays. Surrounding
// spaces are ignored, so " 5 " stepped by +1 aims at 6. Text that is empty, not a number or too
// large for 64 bits counts as 1, so +1 aims at 2 and -1 at 0 before the clamp.
QString stepTourDays(const QString& daysText, int step)
{
    bool ok = false;
    const qlonglong parsed = daysText.trimmed().toLongLong(&ok);
    const qlonglong days = ok ? parsed : 1;
    const qlonglong next = std::clamp<qlonglong>(days + step, kTourMinDays, kTourMaxDays);
    return QString::number(next);
}

int tourNameMaxLength(bool group)
{
    return group ? 120 : 200;
}

// Grows with the text scale between a floor of 156 and a ceiling of 340, with fractions dropped.
// Scale 1 gives 112 + 52 = 164, scale 1.3 gives 197.6 and so 197, scale 0.9 gives 152.8 and is
// raised to 156, and scale 3 gives 388 and is held at 340.
int tourCreationTileHeight(double textScale)
{
    return int(std::clamp(8 * 14 * textScale + 52, 156.0, 340.0));
}

// The width needed follows the text scale, but only between 1 and 2: 330 at scale 1 or smaller,
// 495 at 1.5, and 660 at 2 or larger.
bool tourPlanningCardsInOneRow(double width, double textScale)
{
    return width >= 330 * std::clamp(textScale, 1.0, 2.0);
}

// ---------------------------------------------------------------------------------------------------
// TourCreationTile

TourCreationTile::TourCreationTile(Options options, QWidget* parent)
    : QWidget(parent)
    , m_options(std::move(options))
    , m_compact(AppearanceScope::isCompact(parent))
{
    if (m_compact)
        buildCompact();
    else
        buildRegular();
}

// The widget that carries the tile's key as its object name: the button where there is one,
// otherwise the box that buildCompact() puts around a value widget.
QWidget* TourCreationTile::keyed() const
{
    if (m_button)
        return m_button;
    return m_valueBox;
}

// The whole tile is one button with icon, label and value laid out inside it. The height is fixed
// from the text scale alone, so neighbouring tiles match whatever their labels say.
void TourCreationTile::buildRegular()
{
    const ThemeData& theme = Theme::of(this);
    setFixedHeight(tourCreationTileHeight(TextScaler::of(this).factor));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* button = new AppButton(ButtonVariant::outlined, QString());
    button->setObjectName(m_options.key);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    button->setMinimumSize(0, 0);
    // A tile without an action is disabled, and Qt disables the children of a disabled widget with
    // it, so a value widget inside the button stops taking input too.
    button->setEnabled(bool(m_options.onPressed));
    button->setAccessibleName(m_options.label);
    m_button = button;
    auto* column = new QVBoxLayout(button);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(0);
    auto* icon = new ThemedGlyphLabel(m_options.icon, &ColorScheme::primary, 22, button);
    icon->setAlignment(Qt::AlignCenter);
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(icon);
    column->addSpacing(10);
    m_label = new QLabel(m_options.label, button);
    m_label->setWordWrap(true);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setFont(styleFont(this, theme.text.labelLarge));
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Vertically the label claims no height of its own and takes what the other parts leave over,
    // so a long translation cannot push the value out of the fixed-height tile.
    m_label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    column->addWidget(m_label, 1);
    column->addSpacing(8);
    auto* valueBox = new QWidget(button);
    valueBox->setFixedHeight(48);
    auto* valueLayout = new QVBoxLayout(valueBox);
    valueLayout->setContentsMargins(0, 0, 0, 0);
    // A value widget must receive the mouse itself, so its box stays opaque to presses. A plain
    // value only shows text, and its box lets presses through to the button; the same attribute on
    // the other branch would make the value widget unreachable by mouse.
    if (m_options.valueWidget) {
        valueLayout->addWidget(m_options.valueWidget, 0, Qt::AlignCenter);
    } else {
        m_value = valueLabel(m_options.value, valueBox);
        m_value->setFont(styleFont(this, theme.text.bodyMedium));
        valueLayout->addWidget(m_value);
        valueBox->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    column->addWidget(valueBox);
    outer->addWidget(button);
    connect(button, &QPushButton::clicked, this, [this] {
        if (m_options.onPressed)
            m_options.onPressed();
    });
    if (m_options.onClear) {
        // Over the button, not inside it: pressing it clears without opening the chooser.
        m_clear = new IconButton(kCloseIcon, textsOf(this).remove(), this);
        m_clear->setObjectName(m_options.key + QStringLiteral("-clear"));
        m_clear->setIconSize(16);
        m_clear->raise();
        connect(m_clear, &QToolButton::clicked, this, [this] {
            if (m_options.onClear)
                m_options.onClear();
        });
    }
}

// Puts the label above the control instead of inside it. The control is either a box around the
// given value widget or a button showing the value, with the clear button at its end.
void TourCreationTile::buildCompact()
{
    const ThemeData& theme = Theme::of(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_labelBox = new QWidget(this);
    auto* labelLayout = new QVBoxLayout(m_labelBox);
    labelLayout->setContentsMargins(0, 0, 0, 0);
    m_label = new QLabel(m_options.label, m_labelBox);
    m_label->setWordWrap(true);
    m_label->setFont(styleFont(this, theme.text.labelMedium));
    // Bottom alignment keeps labels of one and two lines ending just above their controls.
    // AlignAbsolute holds them at the left even in a right-to-left layout, where plain AlignLeft
    // would be mirrored.
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignBottom);
    labelLayout->addWidget(m_label, 1);
    column->addWidget(m_labelBox);
    // A value widget gets no button around it here, and neither onPressed nor onClear is
    // connected. The compact days card is therefore edited in place and does not open the days
    // dialog.
    if (m_options.valueWidget) {
        // The card's key goes on a box around the value, which keeps its own key.
        auto* box = new QWidget(this);
        box->setObjectName(m_options.key);
        box->setMinimumHeight(48);
        auto* boxLayout = new QVBoxLayout(box);
        boxLayout->setContentsMargins(0, 0, 0, 0);
        m_options.valueWidget->setMinimumHeight(48);
        // Lifts the 96 pixel limit that buildCards() puts on the days field for the regular tile,
        // so the field fills the compact card.
        m_options.valueWidget->setMaximumWidth(QWIDGETSIZE_MAX);
        m_options.valueWidget->setAccessibleName(m_options.label);
        boxLayout->addWidget(m_options.valueWidget);
        m_valueBox = box;
        column->addWidget(box);
        return;
    }
    auto* button = new AppButton(ButtonVariant::outlined, QString());
    button->setObjectName(m_options.key);
    button->setMinimumSize(48, 48);
    button->setEnabled(bool(m_options.onPressed));
    button->setAccessibleName(m_options.label);
    m_button = button;
    auto* row = new QHBoxLayout(button);
    // The clear button is 40 wide and brings its own space around a 16 pixel icon, so the row
    // gives up its end margin when there is one.
    row->setContentsMargins(8, 6, m_options.onClear ? 0 : 8, 6);
    row->setSpacing(0);
    m_value = valueLabel(m_options.value, button);
    m_value->setFont(styleFont(this, theme.text.bodyMedium));
    row->addWidget(m_value, 1);
    if (m_options.onClear) {
        // Here the clear button is a child of the main button and takes its own presses, so
        // clearing does not also open the chooser. Being a child, it is disabled along with the
        // main button.
        m_clear = new IconButton(kCloseIcon, textsOf(this).remove(), button);
        m_clear->setObjectName(m_options.key + QStringLiteral("-clear"));
        m_clear->setIconSize(16);
        m_clear->setMinimumSize(40, 48);
        row->addWidget(m_clear);
        connect(m_clear, &QToolButton::clicked, this, [this] {
            if (m_options.onClear)
                m_options.onClear();
        });
    }
    column->addWidget(button);
    connect(button, &QPushButton::clicked, this, [this] {
        if (m_options.onPressed)
            m_options.onPressed();
    });
}

// Measures the three card labels at one width and returns the tallest, so cards of equal width
// reserve equal label space and their controls line up. Heights of 17, 33.2 and 17 give 34:
// rounding up keeps the last line from being clipped.
int TourCreationTile::compactLabelBoxHeight(const QWidget* context, double width)
{
    const AppLocalizations& texts = textsOf(context);
    const QFont font = styleFont(context, Theme::of(context).text.labelMedium);
    const Qt::LayoutDirection direction = context ? context->layoutDirection() : Qt::LeftToRight;
    double tallest = 0;
    for (const QString& label : { texts.daysAvailable(), texts.tourStartDate(), texts.tourStartPoint() })
        tallest = std::max(tallest, tourLabelHeight(label, font, width, direction));
    return int(std::ceil(tallest));
}

void TourCreationTile::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_labelBox)
        m_labelBox->setFixedHeight(compactLabelBoxHeight(this, width()));
    // Cuts from the full value in the options, not from what the label shows now, so text lost at
    // a narrow width comes back when the tile widens.
    if (m_value)
        m_value->setText(elidedTwoLines(m_options.value, m_value->font(), m_value->width()));
    // Only the regular tile places its clear button by hand, since there it floats outside any
    // layout. It goes to the top corner at the end of the reading direction: in a tile 200 wide
    // with a button 40 wide, x is 160 left to right and 0 right to left.
    if (m_clear && !m_compact) {
        const QSize size = m_clear->sizeHint();
        const int x = layoutDirection() == Qt::RightToLeft ? 0 : width() - size.width();
        m_clear->setGeometry(x, 0, size.width(), size.height());
        m_clear->raise();
    }
}

// ---------------------------------------------------------------------------------------------------
// TourCreationActions

TourCreationActions::TourCreationActions(TourAction onDraw, TourAction onAi, bool aiWorking, QWidget* parent)
    : QWidget(parent)
    , m_aiWorking(aiWorking)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    // Both buttons start with empty texts; refreshTexts() at the end of the constructor fills them
    // in.
    m_draw = new TourActionButton(
        { QStringLiteral("draw-tour"), kGestureIcon, QString(), QString(), std::move(onDraw) });
    m_ai = new TourActionButton({ QStringLiteral("propose-tour-ai"), kSparkleIcon, QString(), QString(),
        std::move(onAi), aiWorking });
    row->addWidget(m_draw, 1);
    row->addWidget(m_ai, 1);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Without this flag a layout would not call heightForWidth(), and labels that wrap at a narrow
    // width would not get the height they need.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    refreshTexts();
}

void TourCreationActions::setActions(TourAction onDraw, TourAction onAi)
{
    m_draw->setOnPressed(std::move(onDraw));
    m_ai->setOnPressed(std::move(onAi));
}

void TourCreationActions::setAiWorking(bool working)
{
    // Has to be set before refreshTexts(), which chooses the AI label by it. The two labels can
    // wrap differently, so refreshTexts() also asks the layout for a new height.
    m_aiWorking = working;
    m_ai->setBusy(working);
    refreshTexts();
}

// The texts that heightForWidth() measures. They have to match the ones refreshTexts() puts on the
// buttons, or the row is sized for other words than it shows.
QStringList TourCreationActions::labels() const
{
    const AppLocalizations& texts = textsOf(this);
    return { texts.drawTour(), m_aiWorking ? texts.tourAiWorking() : texts.createTourWithAi() };
}

void TourCreationActions::refreshTexts()
{
    const AppLocalizations& texts = textsOf(this);
    m_draw->setLabel(texts.drawTour());
    m_draw->setHelp(texts.tapTourMap());
    m_ai->setLabel(m_aiWorking ? texts.tourAiWorking() : texts.createTourWithAi());
    m_ai->setHelp(texts.tourPreferences());
    updateGeometry();
}

int TourCreationActions::heightForWidth(int width) const
{
    return TourActionButton::rowHeight(this, labels(), width, 2);
}

QSize TourCreationActions::sizeHint() const
{
    // With no width yet, 360 stands in so that the hint still has a sensible wrapped height.
    const int width = this->width() > 0 ? this->width() : 360;
    return { width, heightForWidth(width) };
}

bool TourCreationActions::event(QEvent* event)
{
    // The texts are looked up from the widget's place in the tree, so they are read again when it
    // gets a new parent or is shown; a row built without a parent picks up the right ones this
    // way.
    if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange)
        refreshTexts();
    return QWidget::event(event);
}

// ---------------------------------------------------------------------------------------------------
// TourDaysDialog

TourDaysDialog::TourDaysDialog(TourTextController* days, TourAction onDaysChanged, QWidget* parent)
    : QWidget(parent)
    , m_days(days)
    , m_onDaysChanged(std::move(onDaysChanged))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    const AppLocalizations& texts = textsOf(parent);
    auto* minus = new IconButton(kMinusIcon, texts.daysAvailable(), this);
    minus->setObjectName(QStringLiteral("tour-days-minus"));
    auto* field = new FormattedLineEdit(this);
    field->setObjectName(QStringLiteral("tour-days-dialog"));
    field->setAlignment(Qt::AlignCenter);
    field->setInputMethodHints(Qt::ImhDigitsOnly);
    field->setAccessibleName(texts.daysAvailable());
    bindTourText(field, days);
    // textEdited fires for the user's typing but not for setText(), so a step, which reaches the
    // field through the controller, is not reported a second time from here.
    connect(field, &QLineEdit::textEdited, this, [this] {
        if (m_onDaysChanged)
            m_onDaysChanged();
    });
    auto* plus = new IconButton(kPlusIcon, texts.daysAvailable(), this);
    plus->setObjectName(QStringLiteral("tour-days-plus"));
    row->addWidget(minus);
    row->addWidget(field, 1);
    row->addWidget(plus);
    connect(minus, &QToolButton::clicked, this, [this] { step(-1); });
    connect(plus, &QToolButton::clicked, this, [this] { step(+1); });
}

// Writes to the shared controller, and the bound fields follow through their listeners. Each press
// takes effect at once, so closing the dialog does not take it back.
void TourDaysDialog::step(int delta)
{
    m_days->setValue(stepTourDays(m_days->value(), delta));
    if (m_onDaysChanged)
        m_onDaysChanged();
}

// ---------------------------------------------------------------------------------------------------
// TourCreationFields

// Stays long: a straight list of the form's widgets, top to bottom.
TourCreationFields::TourCreationFields(Options options, QWidget* parent)
    : QWidget(parent)
    , m_options(std::move(options))
    , m_compact(AppearanceScope::isCompact(parent))
{
    const AppLocalizations& texts = textsOf(parent);
    // Everything is built inside this widget from the start, so the pieces see the scopes above it.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Name, with the tour icon at its start and the group switch at the end of its label line.
    m_name = new FormattedLineEdit;
    m_name->setObjectName(QStringLiteral("tour-name"));
    m_name->addFormatter(std::make_shared<InitialCapitalization>());
    auto limit = std::make_shared<AdjustableLengthLimit>(tourNameMaxLength(m_options.group));
    m_name->addFormatter(limit);
    // Shares the formatter with the field, so setGroup() can change the limit later without the
    // header knowing the formatter's type.
    m_setNameLimit = [limit](int length) { limit->setLimit(length); };
    if (m_options.nameText)
        bindTourText(m_name, m_options.nameText);
    auto* nameRow = new QWidget;
    auto* nameLayout = new QHBoxLayout(nameRow);
    nameLayout->setContentsMargins(0, 0, 0, 0);
    nameLayout->setSpacing(4);
    if (m_options.iconButton)
        nameLayout->addWidget(m_options.iconButton);
    nameLayout->addWidget(m_name, 1);
    column->addWidget(new LabeledInput(texts.tourName(), nameRow, {}, m_options.nameTrailing, true, body));
    m_name->setAccessibleName(texts.tourName());

    if (m_options.invitePicker) {
        // The picker and its gap show only for a group tour.
        m_pickerGap = new QWidget(body);
        m_pickerGap->setFixedHeight(m_compact ? 8 : 16);
        column->addWidget(m_pickerGap);
        column->addWidget(m_options.invitePicker);
        m_pickerGap->setVisible(m_options.group);
        m_options.invitePicker->setVisible(m_options.group);
    }

    column->addSpacing(m_compact ? 4 : 16);
    auto* destination
        = textInput(QStringLiteral("tour-destination"), kTourDestinationMaxLength, m_options.destinationText);
    column->addWidget(new LabeledInput(texts.destination(), destination, {}, nullptr, false, body));

    column->addSpacing(m_compact ? 10 : 30);
    m_cardsBox = new QWidget(body);
    // arrangeCards() casts the box's layout to a grid without checking, so the grid has to be in
    // place before buildCards() runs.
    new QGridLayout(m_cardsBox);
    m_cardsBox->installEventFilter(this);
    column->addWidget(m_cardsBox);
    buildCards();

    column->addSpacing(m_compact ? 6 : 30);
    m_notes = new TourNotesEdit(m_options.notesText, m_compact ? 1 : 3, 8);
    if (m_compact) {
        // A section that opens by itself only when there are notes to read; the user's choice is
        // kept on the page.
        auto* section = new QWidget;
        auto* sectionLayout = new QVBoxLayout(section);
        sectionLayout->setContentsMargins(0, 0, 0, 0);
        auto* toggle = new QToolButton;
        toggle->setObjectName(QStringLiteral("tour-notes-toggle"));
        toggle->setText(texts.notes());
        toggle->setCheckable(true);
        toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        toggle->setAutoRaise(true);
        toggle->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_notesToggle = toggle;
        m_notesBody = m_notes;
        sectionLayout->addWidget(toggle);
        sectionLayout->addWidget(m_notes);
        column->addWidget(section);
        // Runs before the toggle is connected, so the state chosen here is not recorded as the
        // user's own.
        restoreNotesOpen();
        // Only the user's presses get here, because setNotesOpen() blocks the signal for its own
        // change. As long as nothing is stored, the section keeps following whether there are
        // notes.
        connect(toggle, &QToolButton::toggled, this, [this](bool open) {
            setNotesOpen(open);
            pageStorageOf(this)->setProperty(notesOpenProperty().constData(), open);
        });
    } else {
        column->addWidget(new LabeledInput(texts.notes(), m_notes, {}, nullptr, false, body));
    }

    if (m_compact) {
        body->layout()->setContentsMargins(10, 10, 10, 10);
        outer->addWidget(new BorderedListEntry(body, 0));
    } else {
        outer->addWidget(body);
    }
    // Comes last because it searches the finished tree for fields. It also builds the cards again,
    // now with the enabled state applied throughout.
    setEnabledFields(m_options.enabled);
}

// A stored choice wins, even if it hides existing notes. Without one, the section opens only if
// the notes hold more than white space. The regular form has no such section and returns at once.
void TourCreationFields::restoreNotesOpen()
{
    if (!m_notesBody)
        return;
    const QVariant stored = pageStorageOf(this)->property(notesOpenProperty().constData());
    const bool hasText = m_options.notesText && !m_options.notesText->value().trimmed().isEmpty();
    setNotesOpen(stored.isValid() ? stored.toBool() : hasText);
}

void TourCreationFields::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only now is the page known when the fields were built before being placed on it.
    if (!m_shownOnce) {
        m_shownOnce = true;
        restoreNotesOpen();
    }
}

// Rearranges only when the new width changes the one-row answer, for example going from 340 to 320
// at text scale 1, where the threshold is 330. Arranging can itself resize the box, so without the
// comparison with m_oneRow it would run again for its own effect. The event is passed on, not
// consumed.
bool TourCreationFields::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_cardsBox && event->type() == QEvent::Resize && m_compact
        && tourPlanningCardsInOneRow(m_cardsBox->width(), TextScaler::of(this).factor) != m_oneRow)
        arrangeCards();
    return QWidget::eventFilter(watched, event);
}

bool TourCreationFields::notesOpen() const
{
    // isHidden() looks at this widget's own flag. isVisible() would also be false while the page
    // around it is not shown, and would report open notes as closed.
    return m_notesBody ? !m_notesBody->isHidden() : true;
}

void TourCreationFields::setNotesOpen(bool open)
{
    if (!m_notesBody)
        return;
    m_notesBody->setHidden(!open);
    // setChecked() would otherwise emit toggled, and an automatic change would be stored on the
    // page as the user's choice.
    const QSignalBlocker block(m_notesToggle);
    m_notesToggle->setChecked(open);
    m_notesToggle->setIcon(
        materialIcon(open ? kCollapseIcon : kExpandIcon, Theme::of(this).colors.onSurfaceVariant, 20));
}

// Reaches line and plain text edits at any depth, including those inside widgets handed in through
// the options, such as the invite picker. The cards are rebuilt because a tile takes its actions,
// and so its enabled state, when it is made.
void TourCreationFields::setEnabledFields(bool enabled)
{
    m_options.enabled = enabled;
    for (QWidget* field : findChildren<QWidget*>())
        if (qobject_cast<QLineEdit*>(field) || qobject_cast<QPlainTextEdit*>(field))
            field->setEnabled(enabled);
    buildCards();
}

void TourCreationFields::setStartsOn(std::optional<QDate> startsOn)
{
    m_options.startsOn = startsOn;
    buildCards();
}

void TourCreationFields::setStartName(std::optional<QString> startName)
{
    m_options.startName = std::move(startName);
    buildCards();
}

void TourCreationFields::setGroup(bool group)
{
    m_options.group = group;
    // The new limit applies to later edits; a name already longer than 120 is not cut here when
    // the tour becomes a group tour.
    m_setNameLimit(tourNameMaxLength(group));
    if (m_options.invitePicker) {
        m_pickerGap->setVisible(group);
        m_options.invitePicker->setVisible(group);
    }
}

QString TourCreationFields::dateText() const
{
    const AppLocalizations& texts = textsOf(this);
    if (!m_options.startsOn)
        return texts.optional();
    return displayDate(*m_options.startsOn, texts);
}

// Deletes the three cards and makes new ones from the current options. The number of days survives
// because it lives in its controller and the new field is bound to it, but the old field's focus
// and cursor are lost.
void TourCreationFields::buildCards()
{
    const AppLocalizations& texts = textsOf(this);
    const bool enabled = m_options.enabled;
    for (TourCreationTile* card : m_cards)
        delete card;
    m_cards.clear();

    auto* days = new FormattedLineEdit;
    days->setAlignment(Qt::AlignCenter);
    days->setInputMethodHints(Qt::ImhDigitsOnly);
    days->setMaximumWidth(96);
    days->setEnabled(enabled);
    if (m_options.daysText)
        bindTourText(days, m_options.daysText);
    connect(days, &QLineEdit::textEdited, this, [this] {
        if (m_options.onDaysChanged)
            m_options.onDaysChanged();
    });
    days->setObjectName(QStringLiteral("tour-days"));
    QPointer<TourCreationFields> self(this);
    // When the fields are disabled this drops onPressed but passes onClear through, so a caller
    // has to withhold onClear itself, as the date and start point cards do.
    auto card = [&](QString key, char32_t icon, QString label, QString value, QWidget* valueWidget,
                    TourAction onPressed, TourAction onClear) {
        return new TourCreationTile({ std::move(key), icon, std::move(label), std::move(value), valueWidget,
                                        enabled ? std::move(onPressed) : TourAction(), std::move(onClear) },
            m_cardsBox);
    };
    // The card's action starts the dialog coroutine without waiting for it; the guarded pointer
    // makes a call after the form is gone do nothing.
    TourAction openDays = [self] {
        if (self)
            runDetached(self->openDaysDialog(), QStringLiteral("tour days"));
    };
    m_cards << card(QStringLiteral("tour-days-card"), kDaysIcon, texts.daysAvailable(),
        m_options.daysText ? m_options.daysText->value() : QString(), days, openDays, {});
    // Clearing is offered only while a date is set and the fields are enabled; an empty action
    // makes the tile leave its clear button out.
    m_cards << card(QStringLiteral("tour-start-date"), kDateIcon, texts.tourStartDate(), dateText(), nullptr,
        m_options.onChooseDate, m_options.startsOn && enabled ? m_options.onClearDate : TourAction());
    m_cards << card(QStringLiteral("tour-start-point"), kStartIcon, texts.tourStartPoint(),
        m_options.startName ? *m_options.startName : texts.optional(), nullptr, m_options.onChooseStart,
        m_options.startName && enabled ? m_options.onClearStart : TourAction());
    arrangeCards();
}

// Places the existing cards in the grid and records the choice in m_oneRow, which eventFilter()
// compares against. The regular form keeps one row at any width.
void TourCreationFields::arrangeCards()
{
    auto* grid = static_cast<QGridLayout*>(m_cardsBox->layout());
    // takeAt() hands over the layout item, not the widget, so deleting it leaves the card alive
    // and ready to be placed again.
    while (grid->count() > 0)
        delete grid->takeAt(0);
    grid->setContentsMargins(0, 0, 0, 0);
    const int width = m_cardsBox->width() > 0 ? m_cardsBox->width() : this->width();
    m_oneRow = !m_compact || tourPlanningCardsInOneRow(width, TextScaler::of(this).factor);
    const int gap = m_compact ? 8 : 10;
    grid->setHorizontalSpacing(gap);
    grid->setVerticalSpacing(gap);
    // Stretch factors outlast the removed items. Left at 1, the third column would still take a
    // share of the width after a change from one row to two.
    for (int column = 0; column < 3; ++column)
        grid->setColumnStretch(column, 0);
    if (m_oneRow) {
        for (int i = 0; i < m_cards.size(); ++i) {
            grid->addWidget(m_cards[i], 0, i, Qt::AlignTop);
            grid->setColumnStretch(i, 1);
        }
    } else {
        // Days and date share the first row and the start point spans both columns below. The
        // fixed indexes rely on buildCards() having added exactly three cards.
        grid->addWidget(m_cards[0], 0, 0, Qt::AlignTop);
        grid->addWidget(m_cards[1], 0, 1, Qt::AlignTop);
        grid->addWidget(m_cards[2], 1, 0, 1, 2);
        grid->setColumnStretch(0, 1);
        grid->setColumnStretch(1, 1);
    }
}

QCoro::Task<void> TourCreationFields::openDaysDialog()
{
    // A second request while the dialog is open is ignored, and without a controller there is
    // nothing to edit.
    if (m_daysDialogOpen || !m_options.daysText)
        co_return;
    QPointer<TourCreationFields> self(this);
    m_daysDialogOpen = true;
    const AppLocalizations& texts = textsOf(this);
    auto* dialog = new AppDialog(texts.daysAvailable());
    dialog->setObjectName(QStringLiteral("tour-days-dialog-card"));
    dialog->setBody(new TourDaysDialog(m_options.daysText, m_options.onDaysChanged, this));
    dialog->addAction(texts.confirm(), true);
    co_await showAppDialog(this, dialog);
    // The form may have been destroyed while the dialog was open, so no member may be touched
    // after the wait until this check has passed.
    if (!self)
        co_return;
    m_daysDialogOpen = false;
    // Reported once more however the dialog was closed, since its result is not looked at and the
    // steps have already changed the value.
    if (m_options.onDaysChanged)
        m_options.onDaysChanged();
}

} // namespace orvanta
