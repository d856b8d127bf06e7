-- Sharing in: the requests waiting for the signed-in user's answer, the answer itself (a personal
-- copy lands in the recipient's archive in the same transaction), and the live views the user
-- accepted. Only the recipient of a request answers it; an answer or an end that would change
-- nothing raises P0001, so the app never reports a success that did not happen.

-- The requests addressed to the caller that still wait for an answer, oldest first. A tour
-- request and a content request are both named by their share's id.
CREATE OR REPLACE FUNCTION public.sharing_requests() RETURNS jsonb
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
DECLARE
    caller uuid := public.orvanta_caller();
BEGIN
    RETURN coalesce((SELECT jsonb_agg(jsonb_build_object(
                                'kind', pending.kind, 'id', pending.id, 'created_at', pending.created_at,
                                'sender_name', public.orvanta_public_name(pending.owner_id),
                                'sender_username', (SELECT p.username FROM public.sharing_profiles p
                                                    WHERE p.user_id = pending.owner_id),
                                'permission', pending.permission)
                            ORDER BY pending.created_at, pending.id)
        FROM (SELECT 'tour' AS kind, s.id, s.created_at, s.owner_id, s.permission
              FROM public.tour_shares s WHERE s.recipient_id = caller AND s.status = 'pending'
              UNION ALL
              SELECT s.kind, s.id, s.created_at, s.owner_id, s.permission
              FROM public.content_shares s WHERE s.recipient_id = caller AND s.status = 'pending') pending),
        '[]'::jsonb);
END
$$;

-- A place as another user may see it: the row without the owner's notes, rating, photos, import
-- details and anything that names the owner.
CREATE FUNCTION public.orvanta_shared_place(p public.places) RETURNS jsonb
    LANGUAGE sql STABLE
    AS $$
    SELECT to_jsonb(p) - 'owner_id' - 'collection_id' - 'import_metadata' - 'version' - 'tag_ids'
           || jsonb_build_object('notes', '', 'rating', NULL, 'photos', '[]'::jsonb, 'visit_status', NULL,
                                 'visited_on', NULL)
$$;

-- A tour as its recipient reads it: the row, its stops without notes, ratings and photos, and no
-- planning (which holds the owner's own notes); the shape of the owner's own tour reads.
CREATE FUNCTION public.orvanta_shared_tour(t public.tours) RETURNS jsonb
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
    SELECT to_jsonb(t) - 'owner_id'
           || jsonb_build_object(
               'tour_stops', coalesce((SELECT jsonb_agg(to_jsonb(s) - 'owner_id' - 'import_metadata' - 'place_id'
                                                        - 'collection_ids' - 'tag_ids'
                                                        || jsonb_build_object('notes', '', 'tour_notes', '',
                                                                              'rating', NULL, 'photos', '[]'::jsonb,
                                                                              'visit_status', NULL, 'visited_on', NULL,
                                                                              'place_id', NULL,
                                                                              'collection_ids', '[]'::jsonb,
                                                                              'tag_ids', '[]'::jsonb)
                                                        ORDER BY s.position, s.id)
                                       FROM public.tour_stops s WHERE s.tour_id = t.id), '[]'::jsonb),
               'tour_planning', '[]'::jsonb)
$$;

-- Copies the named places of `p_owner` into the caller's archive: their tags by name (a tag the
-- caller already has is reused), the given collections with the memberships among the copies.
-- Photos, notes, ratings, visits and import details stay behind.
CREATE FUNCTION public.orvanta_copy_places(p_caller uuid, p_owner uuid, p_places uuid[], p_collections uuid[])
    RETURNS integer
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
DECLARE
    tag_map jsonb := '{}'::jsonb;
    collection_map jsonb := '{}'::jsonb;
    place_map jsonb;
    source_tag record;
    source_collection record;
    mine uuid;
