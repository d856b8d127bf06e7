#pragma once

#include <QCoroTask>

class QLayout;
class QWidget;

namespace orvanta {

class PlacesStore;

// Empties a page's column before it is built again; the widgets go once the event loop turns, since
// the one that asked for the rebuild may still be on the stack.
void clearSharingColumn(QLayout* column);

// True when the signed-in user may share: the account's sharing profile is checked (and completed
// by the user if need be) through the link table; true when the program checks none.
QCoro::Task<bool> sharingProfileReady(QWidget* page, PlacesStore* store);

} // namespace orvanta
