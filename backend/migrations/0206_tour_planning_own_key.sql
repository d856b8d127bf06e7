-- Tour planning has a key of its own, and tour_id is an ordinary reference: tours embed
-- their planning as a list, as the program reads it, under the embedding rules of the REST
-- protocol (a unique reference would embed as a single object). The procedure keeps one
-- planning row per tour.
ALTER TABLE public.tour_planning DROP CONSTRAINT tour_planning_pkey;
ALTER TABLE public.tour_planning ADD COLUMN id uuid NOT NULL DEFAULT gen_random_uuid();
ALTER TABLE public.tour_planning ADD PRIMARY KEY (id);
CREATE INDEX ON public.tour_planning (tour_id);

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
