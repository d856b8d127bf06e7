-- Expense groups: what one member may make every reader receive, and what each member may read.
-- Entries and group tours keep only the keys their records have, within bounds (an entry 32 KiB
-- as stored, a title 200 characters, notes 2,000; a group tour 8 MiB); a member with access to
-- the expenses only (`tour_access` false) receives neither the group's tour nor its tour's cost
-- sheet; a pending invitee's name shows only to the owner (who invited) and to the invitee; a
-- group name needs a visible character; a repeated request id waits for the first call and
-- answers as its replay.

-- Whether a name has a character one can see: not only blanks, zero-width characters, joiners,
-- direction marks and overrides, or other invisible format characters.
CREATE FUNCTION public.orvanta_visible_text(p_text text) RETURNS boolean
    LANGUAGE sql IMMUTABLE
    AS $$
        SELECT coalesce(regexp_replace(p_text,
            '[\s\u00A0\u00AD\u034F\u061C\u115F\u1160\u1680\u17B4\u17B5\u180B-\u180F\u2000-\u200F\u2028-\u202F\u205F-\u206F\u2800\u3000\u3164\uFE00-\uFE0F\uFEFF\uFFA0\uFFF0-\uFFF8\U0001D173-\U0001D17A\U000E0000-\U000E0FFF]',
            '', 'g'), '') <> ''
    $$;
COMMENT ON FUNCTION public.orvanta_visible_text(text) IS 'internal: not a remote procedure';
REVOKE ALL ON FUNCTION public.orvanta_visible_text(text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.orvanta_visible_text(text) TO authenticated;

-- The group object as the caller sees it: the tour (and the id of the tour it came from) only
-- for members with access to it; a pending member's name only for the owner and the member.
CREATE OR REPLACE FUNCTION public.journey_group_json(p_group uuid, p_caller uuid) RETURNS jsonb
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
        SELECT jsonb_build_object(
                   'id', g.id, 'name', g.name, 'currency', g.currency, 'role', me.role, 'my_id', p_caller,
                   'closed', g.closed, 'revision', g.revision,
                   'source_tour_id', CASE WHEN me.tour_access THEN g.source_tour_id END,
                   'members', (SELECT coalesce(jsonb_agg(jsonb_build_object(
                                   'id', m.id,
                                   'name', CASE WHEN m.status <> 'pending' OR me.role = 'owner' OR m.id = p_caller
                                                THEN public.journey_member_name(m.id) END,
                                   'role', m.role, 'status', m.status, 'tour_access', m.tour_access, 'muted', m.muted)
                                   ORDER BY m.joined_at, m.id), '[]'::jsonb)
                                 FROM public.journey_members m WHERE m.group_id = g.id),
                   'body', jsonb_build_object('entries',
                               (SELECT coalesce(jsonb_agg(e.entry ORDER BY e.position), '[]'::jsonb)
                                  FROM public.journey_entries e WHERE e.group_id = g.id))
                           || CASE WHEN g.tour IS NULL OR NOT me.tour_access THEN '{}'::jsonb
                                   ELSE jsonb_build_object('tour', g.tour) END)
          FROM public.journey_groups g
          JOIN public.journey_members me ON me.group_id = g.id AND me.id = p_caller AND me.status = 'accepted'
         WHERE g.id = p_group
    $$;

-- One row of the caller's group list, with the tour only for a caller with access to it.
CREATE OR REPLACE FUNCTION public.journey_group_row(g public.journey_groups, p_role text) RETURNS jsonb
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
                   'source_tour_id', CASE WHEN access.tour_access THEN g.source_tour_id END)
               || CASE WHEN g.tour IS NULL OR NOT access.tour_access THEN '{}'::jsonb
                       ELSE jsonb_build_object('tour', g.tour) END
          FROM (SELECT coalesce((SELECT m.tour_access FROM public.journey_members m
                                  WHERE m.group_id = g.id AND m.id = auth.uid()), false) AS tour_access) AS access
    $$;

