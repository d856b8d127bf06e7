-- Profile photos: one record per user naming the object in bucket "profile-photos" and whether
-- other users may see it. Clients reach the records only through the three procedures; others
-- may read a photo object only while its owner shows it.

CREATE TABLE public.profile_photos (
    owner_id uuid PRIMARY KEY REFERENCES auth.users (id) ON DELETE CASCADE,
    path text CHECK (path IS NULL OR path ~ '^[0-9a-f-]{36}/[^/]+\.png$'),
    visible boolean NOT NULL DEFAULT false,
    consent_version text,
    consented_at timestamptz,
    updated_at timestamptz NOT NULL DEFAULT now()
);
ALTER TABLE public.profile_photos ENABLE ROW LEVEL SECURITY;
REVOKE ALL ON public.profile_photos FROM PUBLIC, anon, authenticated;

CREATE FUNCTION public.orvanta_require_user(p_expected uuid) RETURNS uuid
    LANGUAGE plpgsql STABLE
    AS $$
BEGIN
    IF auth.uid() IS NULL THEN
        RAISE EXCEPTION 'Sign in required' USING ERRCODE = '42501';
    END IF;
    IF p_expected IS DISTINCT FROM auth.uid() THEN
        RAISE EXCEPTION 'Account changed' USING ERRCODE = 'PT409';
    END IF;
    RETURN auth.uid();
END
$$;

-- The caller's own record (always, with owner_id, also without a photo), or another user's record
-- while that user shows a photo; null otherwise.
CREATE FUNCTION public.get_profile_photo(p_user uuid DEFAULT NULL) RETURNS jsonb
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
DECLARE
    caller uuid := auth.uid();
    target uuid := coalesce(p_user, auth.uid());
    record public.profile_photos;
BEGIN
    IF caller IS NULL THEN
        RAISE EXCEPTION 'Sign in required' USING ERRCODE = '42501';
    END IF;
    SELECT * INTO record FROM public.profile_photos WHERE owner_id = target;
    IF target = caller THEN
        RETURN jsonb_build_object('owner_id', caller, 'path', record.path, 'visible', coalesce(record.visible, false));
    END IF;
    IF record.owner_id IS NULL OR NOT record.visible OR record.path IS NULL THEN
        RETURN NULL;
    END IF;
    RETURN jsonb_build_object('owner_id', record.owner_id, 'path', record.path, 'visible', true);
END
$$;

-- Points the caller's record at a new object of their own folder, or at none.
CREATE FUNCTION public.set_profile_photo(p_path text, p_expected_user uuid) RETURNS void
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
DECLARE
    caller uuid := public.orvanta_require_user(p_expected_user);
BEGIN
    IF p_path IS NOT NULL AND (split_part(p_path, '/', 1) <> caller::text OR p_path !~ '^[0-9a-f-]{36}/[^/]+\.png$') THEN
        RAISE EXCEPTION 'Invalid profile photo path' USING ERRCODE = 'PT400';
    END IF;
    INSERT INTO public.profile_photos (owner_id, path, visible)
    VALUES (caller, p_path, false)
    ON CONFLICT (owner_id) DO UPDATE
        SET path = excluded.path,
            visible = CASE WHEN excluded.path IS NULL THEN false ELSE public.profile_photos.visible END,
            updated_at = now();
END
$$;

-- Shows or hides the caller's photo; showing needs the current consent version.
CREATE FUNCTION public.set_profile_photo_visibility(p_visible boolean, p_consent_version text, p_expected_user uuid)
    RETURNS void
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
DECLARE
    caller uuid := public.orvanta_require_user(p_expected_user);
BEGIN
    IF coalesce(p_visible, false) AND p_consent_version IS DISTINCT FROM 'profile-photo-visibility-v1' THEN
        RAISE EXCEPTION 'Consent required' USING ERRCODE = 'PT400';
    END IF;
    INSERT INTO public.profile_photos (owner_id, visible, consent_version, consented_at)
    VALUES (caller, coalesce(p_visible, false), p_consent_version, CASE WHEN p_visible THEN now() END)
    ON CONFLICT (owner_id) DO UPDATE
        SET visible = excluded.visible,
            consent_version = coalesce(excluded.consent_version, public.profile_photos.consent_version),
            consented_at = coalesce(excluded.consented_at, public.profile_photos.consented_at),
            updated_at = now();
END
$$;

-- Whether an object of the profile photo bucket is the photo its owner currently shows.
CREATE FUNCTION public.orvanta_profile_photo_shown(object_name text) RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
        SELECT EXISTS (SELECT 1 FROM public.profile_photos p WHERE p.path = object_name AND p.visible)
    $$;

CREATE POLICY objects_shown_profile_photo ON storage.objects FOR SELECT TO authenticated
    USING (bucket_id = 'profile-photos' AND public.orvanta_profile_photo_shown(name));
