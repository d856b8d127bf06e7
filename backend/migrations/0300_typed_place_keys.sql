-- Stops find their saved place by its key, and an import looks up only the identities of the rows
-- it brings. Comparing the key as text (`p.id::text = ...`) cannot use the places' primary key,
-- so every stop of a save read the whole places table; gathering the identities of every place of
-- the account made each import file cost more as the archive grew.

CREATE OR REPLACE FUNCTION public.save_tour_with_planning(p_name text, p_days integer, p_mode text, p_icon text,
                                               p_stops jsonb, p_id uuid DEFAULT NULL,
                                               p_planning jsonb DEFAULT '{}'::jsonb) RETURNS void
    LANGUAGE plpgsql
    AS $$
DECLARE
    caller uuid := auth.uid();
    tour uuid;
BEGIN
    IF caller IS NULL THEN
        RAISE EXCEPTION 'Sign in required' USING ERRCODE = '42501';
    END IF;
    IF btrim(coalesce(p_name, '')) = '' THEN
        RAISE EXCEPTION 'A name is required' USING ERRCODE = 'PT400';
    END IF;
    IF p_stops IS NULL OR jsonb_typeof(p_stops) <> 'array' THEN
        RAISE EXCEPTION 'Stops must be a list' USING ERRCODE = 'PT400';
    END IF;

    IF p_id IS NULL THEN
        INSERT INTO public.tours (owner_id, name, duration_days, mode, icon)
        VALUES (caller, p_name, greatest(coalesce(p_days, 1), 1), coalesce(p_mode, 'walking'), p_icon)
        RETURNING id INTO tour;
    ELSE
        UPDATE public.tours SET name = p_name, duration_days = greatest(coalesce(p_days, 1), 1),
                                mode = coalesce(p_mode, 'walking'), icon = p_icon
        WHERE id = p_id AND owner_id = caller
        RETURNING id INTO tour;
        IF NOT FOUND THEN
            RAISE EXCEPTION 'Tour not found' USING ERRCODE = 'PT404';
        END IF;
        DELETE FROM public.tour_stops WHERE tour_id = tour;
    END IF;

    -- A place id that is no uuid links the stop to nothing, as an unknown one does.
    INSERT INTO public.tour_stops (tour_id, owner_id, name, latitude, longitude, address, description,
                                   notes, provider, provider_id, photos, category, icon, visit_status,
                                   visited_on, rating, city, city_unavailable, country, web_info,
                                   import_metadata, collection_ids, tag_ids, place_id, day, position,
                                   connection, tour_notes, stop_key)
    SELECT tour, caller,
           s ->> 'name',
           (s ->> 'latitude')::double precision,
           (s ->> 'longitude')::double precision,
           coalesce(s ->> 'address', ''),
           coalesce(s ->> 'description', ''),
           coalesce(s ->> 'notes', ''),
           coalesce(s ->> 'provider', 'manual'),
           s ->> 'provider_id',
           coalesce(nullif(s -> 'photos', 'null'::jsonb), '[]'::jsonb),
           coalesce(s ->> 'category', 'other'),
           coalesce(s ->> 'icon', '📍'),
           s ->> 'visit_status',
           (s ->> 'visited_on')::date,
           (s ->> 'rating')::integer,
           coalesce(s ->> 'city', ''),
           coalesce((s ->> 'city_unavailable')::boolean, false),
           coalesce(s ->> 'country', ''),
           coalesce(nullif(s -> 'web_info', 'null'::jsonb), '{}'::jsonb),
           coalesce(nullif(s -> 'import_metadata', 'null'::jsonb), '{}'::jsonb),
           public.orvanta_text_list(s -> 'collection_ids')::uuid[],
           public.orvanta_text_list(s -> 'tag_ids')::uuid[],
           (SELECT p.id FROM public.places p
             WHERE p.id = public.orvanta_json_uuid(s -> 'place_id') AND p.owner_id = caller),
           greatest(coalesce((s ->> 'day')::integer, 1), 1),
           coalesce((s ->> 'position')::integer, (n - 1)::integer),
           nullif(s -> 'connection', 'null'::jsonb),
           coalesce(s ->> 'tour_notes', ''),
           s ->> 'stop_key'
    FROM jsonb_array_elements(p_stops) WITH ORDINALITY AS e(s, n);

    -- One planning row per tour. Saves of one tour do not interleave: the tour row above is
    -- locked by its insert or update until this transaction ends.
    UPDATE public.tour_planning
    SET options = coalesce(nullif(p_planning, 'null'::jsonb), '{}'::jsonb), updated_at = now()
    WHERE tour_id = tour;
    IF NOT FOUND THEN
        INSERT INTO public.tour_planning (tour_id, owner_id, options, updated_at)
        VALUES (tour, caller, coalesce(nullif(p_planning, 'null'::jsonb), '{}'::jsonb), now());
    END IF;