-- Checks an entry and answers it as stored: its own keys only (those of its kind), a known kind,
-- amount and currency, payers and shares naming members with values of at least 0 that add up to
-- the amount, members in from and to, the amount as typed (1 or more) and the rate text (a
-- positive decimal number), a title of at most 200 characters and notes of at most 2,000.
CREATE OR REPLACE FUNCTION public.journey_checked_entry(p_entry jsonb, p_group uuid) RETURNS jsonb
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
DECLARE
    kind text := public.journey_text(p_entry -> 'kind');
    amount bigint := public.journey_integer(p_entry -> 'amount');
    kept jsonb;
    total numeric;
    item jsonb;
    member text;
    value bigint;
    payers jsonb := '[]'::jsonb;
    shares jsonb := '{}'::jsonb;
    photos jsonb := '[]'::jsonb;
    cost jsonb;
    text_value text;
    limit_value integer;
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
    kept := jsonb_build_object('kind', kind, 'amount', amount, 'currency', p_entry -> 'currency');
    IF p_entry ? 'id' THEN
        kept := kept || jsonb_build_object('id', p_entry -> 'id');
    END IF;

    -- Texts.
    FOREACH text_value IN ARRAY ARRAY['title', 'notes'] LOOP
        IF coalesce(jsonb_typeof(p_entry -> text_value), 'null') <> 'null' THEN
            limit_value := CASE text_value WHEN 'title' THEN 200 ELSE 2000 END;
            IF jsonb_typeof(p_entry -> text_value) <> 'string' OR char_length(p_entry ->> text_value) > limit_value THEN
                PERFORM public.journey_fail('22023', 'invalid_' || text_value);
            END IF;
            kept := kept || jsonb_build_object(text_value, p_entry -> text_value);
        END IF;
    END LOOP;
    IF coalesce(jsonb_typeof(p_entry -> 'date'), 'null') <> 'null' THEN
        BEGIN
            PERFORM public.orvanta_record_date(p_entry -> 'date', 'date');
        EXCEPTION WHEN SQLSTATE 'PT400' THEN
            PERFORM public.journey_fail('22023', 'invalid_date');
        END;
        kept := kept || jsonb_build_object('date', p_entry -> 'date');
    END IF;

    -- The amount as typed, and the rate it was converted with.
    IF coalesce(jsonb_typeof(p_entry -> 'original_amount'), 'null') <> 'null' THEN
        value := public.journey_integer(p_entry -> 'original_amount');
        IF value IS NULL OR value < 1 OR value > 999999999999 THEN
            PERFORM public.journey_fail('22023', 'invalid_original_amount');
        END IF;
        kept := kept || jsonb_build_object('original_amount', value);
    ELSIF p_entry ? 'original_amount' THEN
        kept := kept || jsonb_build_object('original_amount', NULL);
    END IF;
    IF coalesce(jsonb_typeof(p_entry -> 'rate'), 'null') <> 'null' THEN
        text_value := public.journey_text(p_entry -> 'rate');
        IF text_value IS NULL OR text_value !~ '^[0-9]{1,20}(\.[0-9]{1,15})?$' OR text_value::numeric <= 0 THEN
            PERFORM public.journey_fail('22023', 'invalid_rate');
        END IF;
        kept := kept || jsonb_build_object('rate', text_value);
    END IF;

    -- Receipt photos: at most 20, each a storage path.
    IF coalesce(jsonb_typeof(p_entry -> 'photos'), 'null') <> 'null' THEN
        IF jsonb_typeof(p_entry -> 'photos') <> 'array' OR jsonb_array_length(p_entry -> 'photos') > 20 THEN
            PERFORM public.journey_fail('22023', 'invalid_photos');
        END IF;
        FOR item IN SELECT p FROM jsonb_array_elements(p_entry -> 'photos') p LOOP
            text_value := public.journey_text(item -> 'path');
            IF jsonb_typeof(item) <> 'object' OR text_value IS NULL OR char_length(text_value) > 500 THEN
                PERFORM public.journey_fail('22023', 'invalid_photos');
            END IF;
            photos := photos || jsonb_build_array(jsonb_build_object('path', text_value));
        END LOOP;
        kept := kept || jsonb_build_object('photos', photos);
    END IF;

    IF kind = 'expense' THEN
        IF jsonb_typeof(p_entry -> 'payers') IS DISTINCT FROM 'array'
           OR jsonb_typeof(p_entry -> 'shares') IS DISTINCT FROM 'object'
           OR jsonb_array_length(p_entry -> 'payers') > 200 THEN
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
            payers := payers || jsonb_build_array(jsonb_build_object('member', member, 'amount', value));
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
            shares := shares || jsonb_build_object(member, value);
        END LOOP;
        IF total <> amount THEN
            PERFORM public.journey_fail('22023', 'unbalanced_expense');
        END IF;
        kept := kept || jsonb_build_object('payers', payers, 'shares', shares);

        -- The tie to a day, category and stop of the group tour.
        IF coalesce(jsonb_typeof(p_entry -> 'tour_cost'), 'null') <> 'null' THEN
            cost := p_entry -> 'tour_cost';
            IF jsonb_typeof(cost) <> 'object'
               OR (coalesce(jsonb_typeof(cost -> 'day'), 'null') <> 'null'
                   AND coalesce(public.journey_integer(cost -> 'day') BETWEEN 1 AND 3650, false) IS NOT TRUE)
               OR (coalesce(jsonb_typeof(cost -> 'category'), 'null') <> 'null'
                   AND coalesce(char_length(public.journey_text(cost -> 'category')) BETWEEN 1 AND 64, false) IS NOT TRUE)
               OR (coalesce(jsonb_typeof(cost -> 'stop_key'), 'null') <> 'null'
                   AND coalesce(char_length(public.journey_text(cost -> 'stop_key')) BETWEEN 1 AND 200, false) IS NOT TRUE) THEN
                PERFORM public.journey_fail('22023', 'invalid_tour_cost');
            END IF;
            kept := kept || jsonb_build_object('tour_cost', jsonb_strip_nulls(jsonb_build_object(
                'day', public.journey_integer(cost -> 'day'), 'category', public.journey_text(cost -> 'category'),
                'stop_key', public.journey_text(cost -> 'stop_key'))));
        END IF;
    END IF;
    IF kind IN ('contribution', 'settlement') THEN
        IF NOT EXISTS (SELECT 1 FROM public.journey_members m
                        WHERE m.group_id = p_group AND m.id::text = public.journey_text(p_entry -> 'from')) THEN
            PERFORM public.journey_fail('22023', 'invalid_member');
        END IF;
        kept := kept || jsonb_build_object('from', p_entry -> 'from');
    END IF;
    IF kind IN ('refund', 'settlement') THEN
        IF NOT EXISTS (SELECT 1 FROM public.journey_members m
                        WHERE m.group_id = p_group AND m.id::text = public.journey_text(p_entry -> 'to')) THEN
            PERFORM public.journey_fail('22023', 'invalid_member');
        END IF;
        kept := kept || jsonb_build_object('to', p_entry -> 'to');
    END IF;
    IF kind = 'settlement' AND p_entry ->> 'from' = p_entry ->> 'to' THEN
        PERFORM public.journey_fail('22023', 'invalid_member');
    END IF;
    IF octet_length(kept::text) > 32768 THEN
        PERFORM public.journey_fail('22023', 'entry_too_large');
    END IF;
    RETURN kept;
