-- Account deletion. The deletion request of an Apple user must carry the provider refresh token
-- that this backend issued at that user's last Apple sign-in: only its digest is kept, the
-- newest per user and provider.
CREATE TABLE auth.provider_grants (
    user_id uuid NOT NULL REFERENCES auth.users (id) ON DELETE CASCADE,
    provider text NOT NULL,
    refresh_token_hash text NOT NULL,
    issued_at timestamptz NOT NULL DEFAULT now(),
    PRIMARY KEY (user_id, provider)
);
REVOKE ALL ON auth.provider_grants FROM PUBLIC, anon, authenticated;

-- The shared groups the caller coordinates together with other members, each with the members
-- who could take over: {groups: [{id, name, revision, members: [{id, name}]}]}. Until shared
-- groups exist there is nothing to hand over.
CREATE FUNCTION public.account_deletion_preflight() RETURNS jsonb
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
BEGIN
    IF auth.uid() IS NULL THEN
        RAISE EXCEPTION 'Sign in required' USING ERRCODE = '42501';
    END IF;
    RETURN jsonb_build_object('groups', '[]'::jsonb);
END
$$;

REVOKE ALL ON FUNCTION public.account_deletion_preflight() FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.account_deletion_preflight() TO authenticated;
