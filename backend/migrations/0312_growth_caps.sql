-- Caps on what one user can pile up for others. How fast they may be sent is limited in the
-- gateway; these bound how many wait at once, whoever writes them (the procedures included).
-- Each refusal answers 429 (SQLSTATE PT429) with a message that says what to do.

-- Open invitation links of one tour.
CREATE FUNCTION public.orvanta_cap_tour_invites() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
BEGIN
    PERFORM pg_advisory_xact_lock(hashtext('tour_invites:' || NEW.tour_id::text));
    IF (SELECT count(*) FROM public.tour_invites i
         WHERE i.tour_id = NEW.tour_id AND i.claimed_by IS NULL AND i.expires_at > now()) >= 50 THEN
        RAISE EXCEPTION 'Too many open invitation links for this tour (at most 50): revoke some first'
            USING ERRCODE = 'PT429';
    END IF;
    RETURN NEW;
END
$$;
CREATE TRIGGER tour_invites_cap BEFORE INSERT ON public.tour_invites
    FOR EACH ROW EXECUTE FUNCTION public.orvanta_cap_tour_invites();

-- Pending invitations of one group.
CREATE FUNCTION public.orvanta_cap_group_invitations() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
BEGIN
    IF NEW.status <> 'pending' OR (TG_OP = 'UPDATE' AND OLD.status = 'pending') THEN
        RETURN NEW;
    END IF;
    PERFORM pg_advisory_xact_lock(hashtext('journey_invitations:' || NEW.group_id::text));
    IF (SELECT count(*) FROM public.journey_members m
         WHERE m.group_id = NEW.group_id AND m.status = 'pending') >= 100 THEN
        RAISE EXCEPTION 'Too many pending invitations in this group (at most 100): wait for answers or remove some'
            USING ERRCODE = 'PT429';
    END IF;
    RETURN NEW;
END
$$;
CREATE TRIGGER journey_members_invitation_cap BEFORE INSERT OR UPDATE OF status ON public.journey_members
    FOR EACH ROW EXECUTE FUNCTION public.orvanta_cap_group_invitations();

-- Pending share requests of one sender, places and tours together.
CREATE FUNCTION public.orvanta_cap_share_requests() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
BEGIN
    IF NEW.status <> 'pending' THEN
        RETURN NEW;
    END IF;
    PERFORM pg_advisory_xact_lock(hashtext('share_requests:' || NEW.owner_id::text));
    IF (SELECT count(*) FROM public.content_shares s WHERE s.owner_id = NEW.owner_id AND s.status = 'pending')
       + (SELECT count(*) FROM public.tour_shares s WHERE s.owner_id = NEW.owner_id AND s.status = 'pending') >= 200 THEN
        RAISE EXCEPTION 'Too many share requests waiting for an answer (at most 200): cancel some first'
            USING ERRCODE = 'PT429';
    END IF;
    RETURN NEW;
END
$$;
CREATE TRIGGER content_shares_request_cap BEFORE INSERT ON public.content_shares
    FOR EACH ROW EXECUTE FUNCTION public.orvanta_cap_share_requests();
CREATE TRIGGER tour_shares_request_cap BEFORE INSERT ON public.tour_shares
    FOR EACH ROW EXECUTE FUNCTION public.orvanta_cap_share_requests();

COMMENT ON FUNCTION public.orvanta_cap_tour_invites() IS 'internal: growth cap';
COMMENT ON FUNCTION public.orvanta_cap_group_invitations() IS 'internal: growth cap';
COMMENT ON FUNCTION public.orvanta_cap_share_requests() IS 'internal: growth cap';
REVOKE ALL ON FUNCTION public.orvanta_cap_tour_invites() FROM PUBLIC, anon;
REVOKE ALL ON FUNCTION public.orvanta_cap_group_invitations() FROM PUBLIC, anon;
REVOKE ALL ON FUNCTION public.orvanta_cap_share_requests() FROM PUBLIC, anon;

-- Every upload sums what its owner stores already (the storage quota).
CREATE INDEX objects_owner_size ON storage.objects (owner) INCLUDE (size);
