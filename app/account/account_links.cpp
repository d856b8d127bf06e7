/*
 * Fills the link table with factories for the account pages and with the sharing-profile check. A
 * link that is already set is kept, so whoever registers first wins. Nothing is built at
 * registration; each page is created with the arguments of the call that opens it.
 */
#include "account/account_links.h"

#include "account/account_deletion.h"
#include "account/sharing_profile.h"
#include "account/ui/account_info_page.h"
#include "account/ui/account_settings_page.h"
#include "account/ui/admin_users_page.h"
#include "account/ui/delete_account_page.h"
#include "account/ui/sharing_profile_page.h"
#include "links/account.h"
#include "shell/build_settings.h"

namespace orvanta {

void registerAccountLinks(NeighbourLinks& links, const FeatureContext&)
{
    if (!links.accountInfoPage) {
        links.accountInfoPage = [](const AccountInfoPageArgs& args) -> QWidget* {
            return new AccountInfoPage(args.store, args.parent);
        };
    }
    if (!links.accountSettingsPage) {
        links.accountSettingsPage = [](const AccountSettingsPageArgs& args) -> QWidget* {
            return new AccountSettingsPage(args.actions, args.parent);
        };
    }
    if (!links.adminUsersPage) {
        links.adminUsersPage = [](const AdminUsersPageArgs& args) -> QWidget* {
            // The store is dereferenced here, so this link needs one that is not null.
            return new AdminUsersPage(*args.store, args.parent);
        };
    }
    if (!links.sharingProfilePage) {
        links.sharingProfilePage = [](const SharingProfilePageArgs& args) -> QWidget* {
            return new SharingProfilePage(args.store, {}, args.parent);
        };
    }
    if (!links.deleteAccountPage) {
        links.deleteAccountPage = [](const DeleteAccountPageArgs& args) -> QWidget* {
            const BuildSettings settings = BuildSettings::forThisRun();
            return new DeleteAccountPage(args.store->client(),
                createAccountDeletion(args.store->client(),
                    AccountDeletionOptions { settings.appleWebClientId, settings.accountDeletionPhrase }),
                args.parent);
        };
    }
    if (!links.ensureSharingProfile) {
        links.ensureSharingProfile = [](const SharingProfileCheckArgs& args) -> QCoro::Task<bool> {
            // A coroutine keeps only the reference to its parameter, which may dangle after the
            // first suspension, hence the copy before any co_await.
            const SharingProfileCheckArgs copy = args;
            co_return co_await ensureSharingProfile(copy.context, copy.store);
        };
    }
}

} // namespace orvanta
