-- What the page behind a tour invitation link may show: the tour's name and the name its owner
-- shows other users, for an invitation that can still be accepted. Unknown, used and expired
-- tokens answer alike (no row), as accepting does, so the page tells nothing about a token it
-- cannot honour. Only the gateway calls it: the page answers without a key or a session.
CREATE FUNCTION public.orvanta_tour_invite_preview(p_token text) RETURNS TABLE (tour_name text, owner_name text)
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
    SELECT t.name, public.orvanta_public_name(i.owner_id)
    FROM public.tour_invites i
    JOIN public.tours t ON t.id = i.tour_id
    WHERE p_token ~ '^[A-Za-z0-9_-]{43}$'
      AND i.token_hash = public.orvanta_token_digest(p_token)
      AND i.claimed_by IS NULL AND i.claimed_at IS NULL
      AND i.expires_at > now()
$$;

COMMENT ON FUNCTION public.orvanta_tour_invite_preview(text) IS 'internal: the invitation page of the gateway';
REVOKE ALL ON FUNCTION public.orvanta_tour_invite_preview(text) FROM PUBLIC, anon, authenticated;
