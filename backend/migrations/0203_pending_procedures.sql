-- Procedures of the operation catalogue whose behaviour belongs to features that are not built yet
-- (expense groups, duplicate merging, sharing between users, nearby users, push devices and the
-- imports). They exist with their parameters so that requests reach them; writes answer a clear
-- "not available" error (501), and the lists of things others shared answer empty, because nothing
-- can be shared yet. Each feature replaces its procedures when it arrives.

CREATE FUNCTION public.orvanta_not_available(feature text) RETURNS void
    LANGUAGE plpgsql
    AS $$
BEGIN
    IF auth.uid() IS NULL THEN
        RAISE EXCEPTION 'Sign in required' USING ERRCODE = '42501';
    END IF;
    RAISE EXCEPTION '% is not available yet', feature USING ERRCODE = 'PT501';
END
$$;

CREATE FUNCTION public.orvanta_empty_list() RETURNS jsonb
    LANGUAGE plpgsql STABLE
    AS $$
BEGIN
    IF auth.uid() IS NULL THEN
        RAISE EXCEPTION 'Sign in required' USING ERRCODE = '42501';
    END IF;
    RETURN '[]'::jsonb;
END
$$;

CREATE FUNCTION public.journey_groups_api(p_action jsonb DEFAULT NULL, p_group jsonb DEFAULT NULL, p_data jsonb DEFAULT NULL, p_request jsonb DEFAULT NULL, p_expected jsonb DEFAULT NULL) RETURNS jsonb
    LANGUAGE plpgsql
    AS $$
BEGIN
    PERFORM public.orvanta_not_available('Shared journeys');
    RETURN NULL;
END
$$;

CREATE FUNCTION public.tour_costs_api(p_id jsonb DEFAULT NULL, p_group jsonb DEFAULT NULL, p_action jsonb DEFAULT NULL, p_data jsonb DEFAULT NULL, p_expected jsonb DEFAULT NULL) RETURNS jsonb
    LANGUAGE plpgsql
    AS $$
BEGIN
    PERFORM public.orvanta_not_available('Tour costs');
    RETURN NULL;
END
$$;

CREATE FUNCTION public.delete_journey_group(p_group jsonb DEFAULT NULL, p_expected jsonb DEFAULT NULL) RETURNS jsonb
    LANGUAGE plpgsql
    AS $$
BEGIN
    PERFORM public.orvanta_not_available('Shared journeys');
    RETURN NULL;
END
$$;

CREATE FUNCTION public.find_place_duplicates() RETURNS jsonb
    LANGUAGE plpgsql
    AS $$
BEGIN
    PERFORM public.orvanta_not_available('Duplicate search');
    RETURN NULL;
END
$$;

CREATE FUNCTION public.place_duplicate_merge_plan() RETURNS jsonb
    LANGUAGE plpgsql
    AS $$
BEGIN
    PERFORM public.orvanta_not_available('Duplicate search');
    RETURN NULL;
END
$$;

CREATE FUNCTION public.merge_place_duplicates(p_keep jsonb DEFAULT NULL, p_duplicate jsonb DEFAULT NULL, p_keep_version jsonb DEFAULT NULL, p_duplicate_version jsonb DEFAULT NULL) RETURNS jsonb
    LANGUAGE plpgsql
    AS $$
BEGIN
    PERFORM public.orvanta_not_available('Duplicate merging');
    RETURN NULL;
END
$$;

CREATE FUNCTION public.merge_all_place_duplicates(p_token jsonb DEFAULT NULL) RETURNS jsonb
    LANGUAGE plpgsql
    AS $$
BEGIN
    PERFORM public.orvanta_not_available('Duplicate merging');
    RETURN NULL;
END
$$;

CREATE FUNCTION public.respond_share_request(p_kind jsonb DEFAULT NULL, p_id jsonb DEFAULT NULL, p_accept jsonb DEFAULT NULL) RETURNS jsonb
    LANGUAGE plpgsql
    AS $$
BEGIN
    PERFORM public.orvanta_not_available('Sharing');
    RETURN NULL;
END
$$;

CREATE FUNCTION public.cancel_share(p_kind jsonb DEFAULT NULL, p_id jsonb DEFAULT NULL, p_recipient_id jsonb DEFAULT NULL) RETURNS jsonb
    LANGUAGE plpgsql
    AS $$
BEGIN
    PERFORM public.orvanta_not_available('Sharing');
    RETURN NULL;
END
$$;

CREATE FUNCTION public.request_share(p_kind jsonb DEFAULT NULL, p_content jsonb DEFAULT NULL, p_recipient jsonb DEFAULT NULL, p_permission jsonb DEFAULT NULL, p_label jsonb DEFAULT NULL) RETURNS jsonb
    LANGUAGE plpgsql
    AS $$
BEGIN
    PERFORM public.orvanta_not_available('Sharing');
    RETURN NULL;
END
$$;

