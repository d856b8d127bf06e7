-- Sharing out: the requests a user sends, the invite links of tours, the recipients of a tour, the
-- sharing history of both sides and the short-lived nearby visibility. Every procedure needs a
-- signed-in caller, checks that the caller owns what it names, and raises P0001 with a fixed
-- message when it would change nothing. A request is never accepted on the recipient's behalf.

-- Invite links keep only the SHA-256 digest of their token: the token itself lives in the link the
-- owner handed out, so a copy of the table cannot be turned into working links.
CREATE FUNCTION public.orvanta_token_digest(token text) RETURNS text
    LANGUAGE sql IMMUTABLE
    AS $$ SELECT encode(sha256(convert_to(token, 'UTF8')), 'hex') $$;

ALTER TABLE public.tour_invites ADD COLUMN token_hash text;
UPDATE public.tour_invites SET token_hash = public.orvanta_token_digest(token);
ALTER TABLE public.tour_invites
    ALTER COLUMN token_hash SET NOT NULL,
    ADD CONSTRAINT tour_invites_token_hash_form CHECK (token_hash ~ '^[0-9a-f]{64}$'),
    ADD CONSTRAINT tour_invites_token_hash_key UNIQUE (token_hash);
ALTER TABLE public.tour_invites DROP COLUMN token;