END
$$;

-- The identity of a place, indexed per owner, so that an import finds the few places its rows
-- match without reading the rest.
CREATE INDEX places_owner_identity ON public.places
    (owner_id, public.orvanta_place_identity(name, latitude, longitude));

-- The rows of an import to skip, by their position (1-based): those whose identity is already
-- one of the caller's places, and repeats of an earlier row. A row that is not a valid place has
-- no identity here; the import refuses it when it reaches it. It runs as its owner and reads only
-- the caller's places: under the row rules the identity (made of functions that are not leakproof)
-- could not be looked up in the index before the rules are applied, so every place of the caller
-- would be read.
CREATE FUNCTION public.orvanta_import_skips(p_rows jsonb) RETURNS integer[]
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
DECLARE
    incoming text[];
    known text[];
BEGIN
    incoming := ARRAY(
        SELECT public.orvanta_place_identity(r ->> 'name', (r ->> 'latitude')::double precision,
                                             (r ->> 'longitude')::double precision)
          FROM jsonb_array_elements(p_rows) WITH ORDINALITY AS e(r, n)
         WHERE CASE WHEN jsonb_typeof(r) = 'object' AND jsonb_typeof(r -> 'latitude') = 'number'
                         AND jsonb_typeof(r -> 'longitude') = 'number' AND coalesce(btrim(r ->> 'name'), '') <> ''
                    THEN abs((r ->> 'latitude')::numeric) <= 90 AND abs((r ->> 'longitude')::numeric) <= 180
                    ELSE false END
         ORDER BY n);
    -- Probing the index with the incoming identities: the rest of the archive is never read.
    known := ARRAY(
        SELECT DISTINCT public.orvanta_place_identity(p.name, p.latitude, p.longitude)
          FROM public.places p
         WHERE p.owner_id = auth.uid()
           AND public.orvanta_place_identity(p.name, p.latitude, p.longitude) = ANY (incoming));
    RETURN ARRAY(
        SELECT i.n FROM (
            SELECT n, identity, row_number() OVER (PARTITION BY identity ORDER BY n) AS nth
              FROM (SELECT n::integer AS n,
                           CASE WHEN jsonb_typeof(r) = 'object' AND jsonb_typeof(r -> 'latitude') = 'number'
                                     AND jsonb_typeof(r -> 'longitude') = 'number'
                                     AND coalesce(btrim(r ->> 'name'), '') <> ''
                                     AND abs((r ->> 'latitude')::numeric) <= 90
                                     AND abs((r ->> 'longitude')::numeric) <= 180
                                THEN public.orvanta_place_identity(r ->> 'name', (r ->> 'latitude')::double precision,
                                                                   (r ->> 'longitude')::double precision) END AS identity
                      FROM jsonb_array_elements(p_rows) WITH ORDINALITY AS e(r, n)) AS rows
             WHERE identity IS NOT NULL) AS i
         WHERE i.nth > 1 OR i.identity = ANY (known)
         ORDER BY i.n);
END
$$;
COMMENT ON FUNCTION public.orvanta_import_skips(jsonb) IS 'internal: not a remote procedure';
REVOKE ALL ON FUNCTION public.orvanta_import_skips(jsonb) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.orvanta_import_skips(jsonb) TO authenticated;

CREATE OR REPLACE FUNCTION public.import_places(p_rows jsonb DEFAULT NULL) RETURNS jsonb
    LANGUAGE plpgsql
    AS $$
DECLARE
    v_owner uuid := auth.uid();
    v_row jsonb;
    v_at integer;
    v_group jsonb;
    v_skips integer[];
    v_place uuid;
    v_collection uuid;
    v_collections uuid[];
    v_photos jsonb;
    v_rating integer;
    v_added integer := 0;
    v_skipped integer := 0;
