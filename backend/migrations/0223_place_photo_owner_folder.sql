-- A place names only photo objects in its owner's own folder. A stop of a tour someone shared
-- carries the sender's objects; saved as the recipient's place, they could neither be signed nor
-- removed by the recipient, and one foreign path makes signing the place's photos fail as a whole.
-- The client drops such records itself; the backend refuses what slips through.

-- Whether every photo record of `photos` with a path lies in `owner`'s folder ("<owner>/<name>",
-- without climbing out of it). No list, or records without a path, pass.
CREATE FUNCTION public.orvanta_photos_in_own_folder(photos jsonb, owner uuid) RETURNS boolean
    LANGUAGE sql IMMUTABLE
    AS $$
        SELECT photos IS NULL OR jsonb_typeof(photos) <> 'array' OR NOT EXISTS (
            SELECT 1 FROM jsonb_array_elements(photos) AS photo
             WHERE jsonb_typeof(photo) = 'object' AND photo ? 'path'
               AND (jsonb_typeof(photo -> 'path') <> 'string'
                    OR left(photo ->> 'path', length(owner::text) + 1) <> owner::text || '/'
                    OR length(photo ->> 'path') = length(owner::text) + 1
                    OR '..' = ANY (string_to_array(photo ->> 'path', '/'))))
    $$;

-- Stores a place of the caller, as before, refusing photo records outside the caller's folder.
CREATE OR REPLACE FUNCTION public.save_place(p_place jsonb, p_id uuid DEFAULT NULL) RETURNS jsonb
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
    IF NOT public.orvanta_photos_in_own_folder(p_place -> 'photos', caller) THEN
        RAISE EXCEPTION 'Photo outside your folder' USING ERRCODE = 'PT400';
    END IF;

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
COMMENT ON FUNCTION public.orvanta_photos_in_own_folder(jsonb, uuid) IS 'internal: not a remote procedure';
GRANT EXECUTE ON FUNCTION public.orvanta_photos_in_own_folder(jsonb, uuid) TO authenticated;
