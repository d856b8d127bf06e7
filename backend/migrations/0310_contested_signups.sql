-- A sign-up of an unconfirmed address whose password differs from the one already waiting
-- replaces it. Nobody can tell whose the newer one is, so its codes are marked: they still
-- prove the address and sign in whoever holds the mailbox, but they set no password and no
-- details, which the owner then chooses through a password reset.
ALTER TABLE auth.one_time_codes ADD COLUMN contested boolean NOT NULL DEFAULT false;

-- What the mail said besides the code, so that the development mailbox shows it too.
ALTER TABLE auth.mailbox ADD COLUMN message text;