BEGIN
    IF v_owner IS NULL THEN
        RAISE EXCEPTION 'Sign in required' USING ERRCODE = '42501';
    END IF;
    IF p_rows IS NULL OR jsonb_typeof(p_rows) <> 'array' THEN
        RAISE EXCEPTION 'IMPORT_ROWS' USING ERRCODE = 'P0001';
    END IF;
    IF jsonb_array_length(p_rows) > 2000 THEN
        RAISE EXCEPTION 'IMPORT_ROWS' USING ERRCODE = 'P0001';
    END IF;

    v_skips := public.orvanta_import_skips(p_rows);

    FOR v_row, v_at IN SELECT value, n FROM jsonb_array_elements(p_rows) WITH ORDINALITY AS e(value, n) LOOP
        IF jsonb_typeof(v_row) <> 'object' OR jsonb_typeof(v_row -> 'latitude') IS DISTINCT FROM 'number'
            OR jsonb_typeof(v_row -> 'longitude') IS DISTINCT FROM 'number' OR coalesce(btrim(v_row ->> 'name'), '') = '' THEN
            RAISE EXCEPTION 'IMPORT_ROWS' USING ERRCODE = 'P0001';
        END IF;
        IF v_at = ANY (v_skips) THEN
            v_skipped := v_skipped + 1;
            CONTINUE;
        END IF;

        -- Photo entries only under the caller's own folder.
        SELECT coalesce(jsonb_agg(entry), '[]') INTO v_photos
            FROM jsonb_array_elements(CASE WHEN jsonb_typeof(v_row -> 'photos') = 'array'
                THEN v_row -> 'photos' ELSE '[]' END) AS entry
            WHERE jsonb_typeof(entry) = 'object' AND (entry ->> 'path') LIKE v_owner::text || '/%';
        v_rating := CASE WHEN jsonb_typeof(v_row -> 'rating') = 'number'
            AND (v_row ->> 'rating')::numeric = trunc((v_row ->> 'rating')::numeric)
            THEN (v_row ->> 'rating')::integer END;

        v_collections := '{}';
        IF v_row ->> 'collection_id' IS NOT NULL THEN
            SELECT id INTO v_collection FROM public.collections
                WHERE id = (v_row ->> 'collection_id')::uuid AND owner_id = v_owner;
            IF v_collection IS NULL THEN
                RAISE EXCEPTION 'Collection not found' USING ERRCODE = 'P0001';
            END IF;
            v_collections := v_collections || v_collection;
        END IF;
        IF jsonb_typeof(v_row -> 'groups') = 'array' THEN
            FOR v_group IN SELECT value FROM jsonb_array_elements(v_row -> 'groups') LOOP
                CONTINUE WHEN jsonb_typeof(v_group) IS DISTINCT FROM 'object' OR coalesce(btrim(v_group ->> 'name'), '') = '';
                SELECT id INTO v_collection FROM public.collections
                    WHERE owner_id = v_owner AND lower(name) = lower(btrim(v_group ->> 'name'))
                    ORDER BY created_at, id LIMIT 1;
                IF v_collection IS NULL THEN
                    INSERT INTO public.collections (owner_id, name, color)
                        VALUES (v_owner, btrim(v_group ->> 'name'),
                            CASE WHEN jsonb_typeof(v_group -> 'color') = 'number'
                                AND (v_group ->> 'color')::numeric BETWEEN 0 AND 4294967295
                                THEN (v_group ->> 'color')::bigint ELSE 4280574955 END)
                        RETURNING id INTO v_collection;
                END IF;
                IF NOT v_collection = ANY (v_collections) THEN
                    v_collections := v_collections || v_collection;
                END IF;
            END LOOP;
        END IF;

        INSERT INTO public.places (owner_id, name, latitude, longitude, address, description, notes, provider,
                provider_id, photos, category, icon, visit_status, visited_on, rating, city, city_unavailable,
                country, web_info, import_metadata)
            VALUES (v_owner, btrim(v_row ->> 'name'), (v_row ->> 'latitude')::double precision,
                (v_row ->> 'longitude')::double precision, coalesce(v_row ->> 'address', ''),
                coalesce(v_row ->> 'description', ''), coalesce(v_row ->> 'notes', ''),
                coalesce(v_row ->> 'provider', 'manual'), v_row ->> 'provider_id', v_photos,
                coalesce(v_row ->> 'category', 'other'), coalesce(nullif(v_row ->> 'icon', ''), '📍'),
                CASE WHEN v_row ->> 'visit_status' IN ('wish', 'visited') THEN v_row ->> 'visit_status' END,
                CASE WHEN (v_row ->> 'visited_on') ~ '^\d{4}-\d{2}-\d{2}$' THEN (v_row ->> 'visited_on')::date END,
                v_rating, coalesce(v_row ->> 'city', ''), coalesce((v_row ->> 'city_unavailable')::boolean, false),
                coalesce(v_row ->> 'country', ''),
                CASE WHEN jsonb_typeof(v_row -> 'web_info') = 'object' THEN v_row -> 'web_info' ELSE '{}' END,
                CASE WHEN jsonb_typeof(v_row -> 'import_metadata') = 'object' THEN v_row -> 'import_metadata'
                    ELSE '{}' END)
            RETURNING id INTO v_place;
        INSERT INTO public.place_collection_memberships (owner_id, place_id, collection_id)
            SELECT v_owner, v_place, unnest(v_collections);
        v_added := v_added + 1;
    END LOOP;
    RETURN jsonb_build_object('added', v_added, 'skipped', v_skipped);
END
$$;
