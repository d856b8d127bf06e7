-- Tour invite links: one token for one person, valid for 7 days. Accepting one claims it for good,
-- so a link that travelled further than intended is refused the second time. A "view" invitation
-- gives the recipient a live read-only share of the tour; a "copy" invitation an independent copy
-- in the recipient's own archive, without photos, notes, ratings or visit facts of the sender.

CREATE TABLE public.tour_invites (
    id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
    tour_id uuid NOT NULL REFERENCES public.tours (id) ON DELETE CASCADE,
    owner_id uuid NOT NULL DEFAULT auth.uid() REFERENCES auth.users (id) ON DELETE CASCADE,
    token text NOT NULL UNIQUE CHECK (token ~ '^[A-Za-z0-9_-]{43}$'),
    permission text NOT NULL DEFAULT 'copy' CHECK (permission IN ('copy', 'view')),
    expires_at timestamptz NOT NULL DEFAULT now() + interval '7 days',
    claimed_by uuid REFERENCES auth.users (id) ON DELETE SET NULL,
    claimed_at timestamptz,
    created_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX ON public.tour_invites (tour_id);

-- Owners read their own invitations; tokens of others are reached only through the procedure.
ALTER TABLE public.tour_invites ENABLE ROW LEVEL SECURITY;
GRANT SELECT ON public.tour_invites TO authenticated;
CREATE POLICY tour_invites_owner ON public.tour_invites FOR SELECT TO authenticated
    USING (owner_id = auth.uid());

DROP FUNCTION public.accept_tour_invite(jsonb);

CREATE FUNCTION public.accept_tour_invite(p_token jsonb DEFAULT NULL) RETURNS jsonb
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
DECLARE
    caller uuid := auth.uid();
    invite public.tour_invites;
    copied uuid;
    status text;
BEGIN
    IF caller IS NULL THEN
        RAISE EXCEPTION 'Sign in required' USING ERRCODE = '42501';
    END IF;
    IF p_token IS NULL OR jsonb_typeof(p_token) <> 'string'
       OR (p_token #>> '{}') !~ '^[A-Za-z0-9_-]{43}$' THEN
        RAISE EXCEPTION 'Invalid invitation' USING ERRCODE = '22023';
    END IF;
    SELECT * INTO invite FROM public.tour_invites WHERE token = p_token #>> '{}' FOR UPDATE;
    -- Unknown, used and expired tokens answer alike, so a token cannot be probed.
    IF NOT FOUND OR invite.claimed_by IS NOT NULL OR invite.claimed_at IS NOT NULL
       OR invite.expires_at <= now() THEN
        RAISE EXCEPTION 'Invitation is no longer valid' USING ERRCODE = 'P0001';
    END IF;
    IF invite.owner_id = caller THEN
        RAISE EXCEPTION 'Own invitation' USING ERRCODE = 'P0001';
    END IF;

    UPDATE public.tour_invites SET claimed_by = caller, claimed_at = now() WHERE id = invite.id;

    IF invite.permission = 'view' THEN
        status := 'accepted';
    ELSE
        status := 'copied';
        INSERT INTO public.tours (owner_id, name, duration_days, mode, icon)
            SELECT caller, t.name, t.duration_days, t.mode, t.icon FROM public.tours t WHERE t.id = invite.tour_id
            RETURNING id INTO copied;
        INSERT INTO public.tour_stops (tour_id, owner_id, name, latitude, longitude, address, description,
                                       provider, provider_id, category, icon, city, city_unavailable, country,
                                       day, position, connection, stop_key)
            SELECT copied, caller, s.name, s.latitude, s.longitude, s.address, s.description,
                   s.provider, s.provider_id, s.category, s.icon, s.city, s.city_unavailable, s.country,
                   s.day, s.position, s.connection, s.stop_key
            FROM public.tour_stops s WHERE s.tour_id = invite.tour_id;
    END IF;
    INSERT INTO public.tour_shares (tour_id, owner_id, recipient_id, permission, status)
        VALUES (invite.tour_id, invite.owner_id, caller, invite.permission, status);

    RETURN jsonb_build_object('tour_id', coalesce(copied, invite.tour_id), 'status', status);
END
$$;

REVOKE EXECUTE ON FUNCTION public.accept_tour_invite(jsonb) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.accept_tour_invite(jsonb) TO authenticated;