END
$$;

-- A tour object made fit for a group, as before: the tour's own keys (a name of at most 120
-- characters, 1 to 3,650 days), at most 500 stops that keep only what a stop has without the
-- personal fields of a saved place, photos only in group storage, the tour notes only when asked
-- for, and the planning's own keys; 8 MiB at most as stored.
CREATE OR REPLACE FUNCTION public.journey_group_tour(p_tour jsonb, p_group uuid, p_caller uuid, p_notes boolean)
    RETURNS jsonb
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
DECLARE
    stops jsonb := '[]'::jsonb;
    stop jsonb;
    kept jsonb;
    photo jsonb;
    days bigint;
    planning jsonb;
    tour jsonb;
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
    days := CASE WHEN coalesce(jsonb_typeof(p_tour -> 'duration_days'), 'null') = 'null' THEN 1
                 ELSE public.journey_integer(p_tour -> 'duration_days') END;
    IF days IS NULL OR days NOT BETWEEN 1 AND 3650
       OR (coalesce(jsonb_typeof(p_tour -> 'mode'), 'null') <> 'null'
           AND coalesce(char_length(public.journey_text(p_tour -> 'mode')) <= 50, false) IS NOT TRUE)
       OR (coalesce(jsonb_typeof(p_tour -> 'icon'), 'null') <> 'null'
           AND coalesce(char_length(public.journey_text(p_tour -> 'icon')) <= 500, false) IS NOT TRUE) THEN
        PERFORM public.journey_fail('22023', 'invalid_tour');
    END IF;
    BEGIN
        planning := public.orvanta_planning_record(CASE WHEN jsonb_typeof(p_tour -> 'planning') = 'object'
                                                        THEN p_tour -> 'planning' END);
        FOR stop IN SELECT s FROM jsonb_array_elements(coalesce(nullif(p_tour -> 'tour_stops', 'null'::jsonb), '[]'::jsonb)) s
        LOOP
            stop := public.orvanta_stop_record(stop);
            kept := '[]'::jsonb;
            FOR photo IN SELECT p FROM jsonb_array_elements(stop -> 'photos') p LOOP
                photo := public.journey_group_photo(photo, p_group, p_caller);
                IF photo IS NOT NULL THEN
                    kept := kept || jsonb_build_array(photo);
                END IF;
            END LOOP;
            stop := stop - 'place_id' - 'notes' - 'rating' - 'visited_on' - 'collection_ids' - 'tag_ids'
                    - 'import_metadata' || jsonb_build_object('photos', kept);
            IF NOT p_notes THEN
                stop := stop - 'tour_notes';
            END IF;
            stops := stops || jsonb_build_array(stop);
        END LOOP;
    EXCEPTION WHEN SQLSTATE 'PT400' THEN
        RAISE EXCEPTION 'invalid_tour' USING ERRCODE = '22023', DETAIL = SQLERRM;
    END;
    tour := jsonb_build_object(
        'name', p_tour -> 'name',
        'duration_days', days,
        'mode', coalesce(nullif(p_tour -> 'mode', 'null'::jsonb), '"walking"'::jsonb),
        'icon', p_tour -> 'icon',
        'tour_stops', stops,
        'planning', planning);
    IF octet_length(tour::text) > 8388608 THEN
        PERFORM public.journey_fail('22023', 'tour_too_large');
    END IF;
    RETURN tour;
