-- Targeted writes of the operation catalogue: deleting a collection or tag filter, removing one
-- photo of a place or stop, removing an imported photo link, the connection and notes of one tour
-- stop, and the server-side geography job. Every procedure runs with the caller's rights, so the
-- row rules of the tables decide what a caller may touch.

-- Deletes one of the caller's collections (p_category false) or tags (true) and takes it off every
-- place. Answers the id, or null when the caller has no such collection or tag.
CREATE FUNCTION public.delete_collection_filter(p_id uuid, p_category boolean DEFAULT false) RETURNS uuid
    LANGUAGE plpgsql
    AS $$
DECLARE
    caller uuid := auth.uid();
    removed uuid;
BEGIN
    IF caller IS NULL THEN
        RAISE EXCEPTION 'Sign in required' USING ERRCODE = '42501';
    END IF;
    IF coalesce(p_category, false) THEN
        DELETE FROM public.user_tags WHERE id = p_id AND owner_id = caller RETURNING id INTO removed;
        IF removed IS NOT NULL THEN
            UPDATE public.places SET tag_ids = array_remove(tag_ids, removed)
             WHERE owner_id = caller AND removed = ANY (tag_ids);
            UPDATE public.tour_stops SET tag_ids = array_remove(tag_ids, removed)
             WHERE owner_id = caller AND removed = ANY (tag_ids);
        END IF;
    ELSE
        -- Memberships go with the collection; the older single link is cleared by its key.
        DELETE FROM public.collections WHERE id = p_id AND owner_id = caller RETURNING id INTO removed;
        IF removed IS NOT NULL THEN
            UPDATE public.tour_stops SET collection_ids = array_remove(collection_ids, removed)
             WHERE owner_id = caller AND removed = ANY (collection_ids);
        END IF;
    END IF;
    RETURN removed;
END
$$;

-- Takes one photo off the `photos` list of the caller's place (p_kind "place") or tour stop
-- ("stop"); answers the changed row. The stored object is the client's to remove.
CREATE FUNCTION public.remove_place_photo(p_id uuid, p_path text, p_kind text DEFAULT 'place') RETURNS jsonb
    LANGUAGE plpgsql
    AS $$
DECLARE
    caller uuid := auth.uid();
    place public.places;
    stop public.tour_stops;
BEGIN
    IF caller IS NULL THEN
        RAISE EXCEPTION 'Sign in required' USING ERRCODE = '42501';
    END IF;
    IF coalesce(p_path, '') = '' THEN
        RAISE EXCEPTION 'A photo path is required' USING ERRCODE = 'PT400';
    END IF;
    IF coalesce(p_kind, 'place') = 'place' THEN
        UPDATE public.places
           SET photos = coalesce((SELECT jsonb_agg(e ORDER BY n) FROM jsonb_array_elements(photos) WITH ORDINALITY AS x(e, n)
                                   WHERE e ->> 'path' IS DISTINCT FROM p_path), '[]'::jsonb)
         WHERE id = p_id AND owner_id = caller
        RETURNING * INTO place;
        IF place.id IS NULL THEN
            RAISE EXCEPTION 'Location not found' USING ERRCODE = 'PT404';
        END IF;
        RETURN public.orvanta_place_json(place);
    ELSIF p_kind = 'stop' THEN
        UPDATE public.tour_stops
           SET photos = coalesce((SELECT jsonb_agg(e ORDER BY n) FROM jsonb_array_elements(photos) WITH ORDINALITY AS x(e, n)
                                   WHERE e ->> 'path' IS DISTINCT FROM p_path), '[]'::jsonb)
         WHERE id = p_id AND owner_id = caller
        RETURNING * INTO stop;
        IF stop.id IS NULL THEN
            RAISE EXCEPTION 'Stop not found' USING ERRCODE = 'PT404';
        END IF;
        RETURN to_jsonb(stop);
    END IF;
    RAISE EXCEPTION 'Unknown photo kind' USING ERRCODE = 'PT400';
