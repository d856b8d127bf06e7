-- The recognition job of a photo folder, reached only through the remote procedure `gallery_job`.
-- A job belongs to the user who created it; its items are the photos announced to it, each either
-- a metadata-only item (a capture position at most) or an image stored under
-- "gallery-analysis/<owner>/<job>/<digest>.jpg". Recognition here is deterministic and steppable:
-- each "status" finishes up to `step` waiting items in the order they were announced; a metadata
-- item with a position gets the nearest gazetteer city within 20 km as its one location, an image
-- item the locations the test fixtures hold for its digest. Nothing else is made up.

CREATE SCHEMA IF NOT EXISTS dev;
REVOKE ALL ON SCHEMA dev FROM PUBLIC;

-- Test knobs, set by the tests through the database; the program never sees this schema.
CREATE TABLE dev.gallery_settings (
    only_row boolean PRIMARY KEY DEFAULT true CHECK (only_row),
    step integer NOT NULL DEFAULT 25 CHECK (step >= 0),
    waiting_limit integer NOT NULL DEFAULT 240 CHECK (waiting_limit >= 0),
    paused boolean NOT NULL DEFAULT false,
    blocked_until timestamptz
);
INSERT INTO dev.gallery_settings DEFAULT VALUES;
CREATE TABLE dev.gallery_failing_digests (digest text PRIMARY KEY);
CREATE TABLE dev.gallery_fixtures (
    digest text PRIMARY KEY,
    locations jsonb NOT NULL CHECK (jsonb_typeof(locations) = 'array')
);

