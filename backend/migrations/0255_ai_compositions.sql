-- The AI function's compositions per user, so that its limits hold across restarts of the stand-in:
-- so many a minute and so many a UTC day. Only the function itself (the gateway's own role) reads
-- and writes them; clients reach neither the table nor the procedure.

CREATE TABLE public.ai_compositions (
    id bigserial PRIMARY KEY,
    user_id uuid NOT NULL REFERENCES auth.users (id) ON DELETE CASCADE,
    created_at timestamptz NOT NULL DEFAULT clock_timestamp()
);
CREATE INDEX ON public.ai_compositions (user_id, created_at DESC);

ALTER TABLE public.ai_compositions ENABLE ROW LEVEL SECURITY;
REVOKE ALL ON public.ai_compositions FROM PUBLIC, anon, authenticated;

-- Counts one composition for the user unless a limit is reached: 'daily' when the UTC day already
-- holds p_daily_limit of them, 'rate' when the last minute holds p_per_minute, else 'ok'. Two
-- requests of one user are counted one after the other.
CREATE FUNCTION public.claim_ai_composition(p_user uuid, p_daily_limit integer, p_per_minute integer)
    RETURNS text
    LANGUAGE plpgsql
    SET search_path = public, pg_temp
    AS $$
DECLARE
    day_start timestamptz := date_trunc('day', clock_timestamp() AT TIME ZONE 'UTC') AT TIME ZONE 'UTC';
BEGIN
    PERFORM pg_advisory_xact_lock(hashtext('ai_composition'), hashtext(p_user::text));
    IF (SELECT count(*) FROM public.ai_compositions WHERE user_id = p_user AND created_at >= day_start)
       >= p_daily_limit THEN
        RETURN 'daily';
    END IF;
    IF (SELECT count(*) FROM public.ai_compositions
        WHERE user_id = p_user AND created_at > clock_timestamp() - interval '1 minute') >= p_per_minute THEN
        RETURN 'rate';
    END IF;
    INSERT INTO public.ai_compositions (user_id) VALUES (p_user);
    RETURN 'ok';
END
$$;
REVOKE EXECUTE ON FUNCTION public.claim_ai_composition(uuid, integer, integer) FROM PUBLIC, anon, authenticated;
