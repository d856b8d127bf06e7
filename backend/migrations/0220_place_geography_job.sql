-- The server-side completion of missing cities and countries, from the gazetteer: a started job
-- works through the caller's incomplete places in batches of 25, one batch per status call, and
-- fills an empty city or country from the nearest city of at least 15,000 people within 20 km.
-- Coarse on purpose: a place with no such city close by is left for the user, never guessed.

-- The gateway writes the cities at start (gazetteer_source holds what it wrote last). Nobody reads
-- them directly; only the job's procedure does.
CREATE TABLE public.gazetteer_cities (
    id integer PRIMARY KEY,
    name text NOT NULL,
    state text NOT NULL DEFAULT '',
    country_code text NOT NULL,
    country_name text NOT NULL DEFAULT '',
    latitude double precision NOT NULL,
    longitude double precision NOT NULL,
    population integer NOT NULL DEFAULT 0
);
CREATE INDEX gazetteer_cities_point ON public.gazetteer_cities (latitude, longitude);
CREATE TABLE public.gazetteer_source (
    only_row boolean PRIMARY KEY DEFAULT true CHECK (only_row),
    fingerprint text NOT NULL
);
ALTER TABLE public.gazetteer_cities ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.gazetteer_source ENABLE ROW LEVEL SECURITY;
REVOKE ALL ON public.gazetteer_cities, public.gazetteer_source FROM PUBLIC, anon, authenticated;

ALTER TABLE public.place_geography_jobs
    ADD COLUMN running boolean NOT NULL DEFAULT false,
    ADD COLUMN leased integer NOT NULL DEFAULT 0,
    ADD COLUMN total integer NOT NULL DEFAULT 0,
    ADD COLUMN checked integer NOT NULL DEFAULT 0,
    ADD COLUMN updated integer NOT NULL DEFAULT 0,
    ADD COLUMN unresolved integer NOT NULL DEFAULT 0,
    -- The last place of this run checked, in (created_at, id) order.
    ADD COLUMN after_created_at timestamptz,
    ADD COLUMN after_id uuid;

-- The nearest gazetteer city within p_radius metres: candidates from a box on the point index
-- (both sides of the antimeridian where the box crosses it), then the haversine distance.
CREATE FUNCTION public.orvanta_nearest_city(p_latitude double precision, p_longitude double precision,
                                            p_radius double precision)
    RETURNS public.gazetteer_cities
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
    WITH box AS (
        SELECT p_radius / 111195.08 AS dlat,
               least(180.0, p_radius / 111195.08 / greatest(cos(radians(least(89.9, abs(p_latitude) + p_radius / 111195.08))), 1e-6)) AS dlon
    )
    SELECT c.* FROM public.gazetteer_cities c, box
     WHERE c.latitude BETWEEN p_latitude - box.dlat AND p_latitude + box.dlat
       AND (c.longitude BETWEEN p_longitude - box.dlon AND p_longitude + box.dlon
            OR c.longitude BETWEEN p_longitude - box.dlon + 360 AND p_longitude + box.dlon + 360
            OR c.longitude BETWEEN p_longitude - box.dlon - 360 AND p_longitude + box.dlon - 360)
       AND 2 * 6371008.8 * asin(least(1.0, sqrt(
               sin(radians(c.latitude - p_latitude) / 2) ^ 2
               + cos(radians(p_latitude)) * cos(radians(c.latitude)) * sin(radians(c.longitude - p_longitude) / 2) ^ 2)))
           <= p_radius
     ORDER BY 2 * 6371008.8 * asin(least(1.0, sqrt(
               sin(radians(c.latitude - p_latitude) / 2) ^ 2
               + cos(radians(p_latitude)) * cos(radians(c.latitude)) * sin(radians(c.longitude - p_longitude) / 2) ^ 2))),
              c.id
     LIMIT 1
$$;
REVOKE EXECUTE ON FUNCTION public.orvanta_nearest_city(double precision, double precision, double precision)
    FROM PUBLIC, anon, authenticated;
COMMENT ON FUNCTION public.orvanta_nearest_city(double precision, double precision, double precision)
    IS 'internal: not a remote procedure';