CREATE TABLE public.gallery_jobs (
    id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
    owner_id uuid NOT NULL REFERENCES auth.users (id) ON DELETE CASCADE,
    recognition_schema integer NOT NULL DEFAULT 1,
    language text NOT NULL DEFAULT '',
    total integer NOT NULL DEFAULT 0,
    interrupted boolean NOT NULL DEFAULT false,
    sealed boolean NOT NULL DEFAULT false,
    next_ordinal bigint NOT NULL DEFAULT 0,
    next_result bigint NOT NULL DEFAULT 0,
    created_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX gallery_jobs_owner_created ON public.gallery_jobs (owner_id, created_at);

-- `state`: "uploading" (an image the server still waits for), "waiting", "done" or "failed".
-- `result_ordinal` numbers finished items in the order they finished: the paging key of "results".
CREATE TABLE public.gallery_job_items (
    job_id uuid NOT NULL REFERENCES public.gallery_jobs (id) ON DELETE CASCADE,
    ordinal bigint NOT NULL,
    source_token text NOT NULL,
    digest text NOT NULL,
    metadata_only boolean NOT NULL,
    recognition_schema integer,
    latitude double precision,
    longitude double precision,
    state text NOT NULL CHECK (state IN ('uploading', 'waiting', 'done', 'failed')),
    result jsonb,
    result_ordinal bigint,
    PRIMARY KEY (job_id, ordinal),
    UNIQUE (job_id, source_token),
    UNIQUE (job_id, digest)
);
CREATE INDEX gallery_job_items_waiting ON public.gallery_job_items (job_id, state, ordinal);
CREATE UNIQUE INDEX gallery_job_items_results ON public.gallery_job_items (job_id, result_ordinal);

-- Owner-only rows; nobody reaches them except through the procedure.
ALTER TABLE public.gallery_jobs ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.gallery_job_items ENABLE ROW LEVEL SECURITY;
REVOKE ALL ON public.gallery_jobs, public.gallery_job_items FROM PUBLIC, anon, authenticated;
CREATE POLICY gallery_jobs_owner ON public.gallery_jobs FOR ALL TO authenticated
    USING (owner_id = auth.uid()) WITH CHECK (owner_id = auth.uid());
CREATE POLICY gallery_job_items_owner ON public.gallery_job_items FOR ALL TO authenticated
    USING (EXISTS (SELECT 1 FROM public.gallery_jobs j WHERE j.id = job_id AND j.owner_id = auth.uid()));

-- The one location of a capture position: the nearest city within 20 km, as the map page names
-- places; none without such a city.
CREATE FUNCTION public.orvanta_gallery_capture_locations(p_latitude double precision,
                                                         p_longitude double precision)
    RETURNS jsonb
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
DECLARE
    city public.gazetteer_cities;
BEGIN
    IF p_latitude IS NULL OR p_longitude IS NULL THEN
        RETURN '[]'::jsonb;
    END IF;
    city := public.orvanta_nearest_city(p_latitude, p_longitude, 20000);
    IF city.id IS NULL THEN
        RETURN '[]'::jsonb;
    END IF;
    RETURN jsonb_build_array(jsonb_build_object(
        'name', city.name,
        'search_query', city.name,
        'region', city.country_code,
        'types', '[]'::jsonb,
        'place', jsonb_build_object('name', city.name, 'latitude', p_latitude, 'longitude', p_longitude,
                                    'city', city.name, 'country', city.country_code),
        'confirmed', false,
        'capture_position', true));
END
$$;
REVOKE EXECUTE ON FUNCTION public.orvanta_gallery_capture_locations(double precision, double precision)
    FROM PUBLIC, anon, authenticated;
COMMENT ON FUNCTION public.orvanta_gallery_capture_locations(double precision, double precision)
    IS 'internal: not a remote procedure';

-- One announced item: checks its shape and the job's rules, and answers {needs_upload, duplicate}.
CREATE FUNCTION public.orvanta_gallery_prepare(p_job public.gallery_jobs, p_item jsonb, p_batch boolean)
    RETURNS jsonb
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
DECLARE
    v_token text;
    v_digest text;
    v_metadata_only boolean;
    v_ordinal bigint;
    lat double precision;
    lon double precision;
    known public.gallery_job_items;
    stored boolean;
    settings dev.gallery_settings;
    waiting integer;
BEGIN
    IF jsonb_typeof(p_item) IS DISTINCT FROM 'object'
       OR jsonb_typeof(p_item -> 'digest') IS DISTINCT FROM 'string'
       OR jsonb_typeof(p_item -> 'source_token') IS DISTINCT FROM 'string'
       OR (p_item ->> 'digest') !~ '^[0-9a-f]{64}$' OR (p_item ->> 'source_token') !~ '^[0-9a-f]{64}$'
       OR (p_item ? 'metadata_only' AND jsonb_typeof(p_item -> 'metadata_only') <> 'boolean') THEN
        RAISE EXCEPTION 'Invalid gallery item' USING ERRCODE = '22023';
    END IF;
    v_token := p_item ->> 'source_token';
    v_digest := p_item ->> 'digest';
    v_metadata_only := coalesce((p_item ->> 'metadata_only')::boolean, false);
    IF p_batch AND NOT v_metadata_only THEN
        RAISE EXCEPTION 'Invalid gallery item' USING ERRCODE = '22023';
    END IF;
    IF p_item ? 'point' THEN
        IF jsonb_typeof(p_item -> 'point' -> 'latitude') IS DISTINCT FROM 'number'
           OR jsonb_typeof(p_item -> 'point' -> 'longitude') IS DISTINCT FROM 'number' THEN
            RAISE EXCEPTION 'Invalid gallery item' USING ERRCODE = '22023';
        END IF;
        lat := (p_item -> 'point' ->> 'latitude')::double precision;
        lon := (p_item -> 'point' ->> 'longitude')::double precision;
        IF lat NOT BETWEEN -90 AND 90 OR lon NOT BETWEEN -180 AND 180 THEN
            lat := NULL;
            lon := NULL;
        END IF;
    END IF;

    SELECT * INTO known FROM public.gallery_job_items i WHERE i.job_id = p_job.id AND i.source_token = v_token;
    IF FOUND AND known.digest <> v_digest THEN
        RAISE EXCEPTION 'GALLERY_SOURCE_CHANGED';
    END IF;
    IF FOUND OR EXISTS (SELECT 1 FROM public.gallery_job_items i WHERE i.job_id = p_job.id AND i.digest = v_digest) THEN
        RETURN jsonb_build_object('needs_upload',
                                  NOT v_metadata_only AND coalesce(known.state, '') = 'uploading',
                                  'duplicate', true);
    END IF;

    SELECT * INTO settings FROM dev.gallery_settings;
    SELECT count(*) INTO waiting FROM public.gallery_job_items i
     WHERE i.job_id = p_job.id AND i.state IN ('uploading', 'waiting');
    IF waiting >= settings.waiting_limit THEN
        RAISE EXCEPTION 'GALLERY_QUEUE_FULL';
    END IF;

    stored := NOT v_metadata_only AND EXISTS (
        SELECT 1 FROM storage.objects o
         WHERE o.bucket_id = 'gallery-analysis'
           AND o.name = p_job.owner_id::text || '/' || p_job.id::text || '/' || v_digest || '.jpg');
    UPDATE public.gallery_jobs SET next_ordinal = next_ordinal + 1 WHERE id = p_job.id
        RETURNING next_ordinal INTO v_ordinal;
    INSERT INTO public.gallery_job_items (job_id, ordinal, source_token, digest, metadata_only, recognition_schema,
                                          latitude, longitude, state)
    VALUES (p_job.id, v_ordinal, v_token, v_digest, v_metadata_only,
            CASE WHEN p_item ? 'recognition_schema' THEN (p_item ->> 'recognition_schema')::integer END,
            lat, lon, CASE WHEN v_metadata_only OR stored THEN 'waiting' ELSE 'uploading' END);
    RETURN jsonb_build_object('needs_upload', NOT v_metadata_only AND NOT stored, 'duplicate', false);
END
$$;
REVOKE EXECUTE ON FUNCTION public.orvanta_gallery_prepare(public.gallery_jobs, jsonb, boolean)
    FROM PUBLIC, anon, authenticated;
COMMENT ON FUNCTION public.orvanta_gallery_prepare(public.gallery_jobs, jsonb, boolean)
    IS 'internal: not a remote procedure';

CREATE FUNCTION public.gallery_job(p_action text DEFAULT NULL, p_job text DEFAULT NULL, p_data jsonb DEFAULT NULL)
    RETURNS jsonb
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
DECLARE
    caller uuid := auth.uid();
    data jsonb := coalesce(p_data, '{}'::jsonb);
    job public.gallery_jobs;
    item public.gallery_job_items;
    settings dev.gallery_settings;
    after bigint;
    answers jsonb := '[]'::jsonb;
    element jsonb;
    finished integer := 0;
    outcome jsonb;
    counts record;
    v_state text;
BEGIN
    IF caller IS NULL THEN
        RAISE EXCEPTION 'Sign in required' USING ERRCODE = '42501';
    END IF;
    IF p_action IS NULL OR p_action NOT IN ('create', 'create_visual', 'resume', 'status', 'results', 'transfers',
                                            'prepare', 'prepare_batch', 'enqueue', 'seal', 'interrupt', 'restart') THEN
        RAISE EXCEPTION 'Unknown gallery action' USING ERRCODE = '22023';
    END IF;
    IF jsonb_typeof(data) <> 'object' THEN
        RAISE EXCEPTION 'Invalid gallery data' USING ERRCODE = '22023';
    END IF;

    IF p_action IN ('create', 'create_visual') THEN
        IF jsonb_typeof(data -> 'total') IS DISTINCT FROM 'number' OR (data ->> 'total')::numeric < 0
           OR (data ->> 'total')::numeric <> trunc((data ->> 'total')::numeric) THEN
            RAISE EXCEPTION 'Invalid gallery data' USING ERRCODE = '22023';
        END IF;
        -- One creation at a time per user, so that the count below cannot be raced past.
        PERFORM pg_advisory_xact_lock(hashtext('gallery_job_create'), hashtext(caller::text));
        IF (SELECT count(*) FROM public.gallery_jobs j
             WHERE j.owner_id = caller AND j.created_at > now() - interval '10 minutes') >= 20 THEN
            RAISE EXCEPTION 'GALLERY_CREATE_RATE_LIMIT';
        END IF;
        INSERT INTO public.gallery_jobs (owner_id, recognition_schema, language, total)
        VALUES (caller, CASE WHEN p_action = 'create_visual' THEN 2 ELSE 1 END,
                left(coalesce(data ->> 'language', ''), 35), least((data ->> 'total')::numeric, 2147483647)::integer)
        RETURNING * INTO job;
        RETURN jsonb_build_object('id', job.id);
    END IF;

    -- Every other action works on one job of the caller; any other id is unknown.
    IF p_job IS NULL OR p_job !~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$' THEN
        RAISE EXCEPTION 'GALLERY_JOB_NOT_FOUND';
    END IF;
    SELECT * INTO job FROM public.gallery_jobs j WHERE j.id = p_job::uuid AND j.owner_id = caller FOR UPDATE;
    IF NOT FOUND THEN
        RAISE EXCEPTION 'GALLERY_JOB_NOT_FOUND';
    END IF;
    SELECT * INTO settings FROM dev.gallery_settings;

    IF p_action = 'resume' THEN
        IF jsonb_typeof(data -> 'total') = 'number' AND (data ->> 'total')::numeric >= 0 THEN
            UPDATE public.gallery_jobs SET total = least(trunc((data ->> 'total')::numeric), 2147483647)::integer
             WHERE id = job.id;
        END IF;
        RETURN NULL;
    ELSIF p_action = 'seal' THEN
        UPDATE public.gallery_jobs SET sealed = true WHERE id = job.id;
        RETURN NULL;
    ELSIF p_action = 'interrupt' THEN
        UPDATE public.gallery_jobs SET interrupted = true WHERE id = job.id;
        RETURN NULL;
    ELSIF p_action = 'restart' THEN
        UPDATE public.gallery_jobs SET interrupted = false WHERE id = job.id;
        RETURN NULL;
    ELSIF p_action = 'prepare' THEN
        RETURN public.orvanta_gallery_prepare(job, data, false);
    ELSIF p_action = 'prepare_batch' THEN
        IF jsonb_typeof(data -> 'items') IS DISTINCT FROM 'array' OR jsonb_array_length(data -> 'items') NOT BETWEEN 1 AND 40 THEN
            RAISE EXCEPTION 'Invalid gallery data' USING ERRCODE = '22023';
        END IF;
        FOR element IN SELECT value FROM jsonb_array_elements(data -> 'items') LOOP
            answers := answers || jsonb_build_array(public.orvanta_gallery_prepare(job, element, true));
        END LOOP;
        RETURN answers;
    ELSIF p_action = 'enqueue' THEN
        SELECT * INTO item FROM public.gallery_job_items i
         WHERE i.job_id = job.id AND i.source_token = data ->> 'source_token' AND i.digest = data ->> 'digest';
        IF NOT FOUND THEN
            RAISE EXCEPTION 'GALLERY_ITEM_NOT_FOUND';
        END IF;
        IF item.state = 'uploading' THEN
            IF NOT EXISTS (SELECT 1 FROM storage.objects o
                            WHERE o.bucket_id = 'gallery-analysis'
                              AND o.name = job.owner_id::text || '/' || job.id::text || '/' || item.digest || '.jpg') THEN
                RAISE EXCEPTION 'GALLERY_UPLOAD_MISSING';
            END IF;
            UPDATE public.gallery_job_items SET state = 'waiting' WHERE job_id = job.id AND ordinal = item.ordinal;
        END IF;
        RETURN NULL;
    ELSIF p_action IN ('results', 'transfers') THEN
        IF jsonb_typeof(data -> 'after') = 'number' THEN
            after := greatest(least(trunc((data ->> 'after')::numeric), 9223372036854775806), 0)::bigint;
        ELSE
            after := 0;
        END IF;
        IF p_action = 'results' THEN
            RETURN coalesce((
                SELECT jsonb_agg(entry ORDER BY (entry ->> 'ordinal')::bigint) FROM (
                    SELECT jsonb_build_object(
                               'ordinal', i.result_ordinal, 'source_token', i.source_token, 'digest', i.digest,
                               'state', i.state)
                           || CASE WHEN i.result IS NULL THEN '{}'::jsonb
                                   ELSE jsonb_build_object('result', i.result) END AS entry
                      FROM public.gallery_job_items i
                     WHERE i.job_id = job.id AND i.result_ordinal > after
                     ORDER BY i.result_ordinal
                     LIMIT 100) page), '[]'::jsonb);
        END IF;
        RETURN coalesce((
            SELECT jsonb_agg(entry ORDER BY (entry ->> 'ordinal')::bigint) FROM (
                SELECT jsonb_build_object('ordinal', i.ordinal, 'source_token', i.source_token, 'digest', i.digest,
                                          'received', i.state <> 'uploading', 'reusable', true) AS entry
                  FROM public.gallery_job_items i
                 WHERE i.job_id = job.id AND i.ordinal > after
                 ORDER BY i.ordinal
                 LIMIT 1000) page), '[]'::jsonb);
    END IF;

    -- "status": the next step of the work, then the job as it stands.
    IF NOT job.interrupted AND NOT settings.paused
       AND (settings.blocked_until IS NULL OR settings.blocked_until <= now()) THEN
        FOR item IN
            SELECT * FROM public.gallery_job_items i
             WHERE i.job_id = job.id AND i.state = 'waiting'
             ORDER BY i.ordinal
             LIMIT settings.step
        LOOP
            IF EXISTS (SELECT 1 FROM dev.gallery_failing_digests f WHERE f.digest = item.digest) THEN
                v_state := 'failed';
                outcome := NULL;
            ELSIF item.metadata_only THEN
                v_state := 'done';
                outcome := jsonb_build_object('locations',
                                              public.orvanta_gallery_capture_locations(item.latitude, item.longitude));
            ELSE
                v_state := 'done';
                outcome := jsonb_build_object('locations', coalesce(
                    (SELECT f.locations FROM dev.gallery_fixtures f WHERE f.digest = item.digest), '[]'::jsonb));
                IF item.recognition_schema = 2 THEN
                    outcome := outcome || jsonb_build_object('recognition_schema', 2);
                END IF;
            END IF;
            job.next_result := job.next_result + 1;
            UPDATE public.gallery_job_items
               SET state = v_state, result = outcome, result_ordinal = job.next_result
             WHERE job_id = job.id AND ordinal = item.ordinal;
            finished := finished + 1;
        END LOOP;
        IF finished > 0 THEN
            UPDATE public.gallery_jobs SET next_result = job.next_result WHERE id = job.id;
        END IF;
    END IF;

    SELECT count(*) FILTER (WHERE i.state <> 'uploading') AS uploaded,
           count(*) FILTER (WHERE i.state IN ('done', 'failed')) AS done,
           count(*) FILTER (WHERE i.state = 'failed') AS failed,
           count(*) FILTER (WHERE i.state IN ('uploading', 'waiting')) AS open,
           count(*) FILTER (WHERE i.state = 'waiting') AS waiting
      INTO counts
      FROM public.gallery_job_items i WHERE i.job_id = job.id;
    RETURN jsonb_build_object(
        'status', CASE WHEN job.interrupted THEN 'interrupted'
                       WHEN job.sealed AND counts.open = 0 THEN 'done'
                       WHEN settings.paused OR settings.blocked_until > now() THEN 'paused'
                       ELSE 'working' END,
        'receipt_ledger', 1,
        'sealed', job.sealed,
        'uploaded', counts.uploaded,
        'done', counts.done,
        'total', job.total,
        'failed', counts.failed,
        'mean_seconds', NULL,
        'blocked_until', CASE WHEN settings.blocked_until > now() THEN settings.blocked_until END);
END
$$;
REVOKE EXECUTE ON FUNCTION public.gallery_job(text, text, jsonb) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.gallery_job(text, text, jsonb) TO authenticated;
