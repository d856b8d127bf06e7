-- Nearby positions are kept only as the centre of a grid cell about as wide as the nearby radius
-- (2 km), and users count as near when their cells touch. Whoever moves their own position
-- around (which the gateway also slows down) learns at most which cell another visible user is
-- in, never where inside it.
CREATE FUNCTION public.orvanta_nearby_cell() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path = public, pg_temp
    AS $$
DECLARE
    step constant double precision := 0.018; -- degrees of latitude: about 2 km
    row_centre double precision;
    column_step double precision;
BEGIN
    row_centre := least(greatest((floor(NEW.latitude / step) + 0.5) * step, -90), 90);
    -- Cells as wide as they are high, up to a few degrees near the poles.
    column_step := step / greatest(cos(radians(row_centre)), 0.005);
    NEW.latitude := row_centre;
    NEW.longitude := least(greatest((floor(NEW.longitude / column_step) + 0.5) * column_step, -180), 180);
    RETURN NEW;
END
$$;
CREATE TRIGGER nearby_presence_cell BEFORE INSERT OR UPDATE OF latitude, longitude ON public.nearby_presence
    FOR EACH ROW EXECUTE FUNCTION public.orvanta_nearby_cell();
COMMENT ON FUNCTION public.orvanta_nearby_cell() IS 'internal: nearby positions as grid cells';
REVOKE ALL ON FUNCTION public.orvanta_nearby_cell() FROM PUBLIC, anon;
UPDATE public.nearby_presence SET latitude = latitude, longitude = longitude;

-- Other visible users in the caller's cell or the eight around it, nearest cell first.
CREATE OR REPLACE FUNCTION public.nearby_cloud_users() RETURNS jsonb
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
DECLARE
    caller uuid := public.orvanta_caller();
    own public.nearby_presence;
BEGIN
    SELECT * INTO own FROM public.nearby_presence WHERE user_id = caller AND expires_at > now();
    IF NOT FOUND THEN
        RETURN '[]'::jsonb;
    END IF;
    -- Centres of touching cells lie at most one cell diagonal (about 2.9 km) apart.
    RETURN coalesce((SELECT jsonb_agg(public.orvanta_sharing_user(near.user_id) ORDER BY near.metres, near.user_id)
        FROM (SELECT o.user_id,
                     2 * 6371000 * asin(sqrt(power(sin(radians(o.latitude - own.latitude) / 2), 2)
                         + cos(radians(own.latitude)) * cos(radians(o.latitude))
                           * power(sin(radians(o.longitude - own.longitude) / 2), 2))) AS metres
              FROM public.nearby_presence o
              WHERE o.user_id <> caller AND o.expires_at > now()) near
        WHERE near.metres <= 3100), '[]'::jsonb);
END
$$;
