-- Shared expense groups ("journeys"). The tables carry row-level security and no grants: every
-- read and write goes through the procedures below, which check the caller first. A write names
-- the revision it expects and a request id; the revision moves on by one per write, and a request
-- id that already succeeded answers the current group without applying anything again.

CREATE TABLE public.journey_groups (
    id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
    owner_id uuid NOT NULL REFERENCES auth.users (id) ON DELETE CASCADE,
    name text NOT NULL CHECK (char_length(btrim(name)) BETWEEN 1 AND 120),
    currency text NOT NULL,
    closed boolean NOT NULL DEFAULT false,
    revision bigint NOT NULL DEFAULT 1,
    source_tour_id uuid,
    tour jsonb CHECK (tour IS NULL OR jsonb_typeof(tour) = 'object'),
    created_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX ON public.journey_groups (owner_id, source_tour_id);

-- A member's id is the member's user id. A member named in entries who leaves stays as declined,
-- so that the entries keep adding up.
CREATE TABLE public.journey_members (
    group_id uuid NOT NULL REFERENCES public.journey_groups (id) ON DELETE CASCADE,
    id uuid NOT NULL,
    role text NOT NULL CHECK (role IN ('owner', 'editor', 'viewer')),
    status text NOT NULL CHECK (status IN ('accepted', 'pending', 'declined')),
    tour_access boolean NOT NULL DEFAULT true,
    muted boolean NOT NULL DEFAULT false,
    inviter uuid,
    joined_at timestamptz NOT NULL DEFAULT clock_timestamp(),
    PRIMARY KEY (group_id, id)
);
CREATE INDEX ON public.journey_members (id, status);

CREATE TABLE public.journey_entries (
    id uuid PRIMARY KEY,
    group_id uuid NOT NULL REFERENCES public.journey_groups (id) ON DELETE CASCADE,
    position bigint GENERATED ALWAYS AS IDENTITY,
    entry jsonb NOT NULL CHECK (jsonb_typeof(entry) = 'object')
);
CREATE INDEX ON public.journey_entries (group_id, position);

-- Successful writes by request id: a replay with the same payload answers the current group.
CREATE TABLE public.journey_requests (
    caller uuid NOT NULL,
    request_id text NOT NULL,
    action text NOT NULL,
    digest text NOT NULL,
    group_id uuid,
    created_at timestamptz NOT NULL DEFAULT now(),
    PRIMARY KEY (caller, request_id)
);

ALTER TABLE public.journey_groups ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.journey_members ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.journey_entries ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.journey_requests ENABLE ROW LEVEL SECURITY;
REVOKE ALL ON public.journey_groups, public.journey_members, public.journey_entries,
    public.journey_requests FROM PUBLIC, anon, authenticated;

-- Storage: the bytes of an object row that goes are removed by the gateway once no other row
-- names the same file (copies into group storage share the stored file).
CREATE TABLE storage.removed_files (
    file_id uuid NOT NULL,
    queued_at timestamptz NOT NULL DEFAULT now()
);
REVOKE ALL ON storage.removed_files FROM PUBLIC, anon, authenticated;

CREATE FUNCTION storage.queue_removed_file() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = storage, pg_temp
    AS $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM storage.objects o WHERE o.file_id = OLD.file_id) THEN
        INSERT INTO storage.removed_files (file_id) VALUES (OLD.file_id);
    END IF;
    RETURN NULL;
END
$$;

CREATE TRIGGER objects_removed_files AFTER DELETE ON storage.objects
    FOR EACH ROW EXECUTE FUNCTION storage.queue_removed_file();
CREATE TRIGGER objects_replaced_files AFTER UPDATE OF file_id ON storage.objects
    FOR EACH ROW WHEN (OLD.file_id IS DISTINCT FROM NEW.file_id)
    EXECUTE FUNCTION storage.queue_removed_file();

-- Whether the caller is an accepted member of the group named by `group_text`.
CREATE FUNCTION public.journey_is_member(group_text text) RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
        SELECT EXISTS (SELECT 1 FROM public.journey_members m
                        WHERE m.group_id::text = group_text AND m.id = auth.uid()
                          AND m.status = 'accepted')
    $$;
REVOKE ALL ON FUNCTION public.journey_is_member(text) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.journey_is_member(text) TO authenticated;

-- Group media: uploads only into {group}/{own id}/ of a group the caller belongs to; accepted
-- members read the whole group's folder.
CREATE POLICY objects_group_media_members ON storage.objects AS RESTRICTIVE FOR ALL TO authenticated
    USING (bucket_id <> 'group-media' OR public.journey_is_member(split_part(name, '/', 1)))
    WITH CHECK (bucket_id <> 'group-media' OR public.journey_is_member(split_part(name, '/', 1)));
CREATE POLICY objects_group_media_read ON storage.objects FOR SELECT TO authenticated
    USING (bucket_id = 'group-media' AND public.journey_is_member(split_part(name, '/', 1)));

CREATE FUNCTION public.journey_fail(code text, message text) RETURNS void
    LANGUAGE plpgsql VOLATILE
    AS $$
BEGIN
    RAISE EXCEPTION '%', message USING ERRCODE = code;
END
$$;

CREATE FUNCTION public.journey_currencies() RETURNS text[]
    LANGUAGE sql IMMUTABLE
    AS $$
        SELECT string_to_array('EUR USD GBP CHF CAD AUD JPY KRW CNY HKD SGD PHP THB VND IDR MYR INR AED '
                               'SAR TRY PLN CZK HUF DKK SEK NOK ISK BRL MXN ARS CLP COP PEN NZD ZAR EGP '
                               'MAD ILS RON BGN KWD BHD JOD OMR TND', ' ')
    $$;