BEGIN
    FOR source_tag IN
        SELECT g.id, g.name, g.icon FROM public.user_tags g
        WHERE g.owner_id = p_owner
          AND g.id IN (SELECT unnest(p.tag_ids) FROM public.places p WHERE p.id = ANY (p_places))
    LOOP
        SELECT g.id INTO mine FROM public.user_tags g
            WHERE g.owner_id = p_caller AND lower(btrim(g.name)) = lower(btrim(source_tag.name));
        IF mine IS NULL THEN
            INSERT INTO public.user_tags (owner_id, name, icon) VALUES (p_caller, source_tag.name, source_tag.icon)
                RETURNING id INTO mine;
        END IF;
        tag_map := tag_map || jsonb_build_object(source_tag.id::text, mine);
    END LOOP;

    FOR source_collection IN
        SELECT c.id, c.name, c.description, c.icon, c.color FROM public.collections c
        WHERE c.owner_id = p_owner AND c.id = ANY (p_collections) ORDER BY c.created_at, c.id
    LOOP
        INSERT INTO public.collections (owner_id, name, description, icon, color)
            VALUES (p_caller, source_collection.name, source_collection.description, source_collection.icon,
                    source_collection.color)
            RETURNING id INTO mine;
        collection_map := collection_map || jsonb_build_object(source_collection.id::text, mine);
    END LOOP;

    WITH source AS (
        SELECT p.*, gen_random_uuid() AS new_id FROM public.places p
        WHERE p.owner_id = p_owner AND p.id = ANY (p_places)
    ), copied AS (
        INSERT INTO public.places (id, owner_id, name, latitude, longitude, address, description,
                                   provider, provider_id, category, icon, city, city_unavailable, country,
                                   web_info, tag_ids)
        SELECT s.new_id, p_caller, s.name, s.latitude, s.longitude, s.address, s.description,
               s.provider, s.provider_id, s.category, s.icon, s.city, s.city_unavailable, s.country, s.web_info,
               ARRAY(SELECT (tag_map ->> t::text)::uuid FROM unnest(s.tag_ids) t WHERE tag_map ? t::text)
        FROM source s
        RETURNING id
    )
    SELECT coalesce(jsonb_object_agg(s.id::text, s.new_id), '{}'::jsonb) INTO place_map
    FROM source s WHERE s.new_id IN (SELECT id FROM copied);

    INSERT INTO public.place_collection_memberships (owner_id, place_id, collection_id)
        SELECT DISTINCT p_caller, (place_map ->> m.place_id::text)::uuid, (collection_map ->> m.collection_id::text)::uuid
        FROM (SELECT pm.place_id, pm.collection_id FROM public.place_collection_memberships pm
              WHERE pm.place_id = ANY (p_places)
              UNION
              SELECT p.id, p.collection_id FROM public.places p
              WHERE p.id = ANY (p_places) AND p.collection_id IS NOT NULL) m
        WHERE place_map ? m.place_id::text AND collection_map ? m.collection_id::text;

    RETURN (SELECT count(*) FROM jsonb_object_keys(place_map));
END
$$;

-- Copies one tour of `p_owner` with its stops into the caller's archive. The stops keep their
-- places' public details but point to no place of either archive.
CREATE FUNCTION public.orvanta_copy_tour(p_caller uuid, p_owner uuid, p_tour uuid) RETURNS uuid
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
DECLARE
    copied uuid;
BEGIN
    INSERT INTO public.tours (owner_id, name, duration_days, mode, icon)
        SELECT p_caller, t.name, t.duration_days, t.mode, t.icon FROM public.tours t
        WHERE t.id = p_tour AND t.owner_id = p_owner
        RETURNING id INTO copied;
    IF copied IS NULL THEN
        RETURN NULL;
    END IF;
    INSERT INTO public.tour_stops (tour_id, owner_id, name, latitude, longitude, address, description,
                                   provider, provider_id, category, icon, city, city_unavailable, country,
                                   web_info, day, position, connection, stop_key)
        SELECT copied, p_caller, s.name, s.latitude, s.longitude, s.address, s.description,
               s.provider, s.provider_id, s.category, s.icon, s.city, s.city_unavailable, s.country,
               s.web_info, s.day, s.position, s.connection, s.stop_key
        FROM public.tour_stops s WHERE s.tour_id = p_tour;
    RETURN copied;
END
$$;

