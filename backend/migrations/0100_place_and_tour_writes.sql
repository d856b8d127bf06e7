-- Writing places and tours, and the question the client asks before it removes a photo object.
-- Every procedure runs with the caller's rights, so the row rules of the tables decide what a
-- caller may touch.

-- The text array of a JSON list of texts; null or a missing key gives an empty array.
CREATE FUNCTION public.orvanta_text_list(value jsonb) RETURNS text[]
    LANGUAGE sql IMMUTABLE
    AS $$
        SELECT CASE WHEN value IS NULL OR jsonb_typeof(value) = 'null' THEN '{}'::text[]
                    ELSE ARRAY(SELECT jsonb_array_elements_text(value)) END
    $$;

-- A place row as the client reads it: every column plus its collection memberships.
CREATE FUNCTION public.orvanta_place_json(place public.places) RETURNS jsonb
    LANGUAGE sql STABLE
    AS $$
        SELECT to_jsonb(place) || jsonb_build_object('place_collection_memberships',
            coalesce((SELECT jsonb_agg(jsonb_build_object('collection_id', m.collection_id)
                                       ORDER BY m.created_at, m.collection_id)
                      FROM public.place_collection_memberships m WHERE m.place_id = place.id), '[]'::jsonb))
    $$;

-- Stores a place of the caller: a new one when p_id is null, else the caller's place with that
-- id. The membership rows follow `collection_ids`. Answers the stored row.
CREATE FUNCTION public.save_place(p_place jsonb, p_id uuid DEFAULT NULL) RETURNS jsonb
    LANGUAGE plpgsql
    AS $$
DECLARE
    caller uuid := auth.uid();
    stored public.places;
    collections uuid[];
BEGIN
    IF caller IS NULL THEN
        RAISE EXCEPTION 'Sign in required' USING ERRCODE = '42501';
    END IF;
    IF p_place IS NULL OR jsonb_typeof(p_place) <> 'object' THEN
        RAISE EXCEPTION 'A place object is required' USING ERRCODE = 'PT400';
    END IF;
    IF btrim(coalesce(p_place ->> 'name', '')) = '' THEN
        RAISE EXCEPTION 'A name is required' USING ERRCODE = 'PT400';
    END IF;
    collections := public.orvanta_text_list(p_place -> 'collection_ids')::uuid[];

    IF p_id IS NULL THEN
        INSERT INTO public.places (owner_id, name, latitude, longitude, address, description, notes,
                                   collection_id, provider, provider_id, photos, category, icon,
                                   visit_status, visited_on, rating, city, city_unavailable, country,
                                   web_info, import_metadata, tag_ids)
        VALUES (caller,
                p_place ->> 'name',
                (p_place ->> 'latitude')::double precision,
                (p_place ->> 'longitude')::double precision,
                coalesce(p_place ->> 'address', ''),
                coalesce(p_place ->> 'description', ''),
                coalesce(p_place ->> 'notes', ''),
                (p_place ->> 'collection_id')::uuid,
                coalesce(p_place ->> 'provider', 'manual'),
                p_place ->> 'provider_id',
                coalesce(nullif(p_place -> 'photos', 'null'::jsonb), '[]'::jsonb),
                coalesce(p_place ->> 'category', 'other'),
                coalesce(p_place ->> 'icon', '📍'),
                p_place ->> 'visit_status',
                (p_place ->> 'visited_on')::date,
                (p_place ->> 'rating')::integer,
                coalesce(p_place ->> 'city', ''),
                coalesce((p_place ->> 'city_unavailable')::boolean, false),
                coalesce(p_place ->> 'country', ''),
                coalesce(nullif(p_place -> 'web_info', 'null'::jsonb), '{}'::jsonb),
                coalesce(nullif(p_place -> 'import_metadata', 'null'::jsonb), '{}'::jsonb),
                public.orvanta_text_list(p_place -> 'tag_ids')::uuid[])
        RETURNING * INTO stored;
    ELSE
        UPDATE public.places SET
            name = p_place ->> 'name',
            latitude = (p_place ->> 'latitude')::double precision,
            longitude = (p_place ->> 'longitude')::double precision,
            address = coalesce(p_place ->> 'address', ''),
            description = coalesce(p_place ->> 'description', ''),
            notes = coalesce(p_place ->> 'notes', ''),
            collection_id = (p_place ->> 'collection_id')::uuid,
            provider = coalesce(p_place ->> 'provider', 'manual'),
            provider_id = p_place ->> 'provider_id',
            photos = coalesce(nullif(p_place -> 'photos', 'null'::jsonb), '[]'::jsonb),
            category = coalesce(p_place ->> 'category', 'other'),
            icon = coalesce(p_place ->> 'icon', '📍'),
            visit_status = p_place ->> 'visit_status',
            visited_on = (p_place ->> 'visited_on')::date,
            rating = (p_place ->> 'rating')::integer,
            city = coalesce(p_place ->> 'city', ''),
            city_unavailable = coalesce((p_place ->> 'city_unavailable')::boolean, false),
            country = coalesce(p_place ->> 'country', ''),
            web_info = coalesce(nullif(p_place -> 'web_info', 'null'::jsonb), '{}'::jsonb),
            import_metadata = coalesce(nullif(p_place -> 'import_metadata', 'null'::jsonb), '{}'::jsonb),
            tag_ids = public.orvanta_text_list(p_place -> 'tag_ids')::uuid[]
        WHERE id = p_id AND owner_id = caller
        RETURNING * INTO stored;
        IF NOT FOUND THEN
            RAISE EXCEPTION 'Place not found' USING ERRCODE = 'PT404';
        END IF;
    END IF;

    DELETE FROM public.place_collection_memberships
        WHERE place_id = stored.id AND collection_id <> ALL (collections);
    INSERT INTO public.place_collection_memberships (owner_id, place_id, collection_id)
        SELECT caller, stored.id, c FROM unnest(collections) AS c
        ON CONFLICT (place_id, collection_id) DO NOTHING;

    RETURN public.orvanta_place_json(stored);