CREATE FUNCTION public.create_tour_invite(p_tour_id jsonb DEFAULT NULL, p_permission jsonb DEFAULT NULL) RETURNS jsonb
    LANGUAGE plpgsql
    AS $$
BEGIN
    PERFORM public.orvanta_not_available('Invite links');
    RETURN NULL;
END
$$;

CREATE FUNCTION public.revoke_tour_invite(p_id jsonb DEFAULT NULL) RETURNS jsonb
    LANGUAGE plpgsql
    AS $$
BEGIN
    PERFORM public.orvanta_not_available('Invite links');
    RETURN NULL;
END
$$;

CREATE FUNCTION public.accept_tour_invite(p_token jsonb DEFAULT NULL) RETURNS jsonb
    LANGUAGE plpgsql
    AS $$
BEGIN
    PERFORM public.orvanta_not_available('Invite links');
    RETURN NULL;
END
$$;

CREATE FUNCTION public.register_push_device(p_installation jsonb DEFAULT NULL, p_token jsonb DEFAULT NULL, p_environment jsonb DEFAULT NULL, p_language jsonb DEFAULT NULL, p_user jsonb DEFAULT NULL) RETURNS jsonb
    LANGUAGE plpgsql
    AS $$
BEGIN
    PERFORM public.orvanta_not_available('Push notifications');
    RETURN NULL;
END
$$;

CREATE FUNCTION public.unregister_push_device(p_installation jsonb DEFAULT NULL) RETURNS jsonb
    LANGUAGE plpgsql
    AS $$
BEGIN
    PERFORM public.orvanta_not_available('Push notifications');
    RETURN NULL;
END
$$;

CREATE FUNCTION public.nearby_visibility(p_enabled jsonb DEFAULT NULL) RETURNS jsonb
    LANGUAGE plpgsql
    AS $$
BEGIN
    PERFORM public.orvanta_not_available('Nearby users');
    RETURN NULL;
END
$$;

CREATE FUNCTION public.nearby_cloud_visibility(p_enabled jsonb DEFAULT NULL, p_latitude jsonb DEFAULT NULL, p_longitude jsonb DEFAULT NULL) RETURNS jsonb
    LANGUAGE plpgsql
    AS $$
BEGIN
    PERFORM public.orvanta_not_available('Nearby users');
    RETURN NULL;
END
$$;

CREATE FUNCTION public.nearby_cloud_state() RETURNS jsonb
    LANGUAGE plpgsql
    AS $$
BEGIN
    PERFORM public.orvanta_not_available('Nearby users');
    RETURN NULL;
END
$$;

CREATE FUNCTION public.resolve_nearby(p_token jsonb DEFAULT NULL) RETURNS jsonb
    LANGUAGE plpgsql
    AS $$
BEGIN
    PERFORM public.orvanta_not_available('Nearby users');
    RETURN NULL;
END
$$;

CREATE FUNCTION public.import_places(p_rows jsonb DEFAULT NULL) RETURNS jsonb
    LANGUAGE plpgsql
    AS $$
BEGIN
    PERFORM public.orvanta_not_available('File import');
    RETURN NULL;
END
$$;

CREATE FUNCTION public.import_gallery_places(p_rows jsonb DEFAULT NULL) RETURNS jsonb
    LANGUAGE plpgsql
    AS $$
BEGIN
    PERFORM public.orvanta_not_available('Gallery import');
    RETURN NULL;
END
$$;

CREATE FUNCTION public.sharing_requests() RETURNS jsonb
    LANGUAGE sql STABLE
    AS $$ SELECT public.orvanta_empty_list() $$;

CREATE FUNCTION public.received_content() RETURNS jsonb
    LANGUAGE sql STABLE
    AS $$ SELECT public.orvanta_empty_list() $$;

CREATE FUNCTION public.received_tours() RETURNS jsonb
    LANGUAGE sql STABLE
    AS $$ SELECT public.orvanta_empty_list() $$;

CREATE FUNCTION public.find_sharing_users(p_query jsonb DEFAULT NULL) RETURNS jsonb
    LANGUAGE sql STABLE
    AS $$ SELECT public.orvanta_empty_list() $$;

CREATE FUNCTION public.sharing_history(p_offset jsonb DEFAULT NULL) RETURNS jsonb
    LANGUAGE sql STABLE
    AS $$ SELECT public.orvanta_empty_list() $$;

CREATE FUNCTION public.tour_share_recipients(p_tour jsonb DEFAULT NULL) RETURNS jsonb
    LANGUAGE sql STABLE
    AS $$ SELECT public.orvanta_empty_list() $$;

CREATE FUNCTION public.my_tour_invites(p_tour_id jsonb DEFAULT NULL) RETURNS jsonb
    LANGUAGE sql STABLE
    AS $$ SELECT public.orvanta_empty_list() $$;

CREATE FUNCTION public.nearby_cloud_users() RETURNS jsonb
    LANGUAGE sql STABLE
    AS $$ SELECT public.orvanta_empty_list() $$;
