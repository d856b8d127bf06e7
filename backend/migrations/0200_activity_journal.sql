-- The per-user activity journal: entries are written only through record_app_activity and read
-- only through app_activity_history, each for the signed-in caller alone.

CREATE TABLE public.app_activity (
    id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
    owner_id uuid NOT NULL REFERENCES auth.users (id) ON DELETE CASCADE,
    occurred_at timestamptz NOT NULL DEFAULT clock_timestamp(),
    kind text NOT NULL CHECK (kind ~ '^[a-z_]{1,40}$'),
    verb text NOT NULL CHECK (verb ~ '^[a-z_]{1,40}$'),
    detail text NOT NULL DEFAULT '' CHECK (detail ~ '^[a-z_]{0,40}$'),
    subject uuid,
    subject_name text,
    fields jsonb NOT NULL DEFAULT '[]' CHECK (jsonb_typeof(fields) = 'array'),
    succeeded boolean NOT NULL DEFAULT true
);
CREATE INDEX ON public.app_activity (owner_id, occurred_at DESC, id DESC);

ALTER TABLE public.app_activity ENABLE ROW LEVEL SECURITY;
REVOKE ALL ON public.app_activity FROM PUBLIC, anon, authenticated;

-- Writes one entry for the caller. A subject names one of the caller's places or tours; its name is
-- kept with the entry so the log still reads well after the place is gone.
CREATE FUNCTION public.record_app_activity(p_kind text, p_verb text, p_detail text DEFAULT '',
                                           p_subject text DEFAULT NULL, p_succeeded boolean DEFAULT true)
    RETURNS void
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
DECLARE
    caller uuid := auth.uid();
    subject_id uuid;
    name text;
BEGIN
    IF caller IS NULL THEN
        RAISE EXCEPTION 'Sign in required' USING ERRCODE = '42501';
    END IF;
    IF coalesce(p_kind, '') !~ '^[a-z_]{1,40}$' OR coalesce(p_verb, '') !~ '^[a-z_]{1,40}$'
       OR coalesce(p_detail, '') !~ '^[a-z_]{0,40}$' THEN
        RAISE EXCEPTION 'Invalid activity' USING ERRCODE = 'PT400';
    END IF;
    IF p_subject ~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$' THEN
        subject_id := p_subject::uuid;
        SELECT p.name INTO name FROM public.places p WHERE p.id = subject_id AND p.owner_id = caller;
        IF name IS NULL THEN
            SELECT t.name INTO name FROM public.tours t WHERE t.id = subject_id AND t.owner_id = caller;
        END IF;
    END IF;
    INSERT INTO public.app_activity (owner_id, kind, verb, detail, subject, subject_name, succeeded)
    VALUES (caller, p_kind, p_verb, coalesce(p_detail, ''), subject_id, name, coalesce(p_succeeded, true));
END
$$;

-- One page of at most 50 of the caller's entries, newest first; with a cursor only the entries
-- after it in that order.
CREATE FUNCTION public.app_activity_history(p_before_at timestamptz DEFAULT NULL, p_before_id uuid DEFAULT NULL)
    RETURNS jsonb
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
DECLARE
    caller uuid := auth.uid();
BEGIN
    IF caller IS NULL THEN
        RAISE EXCEPTION 'Sign in required' USING ERRCODE = '42501';
    END IF;
    RETURN coalesce((
        SELECT jsonb_agg(jsonb_build_object(
                   'id', a.id, 'occurred_at', a.occurred_at, 'kind', a.kind, 'verb', a.verb,
                   'detail', a.detail, 'subject_name', a.subject_name, 'fields', a.fields,
                   'succeeded', a.succeeded) ORDER BY a.occurred_at DESC, a.id DESC)
        FROM (SELECT * FROM public.app_activity e
              WHERE e.owner_id = caller
                AND (p_before_at IS NULL
                     OR (p_before_id IS NULL AND e.occurred_at < p_before_at)
                     OR (e.occurred_at, e.id) < (p_before_at, p_before_id))
              ORDER BY e.occurred_at DESC, e.id DESC
              LIMIT 50) a), '[]'::jsonb);
END
$$;

REVOKE ALL ON FUNCTION public.record_app_activity(text, text, text, text, boolean) FROM PUBLIC;
REVOKE ALL ON FUNCTION public.app_activity_history(timestamptz, uuid) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.record_app_activity(text, text, text, text, boolean) TO authenticated;
GRANT EXECUTE ON FUNCTION public.app_activity_history(timestamptz, uuid) TO authenticated;