-- The answer of the request's recipient: decline, accept a live view, or take a personal copy.
CREATE OR REPLACE FUNCTION public.respond_share_request(p_kind jsonb DEFAULT NULL, p_id jsonb DEFAULT NULL, p_accept jsonb DEFAULT NULL) RETURNS jsonb
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
DECLARE
    caller uuid := public.orvanta_caller();
    share_kind text := CASE WHEN jsonb_typeof(p_kind) = 'string' THEN p_kind #>> '{}' END;
    target uuid := public.orvanta_uuid(p_id, 'Invalid share');
    tour_share public.tour_shares;
    content_share public.content_shares;
    share_permission text;
    sender uuid;
    outcome text;
    wanted uuid[];
    wanted_collections uuid[] := '{}';
    sender_tour uuid;
BEGIN
    IF share_kind IS NULL OR share_kind NOT IN ('tour', 'collection', 'tag', 'place', 'archive')
       OR p_accept IS NULL OR jsonb_typeof(p_accept) <> 'boolean' THEN
        RAISE EXCEPTION 'Invalid answer' USING ERRCODE = '22023';
    END IF;
    -- Only the recipient's own pending request: the sender, a stranger or a second answer finds none.
    IF share_kind = 'tour' THEN
        SELECT * INTO tour_share FROM public.tour_shares
            WHERE id = target AND recipient_id = caller AND status = 'pending' FOR UPDATE;
        IF NOT FOUND THEN
            RAISE EXCEPTION 'Share request not found' USING ERRCODE = 'P0001';
        END IF;
        share_permission := tour_share.permission;
        sender := tour_share.owner_id;
    ELSE
        SELECT * INTO content_share FROM public.content_shares
            WHERE id = target AND kind = share_kind AND recipient_id = caller AND status = 'pending' FOR UPDATE;
        IF NOT FOUND THEN
            RAISE EXCEPTION 'Share request not found' USING ERRCODE = 'P0001';
        END IF;
        share_permission := content_share.permission;
        sender := content_share.owner_id;
    END IF;

    IF NOT (p_accept #>> '{}')::boolean THEN
        outcome := 'declined';
    ELSIF share_permission = 'view' THEN
        outcome := 'accepted';
    ELSE
        outcome := 'copied';
        IF share_kind = 'tour' THEN
            PERFORM public.orvanta_copy_tour(caller, sender, tour_share.tour_id);
        ELSE
            IF share_kind = 'place' THEN
                wanted := ARRAY[content_share.place_id];
            ELSIF share_kind = 'tag' THEN
                wanted := ARRAY(SELECT p.id FROM public.places p
                                WHERE p.owner_id = sender AND content_share.tag_id = ANY (p.tag_ids));
            ELSIF share_kind = 'collection' THEN
                wanted_collections := ARRAY[content_share.collection_id];
                wanted := ARRAY(SELECT p.id FROM public.places p
                                WHERE p.owner_id = sender
                                  AND (p.collection_id = content_share.collection_id
                                       OR EXISTS (SELECT 1 FROM public.place_collection_memberships m
                                                  WHERE m.place_id = p.id
                                                    AND m.collection_id = content_share.collection_id)));
            ELSE
                wanted_collections := ARRAY(SELECT c.id FROM public.collections c WHERE c.owner_id = sender);
                wanted := ARRAY(SELECT p.id FROM public.places p WHERE p.owner_id = sender);
                FOR sender_tour IN SELECT t.id FROM public.tours t WHERE t.owner_id = sender ORDER BY t.created_at, t.id
                LOOP
                    PERFORM public.orvanta_copy_tour(caller, sender, sender_tour);
                END LOOP;
            END IF;
            PERFORM public.orvanta_copy_places(caller, sender, coalesce(wanted, '{}'), wanted_collections);
        END IF;
    END IF;

    IF share_kind = 'tour' THEN
        UPDATE public.tour_shares SET status = outcome, updated_at = now() WHERE id = tour_share.id;
    ELSE
        UPDATE public.content_shares SET status = outcome, updated_at = now() WHERE id = content_share.id;
    END IF;
    RETURN jsonb_build_object('id', target, 'status', outcome);
END
$$;

-- The live views of places, collections, tags and whole archives the caller accepted, named by
-- their share's id, so that ending one names the share the history shows. The places and tours
-- are read at the moment of the call: a change of the owner shows on the next read.
CREATE OR REPLACE FUNCTION public.received_content() RETURNS jsonb
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
DECLARE
    caller uuid := public.orvanta_caller();
BEGIN
    RETURN coalesce((SELECT jsonb_agg(jsonb_build_object(
                                'id', s.id,
                                'kind', s.kind,
                                'name', CASE s.kind
                                    WHEN 'collection' THEN (SELECT c.name FROM public.collections c WHERE c.id = s.collection_id)
                                    WHEN 'tag' THEN (SELECT g.name FROM public.user_tags g WHERE g.id = s.tag_id)
                                    WHEN 'place' THEN (SELECT p.name FROM public.places p WHERE p.id = s.place_id)
                                    ELSE NULL END,
                                'icon', CASE s.kind
                                    WHEN 'collection' THEN (SELECT c.icon FROM public.collections c WHERE c.id = s.collection_id)
                                    WHEN 'tag' THEN (SELECT g.icon FROM public.user_tags g WHERE g.id = s.tag_id)
                                    WHEN 'place' THEN (SELECT p.icon FROM public.places p WHERE p.id = s.place_id)
                                    ELSE '🗺️' END,
                                'sender_name', public.orvanta_public_name(s.owner_id),
                                'places', coalesce((SELECT jsonb_agg(public.orvanta_shared_place(p) ORDER BY p.created_at DESC, p.id)
                                                    FROM public.places p
                                                    WHERE p.owner_id = s.owner_id
                                                      AND CASE s.kind
                                                          WHEN 'place' THEN p.id = s.place_id
                                                          WHEN 'tag' THEN s.tag_id = ANY (p.tag_ids)
                                                          WHEN 'collection' THEN p.collection_id = s.collection_id
                                                              OR EXISTS (SELECT 1 FROM public.place_collection_memberships m
                                                                         WHERE m.place_id = p.id AND m.collection_id = s.collection_id)
                                                          ELSE true END), '[]'::jsonb),
                                'tours', CASE WHEN s.kind = 'archive'
                                    THEN coalesce((SELECT jsonb_agg(public.orvanta_shared_tour(t) ORDER BY t.created_at DESC, t.id)
                                                   FROM public.tours t WHERE t.owner_id = s.owner_id), '[]'::jsonb)
                                    END)
                            ORDER BY s.updated_at DESC, s.id)
        FROM public.content_shares s
        WHERE s.recipient_id = caller AND s.status = 'accepted' AND s.permission = 'view'), '[]'::jsonb);
END
$$;

-- The tours shared with the caller as accepted live views, as the owner's tour reads return them,
-- with the sender's name.
CREATE OR REPLACE FUNCTION public.received_tours() RETURNS jsonb
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
DECLARE
    caller uuid := public.orvanta_caller();
BEGIN
    RETURN coalesce((SELECT jsonb_agg(public.orvanta_shared_tour(t)
                                      || jsonb_build_object('sender_name', public.orvanta_public_name(t.owner_id))
                                      ORDER BY t.created_at DESC, t.id)
        FROM public.tours t
        WHERE EXISTS (SELECT 1 FROM public.tour_shares s
                      WHERE s.tour_id = t.id AND s.recipient_id = caller
                        AND s.status = 'accepted' AND s.permission = 'view')), '[]'::jsonb);
END
$$;

DO $$
DECLARE
    f regprocedure;
BEGIN
    FOR f IN
        SELECT p.oid::regprocedure FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace
        WHERE n.nspname = 'public' AND p.proname IN ('orvanta_shared_place', 'orvanta_shared_tour',
              'orvanta_copy_places', 'orvanta_copy_tour')
    LOOP
        EXECUTE format('COMMENT ON FUNCTION %s IS %L', f, 'internal: not a remote procedure');
        EXECUTE format('REVOKE ALL ON FUNCTION %s FROM PUBLIC, anon, authenticated', f);
    END LOOP;
    FOR f IN
        SELECT p.oid::regprocedure FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace
        WHERE n.nspname = 'public' AND p.proname IN ('sharing_requests', 'respond_share_request',
              'received_content', 'received_tours')
    LOOP
        EXECUTE format('REVOKE ALL ON FUNCTION %s FROM PUBLIC, anon', f);
        EXECUTE format('GRANT EXECUTE ON FUNCTION %s TO authenticated', f);
    END LOOP;
END
$$;
