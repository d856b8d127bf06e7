-- An image item of the photo-folder job that carries a capture position is placed by it: only the
-- images without a development fixture and without a position find nothing here. Before, an image
-- item answered from the fixtures alone, so a single photo sent with its point was never placed.

CREATE OR REPLACE FUNCTION public.gallery_job(p_action text DEFAULT NULL, p_job text DEFAULT NULL, p_data jsonb DEFAULT NULL)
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
                -- A development fixture of the digest stands for what a recognition would see in
                -- the image; without one, an image that carries its capture position is placed
                -- by that position, as a metadata item is.
                v_state := 'done';
                outcome := jsonb_build_object('locations', coalesce(
                    (SELECT f.locations FROM dev.gallery_fixtures f WHERE f.digest = item.digest),
                    public.orvanta_gallery_capture_locations(item.latitude, item.longitude)));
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