END
$$;

-- A new group owned by the caller, as before; the name needs a character one can see.
CREATE OR REPLACE FUNCTION public.journey_new_group(p_caller uuid, p_name text, p_currency text, p_tour jsonb,
                                                   p_source uuid) RETURNS uuid
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
DECLARE
    created uuid;
BEGIN
    IF btrim(coalesce(p_name, '')) = '' OR char_length(btrim(p_name)) > 120
       OR NOT public.orvanta_visible_text(p_name) THEN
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

-- The group interface, as before; a write's data is measured before anything else reads it, and
-- calls with one request id take turns.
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

    -- Writes. A request id that already succeeded answers the current group unapplied. Calls with
    -- one request id take turns, so that a repeat sent while the first is still running waits for
    -- it and answers as a replay. The data is measured before its text is made for the digest: a
    -- number such as 1e308 would be written out as 309 digits.
    IF NOT public.orvanta_json_fits(data, 16777216) THEN
        PERFORM public.journey_fail('22023', 'invalid_data');
    END IF;
    IF request IS NOT NULL THEN
        PERFORM pg_advisory_xact_lock(hashtext('journey_request'), hashtext(caller::text || ':' || request));
    END IF;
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

-- Tour cost sheets, as before; a group's sheet only for members with access to its tour.
CREATE OR REPLACE FUNCTION public.tour_costs_api(p_id jsonb DEFAULT NULL, p_group jsonb DEFAULT NULL,
                                      p_action jsonb DEFAULT NULL, p_data jsonb DEFAULT NULL,
                                      p_expected jsonb DEFAULT NULL) RETURNS json
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
DECLARE
    caller uuid := auth.uid();
    action text := public.journey_text(p_action);
    data jsonb := coalesce(nullif(p_data, 'null'::jsonb), '{}'::jsonb);
    is_group boolean;
    target uuid := public.journey_uuid(p_id);
    expected bigint;
    sheet public.tour_cost_sheets;
    editable boolean;
    expense jsonb;
    cost jsonb;
    expense_id text;
    title text;
    amount bigint;
    day bigint;
    category text;
    stop_key text;
    name text;
    new_budget bigint;