END
$$;

-- Creates (p_id null) or replaces a tour of the caller with its stops and planning. A stop keeps
-- its link to a saved place only while that place is one of the caller's.
CREATE FUNCTION public.save_tour_with_planning(p_name text, p_days integer, p_mode text, p_icon text,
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
           (SELECT p.id FROM public.places p WHERE p.id::text = s ->> 'place_id' AND p.owner_id = caller),
           greatest(coalesce((s ->> 'day')::integer, 1), 1),
           coalesce((s ->> 'position')::integer, (n - 1)::integer),
           nullif(s -> 'connection', 'null'::jsonb),
           coalesce(s ->> 'tour_notes', ''),
           s ->> 'stop_key'
    FROM jsonb_array_elements(p_stops) WITH ORDINALITY AS e(s, n);

    INSERT INTO public.tour_planning (tour_id, owner_id, options, updated_at)
    VALUES (tour, caller, coalesce(nullif(p_planning, 'null'::jsonb), '{}'::jsonb), now())
    ON CONFLICT (tour_id) DO UPDATE SET options = excluded.options, updated_at = excluded.updated_at;
END
$$;

-- The photo paths among p_paths that a place or tour stop of the caller still names. The client
-- removes a stored photo only when nothing names it any more.
CREATE FUNCTION public.photo_paths_in_use(p_paths jsonb) RETURNS jsonb
    LANGUAGE sql STABLE
    AS $$
        SELECT coalesce(jsonb_agg(DISTINCT used.path), '[]'::jsonb)
        FROM (
            SELECT photo ->> 'path' AS path
            FROM public.places p, jsonb_array_elements(p.photos) AS photo
            WHERE p.owner_id = auth.uid()
            UNION ALL
            SELECT photo ->> 'path'
            FROM public.tour_stops s, jsonb_array_elements(s.photos) AS photo
            WHERE s.owner_id = auth.uid()
        ) AS used
        WHERE used.path IN (SELECT jsonb_array_elements_text(p_paths))
    $$;

REVOKE ALL ON FUNCTION public.save_place(jsonb, uuid), public.save_tour_with_planning(text, integer, text, text, jsonb, uuid, jsonb),
    public.photo_paths_in_use(jsonb) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.save_place(jsonb, uuid), public.save_tour_with_planning(text, integer, text, text, jsonb, uuid, jsonb),
    public.photo_paths_in_use(jsonb) TO authenticated;