-- "start" counts the caller's incomplete places and runs; each "status" while running checks the
-- next batch and answers leased = its size, and the call after a batch answers leased 0 (the job
-- then waits for its next check); "cancel" stops a running job and counts it. The job row is
-- locked for the call, so two clients polling at once never check a batch twice. Only the
-- caller's places are read or written.
CREATE OR REPLACE FUNCTION public.place_geography_control(p_action text DEFAULT 'status') RETURNS jsonb
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
DECLARE
    caller uuid := auth.uid();
    action text := coalesce(p_action, 'status');
    job public.place_geography_jobs;
    place record;
    city public.gazetteer_cities;
    new_city text;
    new_country text;
    batch integer := 0;
    changed boolean := false;
BEGIN
    IF caller IS NULL THEN
        RAISE EXCEPTION 'Sign in required' USING ERRCODE = '42501';
    END IF;
    IF action NOT IN ('status', 'start', 'cancel') THEN
        RAISE EXCEPTION 'Unknown action' USING ERRCODE = 'PT400';
    END IF;
    INSERT INTO public.place_geography_jobs (owner_id) VALUES (caller) ON CONFLICT (owner_id) DO NOTHING;
    SELECT * INTO job FROM public.place_geography_jobs WHERE owner_id = caller FOR UPDATE;

    IF action = 'start' AND NOT job.running THEN
        job.runs := job.runs + 1;
        job.running := true;
        job.leased := 0;
        job.checked := 0;
        job.updated := 0;
        job.unresolved := 0;
        -- A new run starts with no cancellation, so its end reads as finished, not stopped.
        job.cancelled := 0;
        job.after_created_at := NULL;
        job.after_id := NULL;
        SELECT count(*) INTO job.total FROM public.places p
         WHERE p.owner_id = caller AND (btrim(p.city) = '' AND NOT p.city_unavailable OR btrim(p.country) = '');
        job.running := job.total > 0;
    ELSIF action = 'cancel' AND job.running THEN
        job.running := false;
        job.leased := 0;
        job.cancelled := job.cancelled + 1;
    ELSIF action = 'status' AND job.running THEN
        IF job.leased > 0 THEN
            job.leased := 0;
        ELSE
            FOR place IN
                SELECT p.id, p.created_at, p.latitude, p.longitude, p.city, p.city_unavailable, p.country
                  FROM public.places p
                 WHERE p.owner_id = caller
                   AND (btrim(p.city) = '' AND NOT p.city_unavailable OR btrim(p.country) = '')
                   AND (job.after_created_at IS NULL OR (p.created_at, p.id) > (job.after_created_at, job.after_id))
                 ORDER BY p.created_at, p.id
                 LIMIT least(25, greatest(job.total - job.checked, 0))
            LOOP
                batch := batch + 1;
                job.after_created_at := place.created_at;
                job.after_id := place.id;
                city := public.orvanta_nearest_city(place.latitude, place.longitude, 20000);
                new_city := place.city;
                new_country := place.country;
                IF city.id IS NOT NULL THEN
                    IF btrim(place.city) = '' AND NOT place.city_unavailable THEN
                        new_city := city.name;
                    END IF;
                    IF btrim(place.country) = '' THEN
                        new_country := city.country_code;
                    END IF;
                END IF;
                IF new_city IS DISTINCT FROM place.city OR new_country IS DISTINCT FROM place.country THEN
                    UPDATE public.places SET city = new_city, country = new_country
                     WHERE id = place.id AND owner_id = caller;
                    job.updated := job.updated + 1;
                    changed := true;
                END IF;
                IF btrim(new_city) = '' AND NOT place.city_unavailable OR btrim(new_country) = '' THEN
                    job.unresolved := job.unresolved + 1;
                END IF;
            END LOOP;
            job.checked := job.checked + batch;
            job.leased := batch;
            IF batch = 0 OR job.checked >= job.total THEN
                job.running := false;
                job.leased := 0;
            END IF;
            IF changed THEN
                job.revision := gen_random_uuid()::text;
            END IF;
        END IF;
    END IF;

    UPDATE public.place_geography_jobs
       SET runs = job.runs, cancelled = job.cancelled, revision = job.revision, running = job.running,
           leased = job.leased, total = job.total, checked = job.checked, updated = job.updated,
           unresolved = job.unresolved, after_created_at = job.after_created_at, after_id = job.after_id,
           updated_at = now()
     WHERE owner_id = caller;
    RETURN jsonb_build_object('revision', nullif(job.revision, ''), 'total', job.total, 'checked', job.checked,
                              'updated', job.updated, 'unresolved', job.unresolved, 'cancelled', job.cancelled,
                              'running', job.running, 'leased', job.leased);
END
$$;
REVOKE EXECUTE ON FUNCTION public.place_geography_control(text) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.place_geography_control(text) TO authenticated;
