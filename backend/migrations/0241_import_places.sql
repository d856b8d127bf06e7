-- The file import of places: `import_places(p_rows)` stores up to 2,000 rows in one transaction
-- under the caller's account, skipping every row whose identity (trimmed lower-case name and the
-- point to five decimals) matches one of the caller's places or an earlier row of the same call.
-- Rows of a file carry "groups" (collections found by name ignoring case, else made with the
-- group's colour) or a "collection_id" of the caller's; rows of an archive carry a saved place's
-- columns, whose photo entries are kept only under the caller's own folder. Runs as the caller, so
-- row-level security keeps every row in the caller's archive.

CREATE OR REPLACE FUNCTION public.orvanta_place_identity(p_name text, p_latitude double precision,
    p_longitude double precision) RETURNS text
    LANGUAGE sql IMMUTABLE
    AS $$
    SELECT lower(btrim(p_name)) || '|' || round(p_latitude::numeric, 5)::text || '|'
        || round(p_longitude::numeric, 5)::text
$$;

CREATE OR REPLACE FUNCTION public.import_places(p_rows jsonb DEFAULT NULL) RETURNS jsonb
    LANGUAGE plpgsql
    AS $$
DECLARE
    v_owner uuid := auth.uid();
    v_row jsonb;
    v_group jsonb;
    v_identity text;
    v_seen text[];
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

    SELECT coalesce(array_agg(public.orvanta_place_identity(name, latitude, longitude)), '{}')
        INTO v_seen FROM public.places WHERE owner_id = v_owner;

    FOR v_row IN SELECT value FROM jsonb_array_elements(p_rows) LOOP
        IF jsonb_typeof(v_row) <> 'object' OR jsonb_typeof(v_row -> 'latitude') IS DISTINCT FROM 'number'
            OR jsonb_typeof(v_row -> 'longitude') IS DISTINCT FROM 'number' OR coalesce(btrim(v_row ->> 'name'), '') = '' THEN
            RAISE EXCEPTION 'IMPORT_ROWS' USING ERRCODE = 'P0001';
        END IF;
        v_identity := public.orvanta_place_identity(v_row ->> 'name', (v_row ->> 'latitude')::double precision,
            (v_row ->> 'longitude')::double precision);
        IF v_identity = ANY (v_seen) THEN
            v_skipped := v_skipped + 1;
            CONTINUE;
        END IF;
        v_seen := v_seen || v_identity;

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
