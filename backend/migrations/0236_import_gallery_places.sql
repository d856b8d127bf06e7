-- The places a user chose from a gallery analysis, saved in batches. Runs with the caller's rights
-- and filters by the caller as well: only the caller's places are read or written, and a photo is
-- kept only when it lies in the caller's folder and the caller can see its object.

-- The compact JSON size of a value: its text as PostgreSQL writes it, without the blank the
-- writer puts after every ':' and ','. The client counts the compact form it sends.
CREATE FUNCTION public.orvanta_compact_json_size(value jsonb) RETURNS bigint
    LANGUAGE sql IMMUTABLE
    AS $$
        SELECT octet_length(value::text) - coalesce((
                   SELECT sum(CASE jsonb_typeof(item)
                                  WHEN 'object' THEN greatest(2 * (SELECT count(*) FROM jsonb_object_keys(item)) - 1, 0)
                                  WHEN 'array' THEN greatest(jsonb_array_length(item) - 1, 0)
                                  ELSE 0 END)
                   FROM jsonb_path_query(value, 'strict $.**') AS item), 0)
    $$;

CREATE OR REPLACE FUNCTION public.import_gallery_places(p_rows jsonb DEFAULT NULL) RETURNS jsonb
    LANGUAGE plpgsql
    AS $$
DECLARE
    caller uuid := auth.uid();
    place jsonb;
    row_at integer := 0;
    added integer := 0;
    skipped integer := 0;
    ids jsonb := '[]'::jsonb;
    kept jsonb;
    photo jsonb;
    stored_id uuid;
    r_name text;
    r_latitude double precision;
    r_longitude double precision;
    r_provider text;
    r_provider_id text;
    r_folded text;
BEGIN
    IF caller IS NULL THEN
        RAISE EXCEPTION 'Sign in required' USING ERRCODE = '42501';
    END IF;
    IF p_rows IS NULL OR jsonb_typeof(p_rows) <> 'array' THEN
        RAISE EXCEPTION 'Gallery rows must be a list' USING ERRCODE = 'P0001';
    END IF;
    IF jsonb_array_length(p_rows) > 50 THEN
        RAISE EXCEPTION 'At most 50 gallery rows at a time' USING ERRCODE = 'P0001';
    END IF;
    IF public.orvanta_compact_json_size(p_rows) > 3800000 THEN
        RAISE EXCEPTION 'Gallery rows too large' USING ERRCODE = 'P0001';
    END IF;

    FOR place IN SELECT value FROM jsonb_array_elements(p_rows) LOOP
        row_at := row_at + 1;
        IF jsonb_typeof(place) <> 'object'
           OR jsonb_typeof(place -> 'name') IS DISTINCT FROM 'string' OR btrim(place ->> 'name') = ''
           OR jsonb_typeof(place -> 'latitude') IS DISTINCT FROM 'number'
           OR jsonb_typeof(place -> 'longitude') IS DISTINCT FROM 'number'
           OR (place ? 'photos' AND jsonb_typeof(place -> 'photos') NOT IN ('array', 'null'))
           OR (place ? 'provider' AND jsonb_typeof(place -> 'provider') NOT IN ('string', 'null'))
           OR (place ? 'provider_id' AND jsonb_typeof(place -> 'provider_id') NOT IN ('string', 'null')) THEN
            RAISE EXCEPTION 'Invalid gallery row %', row_at USING ERRCODE = 'P0001';
        END IF;
        r_name := place ->> 'name';
        r_latitude := (place ->> 'latitude')::double precision;
        r_longitude := (place ->> 'longitude')::double precision;
        IF r_latitude NOT BETWEEN -90 AND 90 OR r_longitude NOT BETWEEN -180 AND 180 THEN
            RAISE EXCEPTION 'Invalid gallery row %', row_at USING ERRCODE = 'P0001';
        END IF;
        r_provider := coalesce(place ->> 'provider', 'manual');
        r_provider_id := place ->> 'provider_id';
        r_folded := public.orvanta_fold(r_name);

        -- Earlier rows of this batch are already places of the caller, so they count as well.
        IF EXISTS (
            SELECT 1 FROM public.places p
             WHERE p.owner_id = caller
               AND ((r_provider <> 'manual' AND coalesce(r_provider_id, '') <> ''
                     AND p.provider = r_provider AND p.provider_id = r_provider_id)
                    OR (r_folded <> '' AND public.orvanta_fold(p.name) = r_folded
                        AND public.orvanta_distance_m(p.latitude, p.longitude, r_latitude, r_longitude) <= 50))) THEN
            skipped := skipped + 1;
            CONTINUE;
        END IF;

        kept := '[]'::jsonb;
        FOR photo IN SELECT value FROM jsonb_array_elements(coalesce(nullif(place -> 'photos', 'null'::jsonb), '[]'::jsonb)) LOOP
            IF jsonb_typeof(photo) = 'object' AND jsonb_typeof(photo -> 'path') = 'string'
               AND public.orvanta_photos_in_own_folder(jsonb_build_array(photo), caller)
               AND EXISTS (SELECT 1 FROM storage.objects o
                            WHERE o.bucket_id = 'place-photos' AND o.name = photo ->> 'path'
                              AND storage.user_folder(o.bucket_id, o.name) = caller::text) THEN
                kept := kept || jsonb_build_array(photo);
            END IF;
        END LOOP;

        BEGIN
            INSERT INTO public.places (owner_id, name, latitude, longitude, address, description, notes,
                                       collection_id, provider, provider_id, photos, category, icon,
                                       visit_status, visited_on, rating, city, city_unavailable, country,
                                       web_info, import_metadata, tag_ids)
            VALUES (caller, r_name, r_latitude, r_longitude,
                    coalesce(place ->> 'address', ''),
                    coalesce(place ->> 'description', ''),
                    coalesce(place ->> 'notes', ''),
                    (SELECT c.id FROM public.collections c
                      WHERE c.owner_id = caller AND c.id::text = place ->> 'collection_id'),
                    r_provider, r_provider_id, kept,
                    coalesce(place ->> 'category', 'other'),
                    coalesce(place ->> 'icon', '📍'),
                    coalesce(place ->> 'visit_status', 'wish'),
                    (place ->> 'visited_on')::date,
                    (place ->> 'rating')::integer,
                    coalesce(place ->> 'city', ''),
                    coalesce((place ->> 'city_unavailable')::boolean, false),
                    coalesce(place ->> 'country', ''),
                    coalesce(nullif(place -> 'web_info', 'null'::jsonb), '{}'::jsonb),
                    coalesce(nullif(place -> 'import_metadata', 'null'::jsonb), '{}'::jsonb),
                    public.orvanta_text_list(place -> 'tag_ids')::uuid[])
            RETURNING id INTO stored_id;
        EXCEPTION WHEN OTHERS THEN
            RAISE EXCEPTION 'Invalid gallery row %', row_at USING ERRCODE = 'P0001';
        END;
        added := added + 1;
        ids := ids || jsonb_build_array(stored_id::text);
    END LOOP;

    RETURN jsonb_build_object('added', added, 'skipped', skipped, 'ids', ids);
END
$$;
