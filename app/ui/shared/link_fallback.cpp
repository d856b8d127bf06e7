/*
 * Shows a link's address in a dialog with a button to close it and one to copy the address. The
 * function returns without waiting for an answer: a detached task shows the dialog, and the
 * buttons end it.
 */
#include "ui/shared/link_fallback.h"

#include "app_localizations.h"
#include "core/async.h"
#include "toolkit/buttons.h"
#include "toolkit/dialogs.h"
#include "ui/shared/action_group.h"
#include "ui/shared/texts_of.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>

namespace orvanta {

void showLinkFallback(QWidget* context, const QUrl& link)
{
    if (!context)
        return;
    const AppLocalizations& texts = textsOf(context);
    auto* dialog = new AppDialog(texts.browserUnavailable());
    dialog->setObjectName(QStringLiteral("link-fallback-dialog"));
    dialog->setText(link.toString());
    auto* close = new AppButton(ButtonVariant::outlined, texts.close());
    close->setObjectName(QStringLiteral("link-fallback-close"));
    auto* copy = new AppButton(ButtonVariant::outlined, texts.copyLink());
    copy->setObjectName(QStringLiteral("link-fallback-copy"));
    dialog->setActionsWidget(new DialogActions({ close, copy }));
    QObject::connect(close, &QPushButton::clicked, dialog, [dialog] { closeRoute(dialog, false); });
    // The link is captured by value because the click comes after the caller's reference may have
    // ended.
    QObject::connect(copy, &QPushButton::clicked, dialog, [dialog, link] {
        QGuiApplication::clipboard()->setText(link.toString());
        closeRoute(dialog, true);
    });
    // The pointers are parameters rather than captures: a coroutine keeps its parameters in its
    // own frame, while captures would end with the lambda when this function returns.
    auto show = [](QPointer<QWidget> where, AppDialog* shown) -> QCoro::Task<void> {
        if (where)
            co_await showAppDialog(where, shown);
    };
    runDetached(show(context, dialog), QStringLiteral("link fallback"));
}

} // namespace orvanta