CREATE OR REPLACE FUNCTION public.accept_tour_invite(p_token jsonb DEFAULT NULL) RETURNS jsonb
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
    SELECT * INTO invite FROM public.tour_invites
        WHERE token_hash = public.orvanta_token_digest(p_token #>> '{}') FOR UPDATE;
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

-- The name other users see of an account: its display name, else its full name, else the product
-- name (the sender then labels the share with what they typed).
CREATE FUNCTION public.orvanta_public_name(p_user uuid) RETURNS text
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
    SELECT coalesce((SELECT coalesce(nullif(btrim(p.display_name), ''),
                                     nullif(btrim(p.first_name || ' ' || p.last_name), ''))
                     FROM public.sharing_profiles p WHERE p.user_id = p_user),
                    'Orvanta')
$$;

CREATE FUNCTION public.orvanta_sharing_user(p_user uuid) RETURNS jsonb
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
    SELECT jsonb_build_object('id', p_user,
                              'display_name', (SELECT nullif(btrim(p.display_name), '')
                                               FROM public.sharing_profiles p WHERE p.user_id = p_user),
                              'name', public.orvanta_public_name(p_user),
                              'username', (SELECT p.username FROM public.sharing_profiles p WHERE p.user_id = p_user))
$$;

CREATE FUNCTION public.orvanta_uuid(p_value jsonb, p_message text) RETURNS uuid
    LANGUAGE plpgsql IMMUTABLE
    AS $$
BEGIN
    IF p_value IS NULL OR jsonb_typeof(p_value) <> 'string'
       OR (p_value #>> '{}') !~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$' THEN
        RAISE EXCEPTION '%', p_message USING ERRCODE = '22023';
    END IF;
    RETURN (p_value #>> '{}')::uuid;
END
$$;

CREATE FUNCTION public.orvanta_caller() RETURNS uuid
    LANGUAGE plpgsql STABLE
    AS $$
BEGIN
    IF auth.uid() IS NULL THEN
        RAISE EXCEPTION 'Sign in required' USING ERRCODE = '42501';
    END IF;
    RETURN auth.uid();
END
$$;

-- Users the caller may share with: an exact e-mail address or username (case does not matter),
-- or the exact full name of a profile its owner made discoverable. Never the caller.
CREATE OR REPLACE FUNCTION public.find_sharing_users(p_query jsonb DEFAULT NULL) RETURNS jsonb
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
DECLARE
    caller uuid := public.orvanta_caller();
    wanted text;
BEGIN
    IF p_query IS NULL OR jsonb_typeof(p_query) <> 'string' THEN
        RETURN '[]'::jsonb;
    END IF;
    wanted := lower(btrim(p_query #>> '{}'));
    IF length(wanted) < 2 THEN
        RETURN '[]'::jsonb;
    END IF;
    RETURN coalesce((
        SELECT jsonb_agg(public.orvanta_sharing_user(found.id) ORDER BY found.id)
        FROM (SELECT u.id FROM auth.users u
              LEFT JOIN public.sharing_profiles p ON p.user_id = u.id
              WHERE u.id <> caller
                AND (u.email = wanted
                     OR lower(p.username) = wanted
                     OR (p.discoverable
                         AND (lower(btrim(p.first_name || ' ' || p.last_name)) = wanted
                              OR lower(btrim(p.display_name)) = wanted)))
              ORDER BY u.id
              LIMIT 20) found), '[]'::jsonb);
END
$$;

-- What a share names, checked against the caller: the tour, collection, tag or place must be the
-- caller's own; the whole archive is named by the caller's own id.
CREATE FUNCTION public.orvanta_owned_content(p_caller uuid, p_kind text, p_content jsonb) RETURNS uuid
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
DECLARE
    content uuid := public.orvanta_uuid(p_content, 'Invalid share');
    owned boolean;
BEGIN
    owned := CASE p_kind
        WHEN 'archive' THEN content = p_caller
        WHEN 'tour' THEN EXISTS (SELECT 1 FROM public.tours WHERE id = content AND owner_id = p_caller)
        WHEN 'collection' THEN EXISTS (SELECT 1 FROM public.collections WHERE id = content AND owner_id = p_caller)
        WHEN 'tag' THEN EXISTS (SELECT 1 FROM public.user_tags WHERE id = content AND owner_id = p_caller)
        WHEN 'place' THEN EXISTS (SELECT 1 FROM public.places WHERE id = content AND owner_id = p_caller)
        ELSE false END;
    IF NOT owned THEN
        RAISE EXCEPTION 'Content not found' USING ERRCODE = 'P0001';
    END IF;
    RETURN content;
END
$$;

CREATE OR REPLACE FUNCTION public.request_share(p_kind jsonb DEFAULT NULL, p_content jsonb DEFAULT NULL, p_recipient jsonb DEFAULT NULL, p_permission jsonb DEFAULT NULL, p_label jsonb DEFAULT NULL) RETURNS jsonb
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
DECLARE
    caller uuid := public.orvanta_caller();
    share_kind text := CASE WHEN jsonb_typeof(p_kind) = 'string' THEN p_kind #>> '{}' END;
    share_permission text := coalesce(CASE WHEN jsonb_typeof(p_permission) = 'string' THEN p_permission #>> '{}' END, 'copy');
    label text := left(btrim(coalesce(CASE WHEN jsonb_typeof(p_label) = 'string' THEN p_label #>> '{}' END, '')), 200);
    recipient uuid := public.orvanta_uuid(p_recipient, 'Invalid recipient');
    content uuid;
    existing text;
BEGIN
    IF share_kind IS NULL OR share_kind NOT IN ('tour', 'collection', 'tag', 'place', 'archive')
       OR share_permission NOT IN ('copy', 'view')
       OR (p_permission IS NOT NULL AND jsonb_typeof(p_permission) NOT IN ('string', 'null')) THEN
        RAISE EXCEPTION 'Invalid share' USING ERRCODE = '22023';
    END IF;
    IF recipient = caller OR NOT EXISTS (SELECT 1 FROM auth.users WHERE id = recipient) THEN
        RAISE EXCEPTION 'Recipient not found' USING ERRCODE = 'P0001';
    END IF;
    content := public.orvanta_owned_content(caller, share_kind, p_content);

    -- A request that is still open answers what it already is instead of a second one.
    IF share_kind = 'tour' THEN
        SELECT s.status INTO existing FROM public.tour_shares s
            WHERE s.tour_id = content AND s.owner_id = caller AND s.recipient_id = recipient
              AND s.permission = share_permission AND s.status IN ('pending', 'accepted')
            ORDER BY s.created_at DESC LIMIT 1;
        IF existing IS NULL THEN
            INSERT INTO public.tour_shares (tour_id, owner_id, recipient_id, recipient_label, permission, status)
                VALUES (content, caller, recipient, label, share_permission, 'pending');
        END IF;
    ELSE
        SELECT s.status INTO existing FROM public.content_shares s
            WHERE s.owner_id = caller AND s.recipient_id = recipient AND s.kind = share_kind
              AND s.permission = share_permission AND s.status IN ('pending', 'accepted')
              AND CASE share_kind WHEN 'archive' THEN s.archive_owner_id = content
                            WHEN 'collection' THEN s.collection_id = content
                            WHEN 'tag' THEN s.tag_id = content
                            ELSE s.place_id = content END
            ORDER BY s.created_at DESC LIMIT 1;
        IF existing IS NULL THEN
            INSERT INTO public.content_shares (owner_id, recipient_id, recipient_label, kind, permission, status,
                                               archive_owner_id, collection_id, tag_id, place_id)
                VALUES (caller, recipient, label, share_kind, share_permission, 'pending',
                        CASE WHEN share_kind = 'archive' THEN content END, CASE WHEN share_kind = 'collection' THEN content END,
                        CASE WHEN share_kind = 'tag' THEN content END, CASE WHEN share_kind = 'place' THEN content END);
        END IF;
    END IF;
    RETURN jsonb_build_object('status', coalesce(existing, 'pending'));
END
$$;

CREATE OR REPLACE FUNCTION public.create_tour_invite(p_tour_id jsonb DEFAULT NULL, p_permission jsonb DEFAULT NULL) RETURNS jsonb
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = public, pg_temp, extensions
    AS $$
DECLARE
    caller uuid := public.orvanta_caller();
    permission text := coalesce(CASE WHEN jsonb_typeof(p_permission) = 'string' THEN p_permission #>> '{}' END, 'copy');
    tour uuid;
    token text;
BEGIN
    IF permission NOT IN ('copy', 'view') THEN
        RAISE EXCEPTION 'Invalid share' USING ERRCODE = '22023';
    END IF;
    tour := public.orvanta_owned_content(caller, 'tour', p_tour_id);
    -- 32 random bytes in the link alphabet without padding: 43 characters.
    token := rtrim(translate(encode(extensions.gen_random_bytes(32), 'base64'), E'+/\n', '-_'), '=');
    INSERT INTO public.tour_invites (tour_id, owner_id, token_hash, permission)
        VALUES (tour, caller, public.orvanta_token_digest(token), permission);
    RETURN jsonb_build_object('token', token);
END
$$;

-- The caller's invitations of one own tour, newest first: open ones and those somebody used.
CREATE OR REPLACE FUNCTION public.my_tour_invites(p_tour_id jsonb DEFAULT NULL) RETURNS jsonb
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
DECLARE
    caller uuid := public.orvanta_caller();
    tour uuid := public.orvanta_owned_content(caller, 'tour', p_tour_id);
BEGIN
    RETURN coalesce((
        SELECT jsonb_agg(jsonb_build_object('id', i.id, 'expires_at', i.expires_at,
                                            'claimed', i.claimed_by IS NOT NULL OR i.claimed_at IS NOT NULL,
                                            'permission', i.permission)
                         ORDER BY i.created_at DESC, i.id)
        FROM public.tour_invites i
        WHERE i.tour_id = tour AND i.owner_id = caller
          AND (i.claimed_at IS NOT NULL OR i.expires_at > now())), '[]'::jsonb);
END
$$;

-- Withdraws an invitation. A used view invitation also ends the live view it gave; a used copy
-- invitation cannot be withdrawn, the copy belongs to its recipient.
CREATE OR REPLACE FUNCTION public.revoke_tour_invite(p_id jsonb DEFAULT NULL) RETURNS jsonb
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
DECLARE
    caller uuid := public.orvanta_caller();
    invite_id uuid := public.orvanta_uuid(p_id, 'Invalid invitation');
    invite public.tour_invites;
BEGIN
    SELECT * INTO invite FROM public.tour_invites WHERE id = invite_id AND owner_id = caller FOR UPDATE;
    IF NOT FOUND THEN
        RAISE EXCEPTION 'Invitation not found' USING ERRCODE = 'P0001';
    END IF;
    IF invite.claimed_at IS NOT NULL AND invite.permission = 'copy' THEN
        RAISE EXCEPTION 'Invitation already used' USING ERRCODE = 'P0001';
    END IF;
    IF invite.claimed_by IS NOT NULL THEN
        DELETE FROM public.tour_shares
            WHERE tour_id = invite.tour_id AND owner_id = caller AND recipient_id = invite.claimed_by
              AND permission = 'view' AND status IN ('pending', 'accepted');
    END IF;
    DELETE FROM public.tour_invites WHERE id = invite.id;
    RETURN jsonb_build_object('id', invite.id);
END
$$;

-- Who has one own tour: its shares still in force or copied, then its open invitations as "link".
CREATE OR REPLACE FUNCTION public.tour_share_recipients(p_tour jsonb DEFAULT NULL) RETURNS jsonb
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
DECLARE
    caller uuid := public.orvanta_caller();
    tour uuid := public.orvanta_owned_content(caller, 'tour', p_tour);
BEGIN
    RETURN coalesce((SELECT jsonb_agg(entry ORDER BY block, created_at DESC, id) FROM (
        SELECT 0 AS block, s.created_at, s.id,
               jsonb_build_object('id', s.id, 'status', s.status, 'recipient_id', s.recipient_id,
                                  'recipient_label', coalesce(nullif(btrim(s.recipient_label), ''),
                                                              CASE WHEN s.recipient_id IS NOT NULL
                                                                   AND public.orvanta_public_name(s.recipient_id) <> 'Orvanta'
                                                                   THEN public.orvanta_public_name(s.recipient_id) END),
                                  'permission', s.permission, 'expires_at', NULL) AS entry
        FROM public.tour_shares s
        WHERE s.tour_id = tour AND s.owner_id = caller AND s.status IN ('pending', 'accepted', 'copied')
        UNION ALL
        SELECT 1, i.created_at, i.id,
               jsonb_build_object('id', i.id, 'status', 'link', 'recipient_id', NULL, 'recipient_label', NULL,
                                  'permission', i.permission, 'expires_at', i.expires_at)
        FROM public.tour_invites i
        WHERE i.tour_id = tour AND i.owner_id = caller AND i.claimed_at IS NULL AND i.expires_at > now()
    ) listed), '[]'::jsonb);
END
$$;

-- The sharing history: one row per event of a share, appended by the share tables' triggers and
-- never written by clients. The sender and the recipient read their events.
CREATE TABLE public.share_events (
    id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    share_id uuid NOT NULL,
    kind text NOT NULL,
    owner_id uuid NOT NULL,
    recipient_id uuid NOT NULL,
    -- The tour of a tour share; the collection, tag, place or archive owner of a content share.
    content_id uuid,
    content_name text,
    -- The sender's label of the recipient when the event happened.
    label text NOT NULL DEFAULT '',
    permission text NOT NULL,
    status text NOT NULL,
    occurred_at timestamptz NOT NULL DEFAULT clock_timestamp()
);
CREATE INDEX ON public.share_events (owner_id, occurred_at DESC);
CREATE INDEX ON public.share_events (recipient_id, occurred_at DESC);
CREATE INDEX ON public.share_events (share_id, id DESC);

ALTER TABLE public.share_events ENABLE ROW LEVEL SECURITY;
GRANT SELECT ON public.share_events TO authenticated;
CREATE POLICY share_events_read ON public.share_events FOR SELECT TO authenticated
    USING (owner_id = auth.uid() OR recipient_id = auth.uid());

CREATE FUNCTION public.orvanta_record_share_event() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
DECLARE
    share jsonb;
    kind text;
    content uuid;
    content_name text;
    status text;
BEGIN
    IF TG_OP = 'DELETE' THEN
        share := to_jsonb(OLD);
    ELSE
        share := to_jsonb(NEW);
        IF TG_OP = 'UPDATE' THEN
            IF OLD.status IS NOT DISTINCT FROM NEW.status THEN
                RETURN NULL;
            END IF;
        END IF;
    END IF;
    IF share->>'recipient_id' IS NULL THEN
        RETURN NULL;
    END IF;
    -- An account being deleted takes its shares along; no event outlives it.
    IF NOT EXISTS (SELECT 1 FROM auth.users WHERE id = (share->>'owner_id')::uuid)
       OR NOT EXISTS (SELECT 1 FROM auth.users WHERE id = (share->>'recipient_id')::uuid) THEN
        RETURN NULL;
    END IF;
    IF TG_TABLE_NAME = 'tour_shares' THEN
        kind := 'tour';
        content := (share->>'tour_id')::uuid;
        SELECT t.name INTO content_name FROM public.tours t WHERE t.id = content;
    ELSE
        kind := share->>'kind';
        content := coalesce(share->>'collection_id', share->>'tag_id', share->>'place_id', share->>'archive_owner_id')::uuid;
        content_name := CASE kind
            WHEN 'collection' THEN (SELECT c.name FROM public.collections c WHERE c.id = content)
            WHEN 'tag' THEN (SELECT g.name FROM public.user_tags g WHERE g.id = content)
            WHEN 'place' THEN (SELECT p.name FROM public.places p WHERE p.id = content)
            ELSE NULL END;
    END IF;
    status := CASE WHEN TG_OP = 'DELETE' THEN 'cancelled' ELSE share->>'status' END;
    INSERT INTO public.share_events (share_id, kind, owner_id, recipient_id, content_id, content_name, label,
                                     permission, status)
        VALUES ((share->>'id')::uuid, kind, (share->>'owner_id')::uuid, (share->>'recipient_id')::uuid,
                content, content_name, coalesce(share->>'recipient_label', ''), share->>'permission', status);
    RETURN NULL;
END
$$;

CREATE TRIGGER tour_shares_history AFTER INSERT OR UPDATE OF status OR DELETE ON public.tour_shares
    FOR EACH ROW EXECUTE FUNCTION public.orvanta_record_share_event();
CREATE TRIGGER content_shares_history AFTER INSERT OR UPDATE OF status OR DELETE ON public.content_shares
    FOR EACH ROW EXECUTE FUNCTION public.orvanta_record_share_event();

CREATE OR REPLACE FUNCTION public.sharing_history(p_offset jsonb DEFAULT NULL) RETURNS jsonb
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
DECLARE
    caller uuid := public.orvanta_caller();
    skip integer := 0;
BEGIN
    IF jsonb_typeof(p_offset) = 'number' THEN
        skip := greatest(0, least(1000000, floor((p_offset #>> '{}')::numeric)))::integer;
    END IF;
    RETURN coalesce((SELECT jsonb_agg(entry ORDER BY occurred_at DESC, id DESC) FROM (
        SELECT e.occurred_at, e.id,
               jsonb_build_object(
                   'id', e.id,
                   'sent', e.owner_id = caller,
                   'person', CASE WHEN e.owner_id = caller
                                  THEN coalesce(nullif(btrim(e.label), ''),
                                                nullif(public.orvanta_public_name(e.recipient_id), 'Orvanta'))
                                  ELSE nullif(public.orvanta_public_name(e.owner_id), 'Orvanta') END,
                   'content_name', e.content_name,
                   'kind', e.kind,
                   'content_id', e.content_id,
                   'request_id', e.share_id,
                   'recipient_id', e.recipient_id,
                   'permission', e.permission,
                   'status', e.status,
                   'occurred_at', e.occurred_at,
                   'current', e.status IN ('pending', 'accepted')
                              AND e.id = (SELECT max(l.id) FROM public.share_events l WHERE l.share_id = e.share_id)
                              AND (EXISTS (SELECT 1 FROM public.tour_shares s WHERE s.id = e.share_id AND s.status = e.status)
                                   OR EXISTS (SELECT 1 FROM public.content_shares s WHERE s.id = e.share_id AND s.status = e.status))
               ) AS entry
        FROM public.share_events e
        WHERE e.owner_id = caller OR e.recipient_id = caller
        ORDER BY e.occurred_at DESC, e.id DESC
        OFFSET skip LIMIT 50) page), '[]'::jsonb);
END
$$;

-- Ends a share still in force. With a recipient other than the caller, the caller ends a share
-- they sent to that recipient; without one (or naming themselves) a share they received. A tour
-- share is named by its tour, any other by the share's id. A personal copy cannot be ended.
CREATE OR REPLACE FUNCTION public.cancel_share(p_kind jsonb DEFAULT NULL, p_id jsonb DEFAULT NULL, p_recipient_id jsonb DEFAULT NULL) RETURNS jsonb
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
DECLARE
    caller uuid := public.orvanta_caller();
    share_kind text := CASE WHEN jsonb_typeof(p_kind) = 'string' THEN p_kind #>> '{}' END;
    target uuid := public.orvanta_uuid(p_id, 'Invalid share');
    recipient uuid;
    as_sender boolean;
    ended integer;
BEGIN
    IF share_kind IS NULL OR share_kind NOT IN ('tour', 'collection', 'tag', 'place', 'archive') THEN
        RAISE EXCEPTION 'Invalid share' USING ERRCODE = '22023';
    END IF;
    IF p_recipient_id IS NULL OR jsonb_typeof(p_recipient_id) = 'null' THEN
        recipient := caller;
    ELSE
        recipient := public.orvanta_uuid(p_recipient_id, 'Invalid recipient');
    END IF;
    as_sender := recipient <> caller;
    IF share_kind = 'tour' THEN
        DELETE FROM public.tour_shares s
            WHERE s.tour_id = target AND s.recipient_id = recipient AND s.status IN ('pending', 'accepted')
              AND (NOT as_sender OR s.owner_id = caller);
    ELSE
        DELETE FROM public.content_shares s
            WHERE s.id = target AND s.kind = share_kind AND s.recipient_id = recipient
              AND s.status IN ('pending', 'accepted')
              AND (NOT as_sender OR s.owner_id = caller);
    END IF;
    GET DIAGNOSTICS ended = ROW_COUNT;
    IF ended = 0 THEN
        RAISE EXCEPTION 'Share is no longer active' USING ERRCODE = 'P0001';
    END IF;
    RETURN jsonb_build_object('ended', ended);
END
$$;

-- Nearby visibility: a position rounded to about a kilometre, for ten minutes.
CREATE TABLE public.nearby_presence (
    user_id uuid PRIMARY KEY REFERENCES auth.users (id) ON DELETE CASCADE,
    latitude double precision NOT NULL CHECK (latitude BETWEEN -90 AND 90),
    longitude double precision NOT NULL CHECK (longitude BETWEEN -180 AND 180),
    expires_at timestamptz NOT NULL
);
CREATE INDEX ON public.nearby_presence (expires_at);

ALTER TABLE public.nearby_presence ENABLE ROW LEVEL SECURITY;
GRANT SELECT ON public.nearby_presence TO authenticated;
CREATE POLICY nearby_presence_own ON public.nearby_presence FOR SELECT TO authenticated
    USING (user_id = auth.uid());

CREATE FUNCTION public.orvanta_degrees(p_value jsonb, p_limit double precision) RETURNS double precision
    LANGUAGE plpgsql IMMUTABLE
    AS $$
DECLARE
    degrees_value double precision;
BEGIN
    IF p_value IS NULL OR jsonb_typeof(p_value) <> 'number' THEN
        RAISE EXCEPTION 'Invalid position' USING ERRCODE = '22023';
    END IF;
    degrees_value := (p_value #>> '{}')::double precision;
    IF degrees_value < -p_limit OR degrees_value > p_limit THEN
        RAISE EXCEPTION 'Invalid position' USING ERRCODE = '22023';
    END IF;
    RETURN round(degrees_value::numeric, 2)::double precision;
END
$$;

-- Switching off when the caller is not visible changes nothing and still succeeds: the client
-- switches off after a switch-on it gave up, and a sign-out must not fail on that.
CREATE OR REPLACE FUNCTION public.nearby_cloud_visibility(p_enabled jsonb DEFAULT NULL, p_latitude jsonb DEFAULT NULL, p_longitude jsonb DEFAULT NULL) RETURNS jsonb
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
DECLARE
    caller uuid := public.orvanta_caller();
    until timestamptz;
BEGIN
    IF p_enabled IS NULL OR jsonb_typeof(p_enabled) <> 'boolean' THEN
        RAISE EXCEPTION 'Invalid visibility' USING ERRCODE = '22023';
    END IF;
    IF NOT (p_enabled #>> '{}')::boolean THEN
        DELETE FROM public.nearby_presence WHERE user_id = caller;
        RETURN jsonb_build_object('expires_at', NULL);
    END IF;
    until := now() + interval '10 minutes';
    INSERT INTO public.nearby_presence (user_id, latitude, longitude, expires_at)
        VALUES (caller, public.orvanta_degrees(p_latitude, 90), public.orvanta_degrees(p_longitude, 180), until)
        ON CONFLICT (user_id) DO UPDATE
        SET latitude = excluded.latitude, longitude = excluded.longitude, expires_at = excluded.expires_at;
    RETURN jsonb_build_object('expires_at', until);
END
$$;

CREATE OR REPLACE FUNCTION public.nearby_cloud_state() RETURNS jsonb
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
DECLARE
    caller uuid := public.orvanta_caller();
    until timestamptz;
BEGIN
    SELECT expires_at INTO until FROM public.nearby_presence WHERE user_id = caller AND expires_at > now();
    IF until IS NULL THEN
        RETURN NULL;
    END IF;
    RETURN jsonb_build_object('expires_at', until);
END
$$;

-- Other visible users within 2 km of the visible caller, nearest first.
CREATE OR REPLACE FUNCTION public.nearby_cloud_users() RETURNS jsonb
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
DECLARE
    caller uuid := public.orvanta_caller();
    own public.nearby_presence;
BEGIN
    SELECT * INTO own FROM public.nearby_presence WHERE user_id = caller AND expires_at > now();
    IF NOT FOUND THEN
        RETURN '[]'::jsonb;
    END IF;
    RETURN coalesce((SELECT jsonb_agg(public.orvanta_sharing_user(near.user_id) ORDER BY near.metres, near.user_id)
        FROM (SELECT o.user_id,
                     2 * 6371000 * asin(sqrt(power(sin(radians(o.latitude - own.latitude) / 2), 2)
                         + cos(radians(own.latitude)) * cos(radians(o.latitude))
                           * power(sin(radians(o.longitude - own.longitude) / 2), 2))) AS metres
              FROM public.nearby_presence o
              WHERE o.user_id <> caller AND o.expires_at > now()) near
        WHERE near.metres <= 2000), '[]'::jsonb);
END
$$;

DO $$
DECLARE
    f regprocedure;
BEGIN
    FOR f IN
        SELECT p.oid::regprocedure FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace
        WHERE n.nspname = 'public' AND p.proname IN ('orvanta_token_digest', 'orvanta_public_name',
              'orvanta_sharing_user', 'orvanta_uuid', 'orvanta_caller', 'orvanta_owned_content',
              'orvanta_record_share_event', 'orvanta_degrees')
    LOOP
        EXECUTE format('COMMENT ON FUNCTION %s IS %L', f, 'internal: not a remote procedure');
        EXECUTE format('REVOKE ALL ON FUNCTION %s FROM PUBLIC, anon', f);
        EXECUTE format('GRANT EXECUTE ON FUNCTION %s TO authenticated', f);
    END LOOP;
    FOR f IN
        SELECT p.oid::regprocedure FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace
        WHERE n.nspname = 'public' AND p.proname IN ('accept_tour_invite', 'find_sharing_users', 'request_share',
              'create_tour_invite', 'my_tour_invites', 'revoke_tour_invite', 'tour_share_recipients',
              'sharing_history', 'cancel_share', 'nearby_cloud_visibility', 'nearby_cloud_state', 'nearby_cloud_users')
    LOOP
        EXECUTE format('REVOKE ALL ON FUNCTION %s FROM PUBLIC, anon', f);
        EXECUTE format('GRANT EXECUTE ON FUNCTION %s TO authenticated', f);
    END LOOP;
END
$$;