-- A whole number in a JSON value, or null when it is none (text, fraction, out of range).
CREATE FUNCTION public.journey_integer(value jsonb) RETURNS bigint
    LANGUAGE sql IMMUTABLE
    AS $$
        SELECT CASE WHEN jsonb_typeof(value) = 'number' AND (value::text)::numeric = trunc((value::text)::numeric)
                         AND abs((value::text)::numeric) <= 999999999999999
                    THEN (value::text)::bigint END
    $$;

CREATE FUNCTION public.journey_text(value jsonb) RETURNS text
    LANGUAGE sql IMMUTABLE
    AS $$ SELECT CASE WHEN jsonb_typeof(value) = 'string' THEN value #>> '{}' END $$;

CREATE FUNCTION public.journey_uuid(value jsonb) RETURNS uuid
    LANGUAGE sql IMMUTABLE
    AS $$
        SELECT CASE WHEN public.journey_text(value) ~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$'
                    THEN (value #>> '{}')::uuid END
    $$;

CREATE FUNCTION public.journey_member_name(member uuid) RETURNS text
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
        SELECT nullif(coalesce(nullif(btrim(p.display_name), ''), btrim(p.first_name || ' ' || p.last_name)), '')
          FROM public.sharing_profiles p WHERE p.user_id = member
    $$;
REVOKE ALL ON FUNCTION public.journey_member_name(uuid) FROM PUBLIC, anon, authenticated;

-- The group object as the caller sees it.
CREATE FUNCTION public.journey_group_json(p_group uuid, p_caller uuid) RETURNS jsonb
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
        SELECT jsonb_build_object(
                   'id', g.id, 'name', g.name, 'currency', g.currency, 'role', me.role, 'my_id', p_caller,
                   'closed', g.closed, 'revision', g.revision, 'source_tour_id', g.source_tour_id,
                   'members', (SELECT coalesce(jsonb_agg(jsonb_build_object(
                                   'id', m.id, 'name', public.journey_member_name(m.id), 'role', m.role,
                                   'status', m.status, 'tour_access', m.tour_access, 'muted', m.muted)
                                   ORDER BY m.joined_at, m.id), '[]'::jsonb)
                                 FROM public.journey_members m WHERE m.group_id = g.id),
                   'body', jsonb_build_object('entries',
                               (SELECT coalesce(jsonb_agg(e.entry ORDER BY e.position), '[]'::jsonb)
                                  FROM public.journey_entries e WHERE e.group_id = g.id))
                           || CASE WHEN g.tour IS NULL THEN '{}'::jsonb
                                   ELSE jsonb_build_object('tour', g.tour) END)
          FROM public.journey_groups g
          JOIN public.journey_members me ON me.group_id = g.id AND me.id = p_caller AND me.status = 'accepted'
         WHERE g.id = p_group
    $$;
REVOKE ALL ON FUNCTION public.journey_group_json(uuid, uuid) FROM PUBLIC, anon, authenticated;

-- One row of the caller's group list; `balances.total` is the total spent.
CREATE FUNCTION public.journey_group_row(g public.journey_groups, p_role text) RETURNS jsonb
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
        SELECT jsonb_build_object(
                   'id', g.id, 'name', g.name, 'currency', g.currency, 'role', p_role, 'closed', g.closed,
                   'revision', g.revision,
                   'balances', jsonb_build_object('total',
                       (SELECT coalesce(sum((e.entry ->> 'amount')::bigint), 0)
                          FROM public.journey_entries e
                         WHERE e.group_id = g.id AND e.entry ->> 'kind' = 'expense')),
                   'source_tour_id', g.source_tour_id)
               || CASE WHEN g.tour IS NULL THEN '{}'::jsonb ELSE jsonb_build_object('tour', g.tour) END
    $$;
REVOKE ALL ON FUNCTION public.journey_group_row(public.journey_groups, text) FROM PUBLIC, anon, authenticated;

-- The cash fund after replaying every entry: contributions in, cash-paid expenses and confirmed
-- refunds out.
CREATE FUNCTION public.journey_fund(p_group uuid) RETURNS bigint
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
        SELECT coalesce(sum(CASE e.entry ->> 'kind'
                   WHEN 'contribution' THEN (e.entry ->> 'amount')::bigint
                   WHEN 'refund' THEN CASE WHEN e.entry ->> 'status' = 'confirmed'
                                           THEN -(e.entry ->> 'amount')::bigint ELSE 0 END
                   WHEN 'expense' THEN -(SELECT coalesce(sum((p ->> 'amount')::bigint), 0)
                                           FROM jsonb_array_elements(e.entry -> 'payers') p
                                          WHERE p ->> 'member' = 'cash')
                   ELSE 0 END), 0)
          FROM public.journey_entries e WHERE e.group_id = p_group
    $$;

-- Copies a photo record into group storage: a record already in the group's folder stays when its
-- object exists; a record in the caller's own place photos gets a new object row in the caller's
-- group folder sharing the stored file; anything else is dropped (null).
CREATE FUNCTION public.journey_group_photo(photo jsonb, p_group uuid, p_caller uuid) RETURNS jsonb
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
DECLARE
    path text := public.journey_text(photo -> 'path');
    source storage.objects;
    copied text;
BEGIN
    IF jsonb_typeof(photo) <> 'object' OR path IS NULL OR '..' = ANY (string_to_array(path, '/'))
       OR '' = ANY (string_to_array(path, '/')) THEN
        RETURN NULL;
    END IF;
    IF split_part(path, '/', 1) = p_group::text THEN
        IF EXISTS (SELECT 1 FROM storage.objects o WHERE o.bucket_id = 'group-media' AND o.name = path) THEN
            RETURN jsonb_build_object('path', path);
        END IF;
        RETURN NULL;
    END IF;
    SELECT * INTO source FROM storage.objects o
     WHERE o.bucket_id = 'place-photos' AND o.name = path AND split_part(path, '/', 1) = p_caller::text;
    IF NOT FOUND THEN
        RETURN NULL;
    END IF;
    copied := p_group::text || '/' || p_caller::text || '/' || gen_random_uuid()::text
              || coalesce(substring(path FROM '(\.[A-Za-z0-9]{1,5})$'), '');
    INSERT INTO storage.objects (bucket_id, name, owner, file_id, content_type, cache_control, size)
    VALUES ('group-media', copied, p_caller, source.file_id, source.content_type, '0', source.size);
    RETURN jsonb_build_object('path', copied);
END
$$;
REVOKE ALL ON FUNCTION public.journey_group_photo(jsonb, uuid, uuid) FROM PUBLIC, anon, authenticated;

-- A tour object made fit for a group: the tour's own keys, stops without the personal fields of a
-- saved place, photos only in group storage, and the tour notes only when asked for.
CREATE FUNCTION public.journey_group_tour(p_tour jsonb, p_group uuid, p_caller uuid, p_notes boolean)
    RETURNS jsonb
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
DECLARE
    stops jsonb := '[]'::jsonb;
    stop jsonb;
    photos jsonb;
    kept jsonb;
    photo jsonb;
BEGIN
    IF jsonb_typeof(p_tour) IS DISTINCT FROM 'object' OR btrim(coalesce(public.journey_text(p_tour -> 'name'), '')) = ''
       OR char_length(p_tour ->> 'name') > 120 THEN
        PERFORM public.journey_fail('22023', 'invalid_tour');
    END IF;
    IF p_tour ? 'tour_stops' AND jsonb_typeof(p_tour -> 'tour_stops') NOT IN ('array', 'null') THEN
        PERFORM public.journey_fail('22023', 'invalid_tour');
    END IF;
    IF jsonb_array_length(coalesce(nullif(p_tour -> 'tour_stops', 'null'::jsonb), '[]'::jsonb)) > 500 THEN
        PERFORM public.journey_fail('22023', 'invalid_tour');
    END IF;
    FOR stop IN SELECT s FROM jsonb_array_elements(coalesce(nullif(p_tour -> 'tour_stops', 'null'::jsonb), '[]'::jsonb)) s
    LOOP
        IF jsonb_typeof(stop) <> 'object' OR jsonb_typeof(stop -> 'latitude') IS DISTINCT FROM 'number'
           OR jsonb_typeof(stop -> 'longitude') IS DISTINCT FROM 'number' THEN
            PERFORM public.journey_fail('22023', 'invalid_tour');
        END IF;
        kept := '[]'::jsonb;
        photos := CASE WHEN jsonb_typeof(stop -> 'photos') = 'array' THEN stop -> 'photos' ELSE '[]'::jsonb END;
        FOR photo IN SELECT p FROM jsonb_array_elements(photos) p LOOP
            photo := public.journey_group_photo(photo, p_group, p_caller);
            IF photo IS NOT NULL THEN
                kept := kept || jsonb_build_array(photo);
            END IF;
        END LOOP;
        stop := stop - 'place_id' - 'notes' - 'rating' - 'visited_on' - 'collection_ids' - 'tag_ids'
                - 'import_metadata' - 'pending_photo' - 'id' - 'owner_id' - 'tour_id'
                || jsonb_build_object('photos', kept);
        IF NOT p_notes THEN
            stop := stop - 'tour_notes';
        END IF;
        stops := stops || jsonb_build_array(stop);
    END LOOP;
    RETURN jsonb_build_object(
        'name', p_tour -> 'name',
        'duration_days', coalesce(p_tour -> 'duration_days', '1'::jsonb),
        'mode', coalesce(p_tour -> 'mode', '"walking"'::jsonb),
        'icon', p_tour -> 'icon',
        'tour_stops', stops,
        'planning', CASE WHEN jsonb_typeof(p_tour -> 'planning') = 'object' THEN p_tour -> 'planning'
                         ELSE '{}'::jsonb END);
END
$$;
REVOKE ALL ON FUNCTION public.journey_group_tour(jsonb, uuid, uuid, boolean) FROM PUBLIC, anon, authenticated;

-- A saved tour of the caller in the form the tour screens read.
CREATE FUNCTION public.journey_saved_tour(p_tour uuid, p_caller uuid) RETURNS jsonb
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
        SELECT jsonb_build_object(
                   'name', t.name, 'duration_days', t.duration_days, 'mode', t.mode, 'icon', t.icon,
                   'tour_stops', (SELECT coalesce(jsonb_agg(to_jsonb(s) ORDER BY s.position), '[]'::jsonb)
                                    FROM public.tour_stops s WHERE s.tour_id = t.id),
                   'planning', coalesce((SELECT p.options FROM public.tour_planning p WHERE p.tour_id = t.id),
                                        '{}'::jsonb))
          FROM public.tours t WHERE t.id = p_tour AND t.owner_id = p_caller
    $$;
REVOKE ALL ON FUNCTION public.journey_saved_tour(uuid, uuid) FROM PUBLIC, anon, authenticated;

-- Checks an entry and answers it as stored: known kind, amount and currency, payers and shares
-- naming members with values of at least 0 that add up to the amount, members in from and to.
CREATE FUNCTION public.journey_checked_entry(p_entry jsonb, p_group uuid) RETURNS jsonb
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
DECLARE
    kind text := public.journey_text(p_entry -> 'kind');
    amount bigint := public.journey_integer(p_entry -> 'amount');
    total numeric;
    item jsonb;
    member text;
    value bigint;
BEGIN
    IF jsonb_typeof(p_entry) IS DISTINCT FROM 'object' OR kind IS NULL
       OR kind NOT IN ('expense', 'contribution', 'refund', 'settlement') THEN
        PERFORM public.journey_fail('22023', 'invalid_entry');
    END IF;
    IF amount IS NULL OR amount < 1 OR amount > 999999999999 THEN
        PERFORM public.journey_fail('22023', 'invalid_amount');
    END IF;
    IF NOT coalesce(public.journey_text(p_entry -> 'currency') = ANY (public.journey_currencies()), false) THEN
        PERFORM public.journey_fail('22023', 'invalid_currency');
    END IF;
    IF kind = 'expense' THEN
        IF jsonb_typeof(p_entry -> 'payers') IS DISTINCT FROM 'array'
           OR jsonb_typeof(p_entry -> 'shares') IS DISTINCT FROM 'object' THEN
            PERFORM public.journey_fail('22023', 'invalid_entry');
        END IF;
        total := 0;
        FOR item IN SELECT p FROM jsonb_array_elements(p_entry -> 'payers') p LOOP
            member := public.journey_text(item -> 'member');
            value := public.journey_integer(item -> 'amount');
            IF jsonb_typeof(item) <> 'object' OR member IS NULL OR value IS NULL OR value < 0
               OR (member <> 'cash' AND NOT EXISTS (SELECT 1 FROM public.journey_members m
                                                     WHERE m.group_id = p_group AND m.id::text = member)) THEN
                PERFORM public.journey_fail('22023', 'invalid_payer');
            END IF;
            total := total + value;
        END LOOP;
        IF total <> amount THEN
            PERFORM public.journey_fail('22023', 'unbalanced_expense');
        END IF;
        total := 0;
        FOR member, item IN SELECT key, v FROM jsonb_each(p_entry -> 'shares') AS s(key, v) LOOP
            value := public.journey_integer(item);
            IF value IS NULL OR value < 0 OR NOT EXISTS (SELECT 1 FROM public.journey_members m
                                                         WHERE m.group_id = p_group AND m.id::text = member) THEN
                PERFORM public.journey_fail('22023', 'invalid_share');
            END IF;
            total := total + value;
        END LOOP;
        IF total <> amount THEN
            PERFORM public.journey_fail('22023', 'unbalanced_expense');
        END IF;
    END IF;
    IF kind IN ('contribution', 'settlement') AND NOT EXISTS (
           SELECT 1 FROM public.journey_members m
            WHERE m.group_id = p_group AND m.id::text = public.journey_text(p_entry -> 'from')) THEN
        PERFORM public.journey_fail('22023', 'invalid_member');
    END IF;
    IF kind IN ('refund', 'settlement') AND NOT EXISTS (
           SELECT 1 FROM public.journey_members m
            WHERE m.group_id = p_group AND m.id::text = public.journey_text(p_entry -> 'to')) THEN
        PERFORM public.journey_fail('22023', 'invalid_member');
    END IF;
    IF kind = 'settlement' AND p_entry ->> 'from' = p_entry ->> 'to' THEN
        PERFORM public.journey_fail('22023', 'invalid_member');
    END IF;
    RETURN p_entry;
END
$$;
REVOKE ALL ON FUNCTION public.journey_checked_entry(jsonb, uuid) FROM PUBLIC, anon, authenticated;

-- Removes a member: one named in entries stays as declined, others go.
CREATE FUNCTION public.journey_drop_member(p_group uuid, p_member uuid) RETURNS void
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
BEGIN
    IF EXISTS (SELECT 1 FROM public.journey_entries e
                WHERE e.group_id = p_group
                  AND (e.entry ->> 'from' = p_member::text OR e.entry ->> 'to' = p_member::text
                       OR e.entry -> 'shares' ? p_member::text
                       OR EXISTS (SELECT 1 FROM jsonb_array_elements(
                                      CASE WHEN jsonb_typeof(e.entry -> 'payers') = 'array'
                                           THEN e.entry -> 'payers' ELSE '[]'::jsonb END) p
                                   WHERE p ->> 'member' = p_member::text))) THEN
        UPDATE public.journey_members SET status = 'declined', muted = false
         WHERE group_id = p_group AND id = p_member;
    ELSE
        DELETE FROM public.journey_members WHERE group_id = p_group AND id = p_member;
    END IF;
END
$$;
REVOKE ALL ON FUNCTION public.journey_drop_member(uuid, uuid) FROM PUBLIC, anon, authenticated;

-- A new group owned by the caller.
CREATE FUNCTION public.journey_new_group(p_caller uuid, p_name text, p_currency text, p_tour jsonb,
                                         p_source uuid) RETURNS uuid
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
DECLARE
    created uuid;
BEGIN
    IF btrim(coalesce(p_name, '')) = '' OR char_length(btrim(p_name)) > 120 THEN
        PERFORM public.journey_fail('22023', 'invalid_name');
    END IF;
    IF p_currency IS NULL OR NOT (p_currency = ANY (public.journey_currencies())) THEN
        PERFORM public.journey_fail('22023', 'invalid_currency');
    END IF;
    INSERT INTO public.journey_groups (owner_id, name, currency, source_tour_id)
    VALUES (p_caller, btrim(p_name), p_currency, p_source) RETURNING id INTO created;
    INSERT INTO public.journey_members (group_id, id, role, status) VALUES (created, p_caller, 'owner', 'accepted');
    IF p_tour IS NOT NULL THEN
        UPDATE public.journey_groups SET tour = public.journey_group_tour(p_tour, created, p_caller, true)
         WHERE id = created;
    END IF;
    RETURN created;
END
$$;
REVOKE ALL ON FUNCTION public.journey_new_group(uuid, text, text, jsonb, uuid) FROM PUBLIC, anon, authenticated;

CREATE OR REPLACE FUNCTION public.journey_groups_api(p_action jsonb DEFAULT NULL, p_group jsonb DEFAULT NULL,
                                                     p_data jsonb DEFAULT NULL, p_request jsonb DEFAULT NULL,
                                                     p_expected jsonb DEFAULT NULL) RETURNS jsonb
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
DECLARE
    caller uuid := auth.uid();
    action text := public.journey_text(p_action);
    data jsonb := coalesce(nullif(p_data, 'null'::jsonb), '{}'::jsonb);
    request text;
    expected bigint;
    target uuid;
    g public.journey_groups;
    me public.journey_members;
    digest text;
    done public.journey_requests;
    tour_id uuid;
    recipient uuid;
    role text;
    given jsonb;
    entry_id uuid;
    old_entry jsonb;
    answer jsonb;
    source jsonb;
    n integer;
BEGIN
    IF caller IS NULL THEN
        RAISE EXCEPTION 'Sign in required' USING ERRCODE = '42501';
    END IF;
    IF action IS NULL OR action NOT IN ('list', 'invitations', 'get', 'create', 'accept', 'decline', 'invite',
            'role', 'remove', 'mute', 'close', 'reopen', 'leave', 'save_entry', 'delete_entry',
            'confirm_payment', 'link_tour', 'delete_tour', 'save_tour', 'create_tour', 'convert_tour',
            'copy_conversion', 'overwrite_conversion', 'conversion_status') THEN
        PERFORM public.journey_fail('22023', 'unknown_action');
    END IF;
    IF jsonb_typeof(data) <> 'object' THEN
        PERFORM public.journey_fail('22023', 'invalid_data');
    END IF;
    IF p_group IS NOT NULL AND p_group <> 'null'::jsonb THEN
        target := public.journey_uuid(p_group);
        IF target IS NULL THEN
            PERFORM public.journey_fail('22023', 'invalid_group');
        END IF;
    END IF;
    IF p_request IS NOT NULL AND p_request <> 'null'::jsonb THEN
        request := public.journey_text(p_request);
        IF request IS NULL OR char_length(request) NOT BETWEEN 1 AND 100 THEN
            PERFORM public.journey_fail('22023', 'invalid_request');
        END IF;
    END IF;
    IF p_expected IS NOT NULL AND p_expected <> 'null'::jsonb THEN
        expected := public.journey_integer(p_expected);
        IF expected IS NULL THEN
            PERFORM public.journey_fail('22023', 'invalid_expected');
        END IF;
    END IF;

    -- Reads.
    IF action = 'list' THEN
        RETURN (SELECT coalesce(jsonb_agg(public.journey_group_row(x, m.role) ORDER BY x.created_at, x.id), '[]'::jsonb)
                  FROM public.journey_groups x
                  JOIN public.journey_members m ON m.group_id = x.id AND m.id = caller AND m.status = 'accepted');
    ELSIF action = 'invitations' THEN
        RETURN (SELECT coalesce(jsonb_agg(jsonb_build_object(
                           'id', x.id, 'name', x.name, 'inviter', public.journey_member_name(m.inviter),
                           'tour_access', m.tour_access) ORDER BY m.joined_at, x.id), '[]'::jsonb)
                  FROM public.journey_groups x
                  JOIN public.journey_members m ON m.group_id = x.id AND m.id = caller AND m.status = 'pending');
    ELSIF action = 'get' THEN
        answer := public.journey_group_json(target, caller);
        IF answer IS NULL THEN
            PERFORM public.journey_fail('PT404', 'group_not_found');
        END IF;
        RETURN answer;
    ELSIF action = 'conversion_status' THEN
        tour_id := public.journey_uuid(data -> 'tour_id');
        IF tour_id IS NULL THEN
            PERFORM public.journey_fail('22023', 'invalid_tour');
        END IF;
        SELECT x.* INTO g FROM public.journey_groups x
         JOIN public.journey_members m ON m.group_id = x.id AND m.id = caller AND m.status = 'accepted'
         WHERE x.source_tour_id = tour_id AND x.owner_id = caller
         ORDER BY x.created_at DESC LIMIT 1;
        IF NOT FOUND THEN
            RETURN '{}'::jsonb;
        END IF;
        RETURN public.journey_group_row(g, 'owner');
    END IF;

    -- Writes. A request id that already succeeded answers the current group unapplied.
    digest := md5(action || ':' || coalesce(target::text, '') || ':' || data::text);
    IF request IS NOT NULL THEN
        SELECT * INTO done FROM public.journey_requests r WHERE r.caller = auth.uid() AND r.request_id = request;
        IF FOUND THEN
            IF done.action <> action OR done.digest <> digest THEN
                PERFORM public.journey_fail('22023', 'request_reused');
            END IF;
            RETURN coalesce(public.journey_group_json(done.group_id, caller), '{}'::jsonb);
        END IF;
    END IF;

    IF action IN ('create', 'create_tour', 'convert_tour', 'copy_conversion', 'overwrite_conversion') THEN
        IF action = 'create' THEN
            target := public.journey_new_group(caller, public.journey_text(data -> 'name'),
                                               public.journey_text(data -> 'currency'), NULL, NULL);
        ELSIF action = 'create_tour' THEN
            IF jsonb_typeof(data -> 'recipients') IS DISTINCT FROM 'array'
               OR jsonb_array_length(data -> 'recipients') NOT BETWEEN 1 AND 49 THEN
                PERFORM public.journey_fail('22023', 'invalid_recipients');
            END IF;
            role := coalesce(public.journey_text(data -> 'participant_role'), 'editor');
            IF role NOT IN ('editor', 'viewer') THEN
                PERFORM public.journey_fail('22023', 'invalid_role');
            END IF;
            tour_id := public.journey_uuid(data -> 'tour_id');
            IF tour_id IS NOT NULL AND NOT EXISTS (SELECT 1 FROM public.tours t
                                                    WHERE t.id = tour_id AND t.owner_id = caller) THEN
                tour_id := NULL;
            END IF;
            target := public.journey_new_group(caller, public.journey_text(data -> 'tour' -> 'name'), 'EUR',
                                               data -> 'tour', tour_id);
            FOR source IN SELECT r FROM jsonb_array_elements(data -> 'recipients') r LOOP
                recipient := public.journey_uuid(source);
                IF recipient IS NULL OR recipient = caller
                   OR NOT EXISTS (SELECT 1 FROM auth.users u WHERE u.id = recipient) THEN
                    PERFORM public.journey_fail('22023', 'invalid_recipients');
                END IF;
                INSERT INTO public.journey_members (group_id, id, role, status, inviter)
                VALUES (target, recipient, role, 'pending', caller) ON CONFLICT DO NOTHING;
            END LOOP;
        ELSE
            tour_id := public.journey_uuid(data -> 'tour_id');
            source := public.journey_saved_tour(tour_id, caller);
            IF source IS NULL THEN
                PERFORM public.journey_fail('PT404', 'tour_not_found');
            END IF;
            IF action = 'convert_tour' THEN
                target := public.journey_new_group(caller, source ->> 'name', 'EUR', source, tour_id);
            ELSE
                SELECT * INTO g FROM public.journey_groups x
                 WHERE x.id = public.journey_uuid(data -> 'group_id') AND x.owner_id = caller FOR UPDATE;
                IF NOT FOUND THEN
                    PERFORM public.journey_fail('PT404', 'group_not_found');
                END IF;
                IF expected IS NOT NULL AND expected <> g.revision THEN
                    PERFORM public.journey_fail('PT409', 'revision_conflict');
                END IF;
                IF action = 'overwrite_conversion' THEN
                    IF g.closed THEN
                        PERFORM public.journey_fail('PT403', 'group_closed');
                    END IF;
                    UPDATE public.journey_groups
                       SET tour = public.journey_group_tour(source, g.id, caller, true), source_tour_id = tour_id,
                           revision = revision + 1
                     WHERE id = g.id;
                    target := g.id;
                ELSE
                    IF btrim(coalesce(public.journey_text(data -> 'name'), '')) = '' THEN
                        PERFORM public.journey_fail('22023', 'invalid_name');
                    END IF;
                    IF EXISTS (SELECT 1 FROM public.journey_groups x
                                JOIN public.journey_members m ON m.group_id = x.id AND m.id = caller
                                                             AND m.status = 'accepted'
                               WHERE lower(btrim(x.name)) = lower(btrim(data ->> 'name'))) THEN
                        PERFORM public.journey_fail('23505', 'conversion_name_taken');
                    END IF;
                    target := public.journey_new_group(caller, data ->> 'name', g.currency,
                                                       source || jsonb_build_object('name', btrim(data ->> 'name')),
                                                       tour_id);
                END IF;
            END IF;
        END IF;
    ELSE
        -- An action on one group the caller belongs to.
        IF target IS NULL THEN
            PERFORM public.journey_fail('22023', 'invalid_group');
        END IF;
        SELECT * INTO g FROM public.journey_groups x WHERE x.id = target FOR UPDATE;
        SELECT * INTO me FROM public.journey_members m WHERE m.group_id = target AND m.id = caller;
        IF g.id IS NULL OR me.id IS NULL OR (me.status <> 'accepted' AND NOT (me.status = 'pending'
                                                                              AND action IN ('accept', 'decline'))) THEN
            PERFORM public.journey_fail('PT404', 'group_not_found');
        END IF;
        IF expected IS NOT NULL AND expected <> g.revision THEN
            PERFORM public.journey_fail('PT409', 'revision_conflict');
        END IF;
        IF g.closed AND action NOT IN ('reopen', 'confirm_payment', 'leave', 'mute', 'delete_tour') THEN
            PERFORM public.journey_fail('PT403', 'group_closed');
        END IF;
        IF action IN ('invite', 'role', 'remove', 'close', 'reopen', 'link_tour', 'delete_tour')
           AND me.role <> 'owner' THEN
            PERFORM public.journey_fail('42501', 'not_allowed');
        END IF;
        IF action IN ('save_entry', 'delete_entry', 'save_tour') AND me.role NOT IN ('owner', 'editor') THEN
            PERFORM public.journey_fail('42501', 'not_allowed');
        END IF;

        IF action = 'accept' THEN
            UPDATE public.journey_members SET status = 'accepted' WHERE group_id = target AND id = caller;
        ELSIF action = 'decline' THEN
            PERFORM public.journey_drop_member(target, caller);
        ELSIF action = 'leave' THEN
            IF me.role = 'owner' THEN
                PERFORM public.journey_fail('22023', 'owner_cannot_leave');
            END IF;
            PERFORM public.journey_drop_member(target, caller);
        ELSIF action = 'mute' THEN
            IF jsonb_typeof(data -> 'muted') IS DISTINCT FROM 'boolean' THEN
                PERFORM public.journey_fail('22023', 'invalid_data');
            END IF;
            UPDATE public.journey_members SET muted = (data ->> 'muted')::boolean
             WHERE group_id = target AND id = caller;
        ELSIF action IN ('close', 'reopen') THEN
            UPDATE public.journey_groups SET closed = (action = 'close') WHERE id = target;
        ELSIF action IN ('invite', 'role', 'remove') THEN
            recipient := public.journey_uuid(data -> 'recipient');
            role := public.journey_text(data -> 'role');
            IF recipient IS NULL OR recipient = caller THEN
                PERFORM public.journey_fail('22023', 'invalid_recipient');
            END IF;
            IF action = 'invite' THEN
                IF coalesce(role, '') NOT IN ('editor', 'viewer') OR NOT EXISTS (SELECT 1 FROM auth.users u WHERE u.id = recipient) THEN
                    PERFORM public.journey_fail('22023', 'invalid_recipient');
                END IF;
                IF EXISTS (SELECT 1 FROM public.journey_members m
                            WHERE m.group_id = target AND m.id = recipient AND m.status = 'accepted') THEN
                    PERFORM public.journey_fail('22023', 'already_member');
                END IF;
                INSERT INTO public.journey_members (group_id, id, role, status, tour_access, inviter)
                VALUES (target, recipient, role, 'pending',
                        NOT coalesce(jsonb_typeof(data -> 'expenses_only') = 'boolean'
                                     AND (data ->> 'expenses_only')::boolean, false), caller)
                ON CONFLICT (group_id, id) DO UPDATE
                   SET role = excluded.role, status = 'pending', tour_access = excluded.tour_access,
                       inviter = excluded.inviter, joined_at = clock_timestamp();
            ELSE
                IF NOT EXISTS (SELECT 1 FROM public.journey_members m WHERE m.group_id = target AND m.id = recipient) THEN
                    PERFORM public.journey_fail('22023', 'invalid_recipient');
                END IF;
                IF action = 'role' THEN
                    IF coalesce(role, '') NOT IN ('editor', 'viewer') THEN
                        PERFORM public.journey_fail('22023', 'invalid_role');
                    END IF;
                    UPDATE public.journey_members SET role = data ->> 'role' WHERE group_id = target AND id = recipient;
                ELSE
                    PERFORM public.journey_drop_member(target, recipient);
                END IF;
            END IF;
        ELSIF action = 'save_entry' THEN
            given := public.journey_checked_entry(data -> 'entry', target);
            entry_id := public.journey_uuid(given -> 'id');
            IF given ? 'id' AND given -> 'id' <> 'null'::jsonb AND entry_id IS NULL THEN
                PERFORM public.journey_fail('22023', 'invalid_entry');
            END IF;
            SELECT e.entry INTO old_entry FROM public.journey_entries e WHERE e.id = entry_id AND e.group_id = target;
            IF entry_id IS NOT NULL AND old_entry IS NULL
               AND EXISTS (SELECT 1 FROM public.journey_entries e WHERE e.id = entry_id) THEN
                PERFORM public.journey_fail('22023', 'invalid_entry');
            END IF;
            IF old_entry IS NOT NULL AND me.role <> 'owner'
               AND (old_entry ->> 'actor_id') IS DISTINCT FROM caller::text THEN
                PERFORM public.journey_fail('42501', 'not_allowed');
            END IF;
            given := given || jsonb_build_object(
                'id', coalesce(entry_id, gen_random_uuid()),
                'actor_id', coalesce(old_entry ->> 'actor_id', caller::text),
                'status', CASE WHEN given ->> 'kind' IN ('refund', 'settlement') THEN 'pending' ELSE 'confirmed' END);
            IF old_entry IS NULL THEN
                INSERT INTO public.journey_entries (id, group_id, entry) VALUES ((given ->> 'id')::uuid, target, given);
            ELSE
                UPDATE public.journey_entries e SET entry = given WHERE e.id = entry_id;
            END IF;
        ELSIF action IN ('delete_entry', 'confirm_payment') THEN
            entry_id := public.journey_uuid(data -> 'entry_id');
            SELECT e.entry INTO old_entry FROM public.journey_entries e WHERE e.id = entry_id AND e.group_id = target;
            IF old_entry IS NULL THEN
                PERFORM public.journey_fail('PT404', 'entry_not_found');
            END IF;
            IF action = 'delete_entry' THEN
                IF me.role <> 'owner' AND (old_entry ->> 'actor_id') IS DISTINCT FROM caller::text THEN
                    PERFORM public.journey_fail('42501', 'not_allowed');
                END IF;
                DELETE FROM public.journey_entries WHERE id = entry_id;
            ELSE
                IF old_entry ->> 'kind' NOT IN ('refund', 'settlement')
                   OR (old_entry ->> 'to') IS DISTINCT FROM caller::text THEN
                    PERFORM public.journey_fail('42501', 'not_allowed');
                END IF;
                UPDATE public.journey_entries e SET entry = e.entry || '{"status": "confirmed"}'::jsonb
                 WHERE e.id = entry_id;
            END IF;
        ELSIF action = 'link_tour' THEN
            tour_id := public.journey_uuid(data -> 'tour_id');
            source := public.journey_saved_tour(tour_id, caller);
            IF source IS NULL THEN
                PERFORM public.journey_fail('PT404', 'tour_not_found');
            END IF;
            UPDATE public.journey_groups SET tour = public.journey_group_tour(source, target, caller, false),
                                             source_tour_id = tour_id
             WHERE id = target;
        ELSIF action = 'delete_tour' THEN
            UPDATE public.journey_groups SET tour = NULL, source_tour_id = NULL WHERE id = target;
        ELSIF action = 'save_tour' THEN
            IF NOT me.tour_access THEN
                PERFORM public.journey_fail('42501', 'not_allowed');
            END IF;
            UPDATE public.journey_groups SET tour = public.journey_group_tour(data -> 'tour', target, caller, true)
             WHERE id = target;
        END IF;

        IF action IN ('save_entry', 'delete_entry', 'confirm_payment') AND public.journey_fund(target) < 0 THEN
            RAISE EXCEPTION 'insufficient_fund' USING ERRCODE = 'P0001';
        END IF;
        UPDATE public.journey_groups SET revision = revision + 1 WHERE id = target;
    END IF;

    IF request IS NOT NULL THEN
        INSERT INTO public.journey_requests (caller, request_id, action, digest, group_id)
        VALUES (caller, request, action, digest, target);
    END IF;
    RETURN coalesce(public.journey_group_json(target, caller), '{}'::jsonb);
END
$$;
REVOKE ALL ON FUNCTION public.journey_fund(uuid) FROM PUBLIC, anon, authenticated;
REVOKE ALL ON FUNCTION public.journey_groups_api(jsonb, jsonb, jsonb, jsonb, jsonb) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.journey_groups_api(jsonb, jsonb, jsonb, jsonb, jsonb) TO authenticated;

-- Deletes a group the caller owns, at the revision the caller saw, with its stored media.
CREATE OR REPLACE FUNCTION public.delete_journey_group(p_group jsonb DEFAULT NULL, p_expected jsonb DEFAULT NULL)
    RETURNS jsonb
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
DECLARE
    caller uuid := auth.uid();
    target uuid := public.journey_uuid(p_group);
    expected bigint := public.journey_integer(p_expected);
    g public.journey_groups;
BEGIN
    IF caller IS NULL THEN
        RAISE EXCEPTION 'Sign in required' USING ERRCODE = '42501';
    END IF;
    IF target IS NULL THEN
        PERFORM public.journey_fail('22023', 'invalid_group');
    END IF;
    IF expected IS NULL THEN
        PERFORM public.journey_fail('22023', 'invalid_expected');
    END IF;
    SELECT * INTO g FROM public.journey_groups x WHERE x.id = target FOR UPDATE;
    IF NOT FOUND OR NOT public.journey_is_member(target::text) THEN
        PERFORM public.journey_fail('PT404', 'group_not_found');
    END IF;
    IF g.owner_id <> caller THEN
        PERFORM public.journey_fail('42501', 'not_allowed');
    END IF;
    IF expected <> g.revision THEN
        PERFORM public.journey_fail('PT409', 'revision_conflict');
    END IF;
    DELETE FROM storage.objects o WHERE o.bucket_id = 'group-media' AND split_part(o.name, '/', 1) = target::text;
    DELETE FROM public.journey_requests r WHERE r.group_id = target;
    DELETE FROM public.journey_groups x WHERE x.id = target;
    RETURN jsonb_build_object('id', target);
END
$$;
REVOKE ALL ON FUNCTION public.delete_journey_group(jsonb, jsonb) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.delete_journey_group(jsonb, jsonb) TO authenticated;

-- The groups the caller owns together with other accepted members, each with those who could
-- take over.
CREATE OR REPLACE FUNCTION public.account_deletion_preflight() RETURNS jsonb
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
DECLARE
    caller uuid := auth.uid();
BEGIN
    IF caller IS NULL THEN
        RAISE EXCEPTION 'Sign in required' USING ERRCODE = '42501';
    END IF;
    RETURN jsonb_build_object('groups', (
        SELECT coalesce(jsonb_agg(jsonb_build_object(
                   'id', g.id, 'name', g.name, 'revision', g.revision,
                   'members', (SELECT jsonb_agg(jsonb_build_object('id', m.id, 'name', public.journey_member_name(m.id))
                                                ORDER BY m.joined_at, m.id)
                                 FROM public.journey_members m
                                WHERE m.group_id = g.id AND m.id <> caller AND m.status = 'accepted'))
                   ORDER BY g.created_at, g.id), '[]'::jsonb)
          FROM public.journey_groups g
         WHERE g.owner_id = caller
           AND EXISTS (SELECT 1 FROM public.journey_members m
                        WHERE m.group_id = g.id AND m.id <> caller AND m.status = 'accepted')));
END
$$;
