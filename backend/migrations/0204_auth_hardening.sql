-- Each sign-up of an unconfirmed address keeps its own password next to the code that was
-- mailed for it, so confirming with a code activates that sign-up's password and nobody
-- else's. The account's own password stays empty until then.
ALTER TABLE auth.one_time_codes DROP CONSTRAINT one_time_codes_pkey;
ALTER TABLE auth.one_time_codes ADD COLUMN id bigserial PRIMARY KEY;
ALTER TABLE auth.one_time_codes ADD COLUMN password_hash text;
ALTER TABLE auth.one_time_codes ADD COLUMN user_meta jsonb;
CREATE INDEX ON auth.one_time_codes (user_id, kind);

-- Accounts waiting for confirmation had the password of their latest sign-up; it moves to
-- that sign-up's code.
UPDATE auth.one_time_codes c SET password_hash = u.encrypted_password, user_meta = u.raw_user_meta_data
    FROM auth.users u
    WHERE c.user_id = u.id AND c.kind = 'signup' AND u.email_confirmed_at IS NULL;
UPDATE auth.users SET encrypted_password = NULL WHERE email_confirmed_at IS NULL;

-- A rotated refresh token remembers when it was used and, sealed with its own value, the token
-- that replaced it: a reuse shortly after can be answered with the session's current token
-- without keeping any token readable in the table.
ALTER TABLE auth.refresh_tokens ADD COLUMN revoked_at timestamptz;
ALTER TABLE auth.refresh_tokens ADD COLUMN successor_sealed text;