BEGIN
    IF caller IS NULL THEN
        RAISE EXCEPTION 'Sign in required' USING ERRCODE = '42501';
    END IF;
    IF action IS NULL OR action NOT IN ('get', 'save_expense', 'delete_expense', 'set_budget', 'save_category') THEN
        PERFORM public.journey_fail('22023', 'unknown_action');
    END IF;
    IF jsonb_typeof(data) <> 'object' THEN
        PERFORM public.journey_fail('22023', 'invalid_data');
    END IF;
    IF p_group IS NULL OR jsonb_typeof(p_group) <> 'boolean' THEN
        PERFORM public.journey_fail('22023', 'invalid_group_flag');
    END IF;
    is_group := (p_group #>> '{}')::boolean;
    IF target IS NULL THEN
        PERFORM public.journey_fail('22023', 'invalid_id');
    END IF;
    IF p_expected IS NOT NULL AND p_expected <> 'null'::jsonb THEN
        expected := public.journey_integer(p_expected);
        IF expected IS NULL THEN
            PERFORM public.journey_fail('22023', 'invalid_expected');
        END IF;
    END IF;

    -- Who may read and write. Another user's tour and a group the caller is no member of read as
    -- missing, so the answer tells nothing about them; so does the sheet of a group's tour for a
    -- member with access to the expenses only.
    IF is_group THEN
        SELECT (NOT g.closed AND m.role IN ('owner', 'editor')) INTO editable
          FROM public.journey_groups g
          JOIN public.journey_members m ON m.group_id = g.id AND m.id = caller AND m.status = 'accepted'
                                       AND m.tour_access
         WHERE g.id = target;
        IF NOT FOUND THEN
            PERFORM public.journey_fail('PT404', 'sheet_not_found');
        END IF;
        INSERT INTO public.tour_cost_sheets (group_id) VALUES (target) ON CONFLICT (group_id) DO NOTHING;
        SELECT * INTO sheet FROM public.tour_cost_sheets WHERE group_id = target FOR UPDATE;
    ELSE
        IF NOT EXISTS (SELECT 1 FROM public.tours t WHERE t.id = target AND t.owner_id = caller) THEN
            PERFORM public.journey_fail('PT404', 'sheet_not_found');
        END IF;
        editable := true;
        INSERT INTO public.tour_cost_sheets (tour_id) VALUES (target) ON CONFLICT (tour_id) DO NOTHING;
        SELECT * INTO sheet FROM public.tour_cost_sheets WHERE tour_id = target FOR UPDATE;
    END IF;

    IF action = 'get' THEN
        RETURN public.tour_cost_sheet_json(sheet.id, editable, NOT is_group);
    END IF;

    -- Writes.
    IF NOT editable THEN
        PERFORM public.journey_fail('42501', 'not_editable');
    END IF;
    IF expected IS NULL OR expected <> sheet.revision THEN
        PERFORM public.journey_fail('PT409', 'revision_conflict');
    END IF;

    IF action = 'save_expense' THEN
        IF is_group THEN
            PERFORM public.journey_fail('22023', 'group_expenses_are_entries');
        END IF;
        expense := data -> 'expense';
        IF expense IS NULL OR jsonb_typeof(expense) <> 'object' THEN
            PERFORM public.journey_fail('22023', 'invalid_expense');
        END IF;
        expense_id := public.journey_text(expense -> 'id');
        title := btrim(public.journey_text(expense -> 'title'));
        amount := public.journey_integer(expense -> 'amount');
        cost := expense -> 'tour_cost';
        IF expense_id IS NULL OR char_length(expense_id) NOT BETWEEN 1 AND 100
           OR title IS NULL OR char_length(title) NOT BETWEEN 1 AND 200
           OR amount IS NULL OR amount NOT BETWEEN 1 AND 999999999999
           OR cost IS NULL OR jsonb_typeof(cost) <> 'object' THEN
            PERFORM public.journey_fail('22023', 'invalid_expense');
        END IF;
        day := public.journey_integer(cost -> 'day');
        category := public.journey_text(cost -> 'category');
        IF day IS NULL OR day NOT BETWEEN 1 AND 3650
           OR category IS NULL OR char_length(category) NOT BETWEEN 1 AND 64 THEN
            PERFORM public.journey_fail('22023', 'invalid_tour_cost');
        END IF;
        IF cost ? 'stop_key' AND cost -> 'stop_key' <> 'null'::jsonb THEN
            stop_key := public.journey_text(cost -> 'stop_key');
            IF stop_key IS NULL OR char_length(stop_key) NOT BETWEEN 1 AND 200 THEN
                PERFORM public.journey_fail('22023', 'invalid_tour_cost');
            END IF;
        END IF;
        -- Only the known keys are kept, in the order the page reads them.
        cost := jsonb_build_object('day', day, 'category', category);
        IF stop_key IS NOT NULL THEN
            cost := cost || jsonb_build_object('stop_key', stop_key);
        END IF;
        expense := jsonb_build_object('id', expense_id, 'title', title, 'amount', amount, 'tour_cost', cost);
        INSERT INTO public.tour_cost_entries (sheet_id, id, entry) VALUES (sheet.id, expense_id, expense)
            ON CONFLICT (sheet_id, id) DO UPDATE SET entry = EXCLUDED.entry;
    ELSIF action = 'delete_expense' THEN
        IF is_group THEN
            PERFORM public.journey_fail('22023', 'group_expenses_are_entries');
        END IF;
        expense_id := public.journey_text(data -> 'id');
        DELETE FROM public.tour_cost_entries e WHERE e.sheet_id = sheet.id AND e.id = expense_id;
        IF NOT FOUND THEN
            PERFORM public.journey_fail('PT404', 'expense_not_found');
        END IF;
    ELSIF action = 'set_budget' THEN
        IF NOT data ? 'budget' THEN
            PERFORM public.journey_fail('22023', 'invalid_budget');
        END IF;
        IF data -> 'budget' <> 'null'::jsonb THEN
            new_budget := public.journey_integer(data -> 'budget');
            IF new_budget IS NULL OR new_budget NOT BETWEEN 1 AND 999999999999 THEN
                PERFORM public.journey_fail('22023', 'invalid_budget');
            END IF;
        END IF;
        UPDATE public.tour_cost_sheets SET budget = new_budget WHERE id = sheet.id;
    ELSIF action = 'save_category' THEN
        category := public.journey_text(data -> 'id');
        name := btrim(public.journey_text(data -> 'name'));
        IF category IS NULL OR char_length(category) NOT BETWEEN 1 AND 64
           OR name IS NULL OR char_length(name) NOT BETWEEN 1 AND 50 THEN
            PERFORM public.journey_fail('22023', 'invalid_category');
        END IF;
        INSERT INTO public.tour_cost_categories (sheet_id, id, name) VALUES (sheet.id, category, name)
            ON CONFLICT (sheet_id, id) DO UPDATE SET name = EXCLUDED.name;
    END IF;

    UPDATE public.tour_cost_sheets SET revision = revision + 1 WHERE id = sheet.id;
    RETURN public.tour_cost_sheet_json(sheet.id, editable, NOT is_group);
END
$$;
