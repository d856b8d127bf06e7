-- Account facts and the administrators' user list. Who is an administrator is kept apart from
-- every table a client can read or write; the development tools put users there.

CREATE TABLE public.app_admins (
    user_id uuid PRIMARY KEY REFERENCES auth.users (id) ON DELETE CASCADE,
    created_at timestamptz NOT NULL DEFAULT now()
);
ALTER TABLE public.app_admins ENABLE ROW LEVEL SECURITY;
REVOKE ALL ON public.app_admins FROM PUBLIC, anon, authenticated;

CREATE FUNCTION public.my_account_status() RETURNS jsonb
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
BEGIN
    IF auth.uid() IS NULL THEN
        RAISE EXCEPTION 'Sign in required' USING ERRCODE = '42501';
    END IF;
    RETURN jsonb_build_object(
        'user_id', auth.uid(),
        'is_admin', EXISTS (SELECT 1 FROM public.app_admins a WHERE a.user_id = auth.uid()));
END
$$;

-- One page of 50 registered users, newest first, for administrators only. p_filter "all" is the
-- only list; p_search finds users by a part of their e-mail address.
CREATE FUNCTION public.admin_users(p_filter text DEFAULT 'all', p_search text DEFAULT '',
                                   p_offset integer DEFAULT 0) RETURNS jsonb
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
DECLARE
    pattern text;
    page jsonb;
    registered bigint;
    filtered bigint;
BEGIN
    IF auth.uid() IS NULL THEN
        RAISE EXCEPTION 'Sign in required' USING ERRCODE = '42501';
    END IF;
    IF NOT EXISTS (SELECT 1 FROM public.app_admins a WHERE a.user_id = auth.uid()) THEN
        RAISE EXCEPTION 'Administrator required' USING ERRCODE = '42501';
    END IF;
    IF coalesce(p_filter, 'all') <> 'all' THEN
        RAISE EXCEPTION 'Unknown filter' USING ERRCODE = 'PT400';
    END IF;
    IF length(coalesce(p_search, '')) > 200 THEN
        RAISE EXCEPTION 'Search too long' USING ERRCODE = 'PT400';
    END IF;
    pattern := '%' || replace(replace(replace(lower(btrim(coalesce(p_search, ''))), '\', '\\'), '%', '\%'), '_', '\_') || '%';

    SELECT count(*) INTO registered FROM auth.users;
    SELECT count(*) INTO filtered FROM auth.users u WHERE u.email LIKE pattern;
    SELECT coalesce(jsonb_agg(row ORDER BY row_created DESC NULLS LAST, row_id DESC), '[]'::jsonb) INTO page
    FROM (
        SELECT jsonb_build_object(
                   'id', u.id,
                   'email', u.email,
                   'is_admin', EXISTS (SELECT 1 FROM public.app_admins a WHERE a.user_id = u.id),
                   'created_at', u.created_at,
                   'place_count', (SELECT count(*) FROM public.places p WHERE p.owner_id = u.id),
                   'tour_count', (SELECT count(*) FROM public.tours t WHERE t.owner_id = u.id)) AS row,
               u.created_at AS row_created, u.id AS row_id
        FROM auth.users u
        WHERE u.email LIKE pattern
        ORDER BY u.created_at DESC NULLS LAST, u.id DESC
        OFFSET greatest(coalesce(p_offset, 0), 0)
        LIMIT 50
    ) AS users;

    RETURN jsonb_build_object('registered', registered, 'filtered', filtered, 'users', page);
END
$$;

REVOKE ALL ON FUNCTION public.my_account_status(), public.admin_users(text, text, integer) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.my_account_status(), public.admin_users(text, text, integer) TO authenticated;