END
$$;

-- Drops one link of the caller's place's imported photos (and the list symbol that named it).
-- Answers the place id, or null when the caller has no such place.
CREATE FUNCTION public.remove_imported_place_photo(p_id uuid, p_url text) RETURNS uuid
    LANGUAGE plpgsql
    AS $$
DECLARE
    caller uuid := auth.uid();
    changed uuid;
BEGIN
    IF caller IS NULL THEN
        RAISE EXCEPTION 'Sign in required' USING ERRCODE = '42501';
    END IF;
    UPDATE public.places
       SET import_metadata = CASE
               WHEN jsonb_typeof(import_metadata -> 'photo_links') = 'array' THEN
                   jsonb_set(import_metadata, '{photo_links}',
                             coalesce((SELECT jsonb_agg(e ORDER BY n)
                                       FROM jsonb_array_elements(import_metadata -> 'photo_links') WITH ORDINALITY AS x(e, n)
                                       WHERE e IS DISTINCT FROM to_jsonb(p_url)), '[]'::jsonb))
               ELSE import_metadata END
           - CASE WHEN import_metadata ->> 'list_icon_photo_link' = p_url THEN 'list_icon_photo_link' ELSE '' END
     WHERE id = p_id AND owner_id = caller
    RETURNING id INTO changed;
    RETURN changed;
END
$$;

-- The stop of a tour by its stop key (or, for stops without one, its id).
CREATE FUNCTION public.orvanta_tour_stop(p_tour uuid, p_stop text) RETURNS public.tour_stops
    LANGUAGE sql STABLE
    AS $$
        SELECT s.* FROM public.tour_stops s
         WHERE s.tour_id = p_tour AND s.owner_id = auth.uid() AND (s.stop_key = p_stop OR s.id::text = p_stop)
         ORDER BY (s.stop_key = p_stop) DESC NULLS LAST
         LIMIT 1
    $$;

-- Sets the connection to the next stop when the stop still has the connection the caller saw
-- (p_expected, null for none); another writer's change answers a conflict.
CREATE FUNCTION public.set_tour_connection(p_tour uuid, p_stop text, p_connection jsonb, p_expected jsonb DEFAULT NULL)
    RETURNS jsonb
    LANGUAGE plpgsql
    AS $$
DECLARE
    stop public.tour_stops;
BEGIN
    IF auth.uid() IS NULL THEN
        RAISE EXCEPTION 'Sign in required' USING ERRCODE = '42501';
    END IF;
    IF p_connection IS NOT NULL AND jsonb_typeof(p_connection) NOT IN ('object', 'null') THEN
        RAISE EXCEPTION 'Invalid connection' USING ERRCODE = 'PT400';
    END IF;
    stop := public.orvanta_tour_stop(p_tour, p_stop);
    IF stop.id IS NULL THEN
        RAISE EXCEPTION 'Stop not found' USING ERRCODE = 'PT404';
    END IF;
    IF nullif(stop.connection, 'null'::jsonb) IS DISTINCT FROM nullif(p_expected, 'null'::jsonb) THEN
        RAISE EXCEPTION 'Connection changed' USING ERRCODE = 'PT409';
    END IF;
    UPDATE public.tour_stops SET connection = nullif(p_connection, 'null'::jsonb) WHERE id = stop.id
    RETURNING * INTO stop;
    RETURN jsonb_build_object('tour_id', stop.tour_id, 'stop_key', coalesce(stop.stop_key, stop.id::text),
                              'connection', stop.connection);
END
$$;

-- Sets the notes of one stop when they are still what the caller saw.
CREATE FUNCTION public.set_tour_stop_notes(p_tour uuid, p_stop text, p_notes text, p_expected text DEFAULT NULL)
    RETURNS jsonb
    LANGUAGE plpgsql
    AS $$
