-- The development consent page signs in only who proves to control the address: the address a
-- browser sign-in mailed its code to, and that code's hash.
ALTER TABLE auth.flow_states ADD COLUMN email text, ADD COLUMN email_code_hash text;