DECLARE
    stop public.tour_stops;
BEGIN
    IF auth.uid() IS NULL THEN
        RAISE EXCEPTION 'Sign in required' USING ERRCODE = '42501';
    END IF;
    IF length(coalesce(p_notes, '')) > 20000 THEN
        RAISE EXCEPTION 'Notes too long' USING ERRCODE = 'PT400';
    END IF;
    stop := public.orvanta_tour_stop(p_tour, p_stop);
    IF stop.id IS NULL THEN
        RAISE EXCEPTION 'Stop not found' USING ERRCODE = 'PT404';
    END IF;
    IF stop.tour_notes IS DISTINCT FROM coalesce(p_expected, '') THEN
        RAISE EXCEPTION 'Notes changed' USING ERRCODE = 'PT409';
    END IF;
    UPDATE public.tour_stops SET tour_notes = coalesce(p_notes, '') WHERE id = stop.id RETURNING * INTO stop;
    RETURN jsonb_build_object('tour_id', stop.tour_id, 'stop_key', coalesce(stop.stop_key, stop.id::text),
                              'tour_notes', stop.tour_notes);
END
$$;

-- The server-side completion of missing cities and countries. Offline there is no geocoder, so a
-- started job ends at once: every place without a city or country is left for the user.
CREATE TABLE public.place_geography_jobs (
    owner_id uuid PRIMARY KEY DEFAULT auth.uid() REFERENCES auth.users (id) ON DELETE CASCADE,
    revision text NOT NULL DEFAULT '',
    runs integer NOT NULL DEFAULT 0,
    cancelled integer NOT NULL DEFAULT 0,
    updated_at timestamptz NOT NULL DEFAULT now()
);
ALTER TABLE public.place_geography_jobs ENABLE ROW LEVEL SECURITY;
GRANT SELECT, INSERT, UPDATE ON public.place_geography_jobs TO authenticated;
CREATE POLICY place_geography_jobs_owner ON public.place_geography_jobs FOR ALL TO authenticated
    USING (owner_id = auth.uid()) WITH CHECK (owner_id = auth.uid());

CREATE FUNCTION public.place_geography_control(p_action text DEFAULT 'status') RETURNS jsonb
    LANGUAGE plpgsql
    AS $$
DECLARE
    caller uuid := auth.uid();
    job public.place_geography_jobs;
    missing integer;
BEGIN
    IF caller IS NULL THEN
        RAISE EXCEPTION 'Sign in required' USING ERRCODE = '42501';
    END IF;
    IF coalesce(p_action, 'status') NOT IN ('status', 'start', 'cancel') THEN
        RAISE EXCEPTION 'Unknown action' USING ERRCODE = 'PT400';
    END IF;
    INSERT INTO public.place_geography_jobs (owner_id) VALUES (caller) ON CONFLICT (owner_id) DO NOTHING;
    IF p_action = 'start' THEN
        UPDATE public.place_geography_jobs SET runs = runs + 1, updated_at = now() WHERE owner_id = caller;
    ELSIF p_action = 'cancel' THEN
        UPDATE public.place_geography_jobs SET cancelled = cancelled + 1, updated_at = now() WHERE owner_id = caller;
    END IF;
    SELECT * INTO job FROM public.place_geography_jobs WHERE owner_id = caller;
    SELECT count(*) INTO missing FROM public.places
     WHERE owner_id = caller AND (btrim(city) = '' AND NOT city_unavailable OR btrim(country) = '');
    RETURN jsonb_build_object('revision', nullif(job.revision, ''), 'total', CASE WHEN job.runs > 0 THEN missing ELSE 0 END,
                              'checked', CASE WHEN job.runs > 0 THEN missing ELSE 0 END, 'updated', 0,
                              'unresolved', missing, 'cancelled', job.cancelled, 'running', false, 'leased', 0);
END
$$;
