-- The visual job of the AI review: its items are images only, and a finished item's result carries
-- recognition schema 2 with what the development fixture of its digest holds (locations, the
-- classification's confidence and the photo types), or no location at all. Nothing is made up.

ALTER TABLE dev.gallery_fixtures
    ADD COLUMN classification_confidence double precision
        CHECK (classification_confidence IS NULL OR classification_confidence BETWEEN 0 AND 1),
    ADD COLUMN photo_types jsonb
        CHECK (photo_types IS NULL OR (jsonb_typeof(photo_types) = 'array' AND photo_types <@ jsonb_build_array(
            'square', 'restaurant', 'bar', 'museum', 'castle', 'monument', 'beach', 'hotel', 'park', 'other')));

CREATE FUNCTION dev.gallery_visual_item()
    RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
DECLARE
    fixture dev.gallery_fixtures;
    visual boolean;
BEGIN
    SELECT j.recognition_schema = 2 INTO visual FROM public.gallery_jobs j WHERE j.id = NEW.job_id;
    IF NOT coalesce(visual, false) THEN
        RETURN NEW;
    END IF;
    IF TG_OP = 'INSERT' THEN
        IF NEW.metadata_only THEN
            RAISE EXCEPTION 'GALLERY_IMAGE_REQUIRED' USING ERRCODE = 'P0001';
        END IF;
        RETURN NEW;
    END IF;
    IF NEW.state = 'done' AND NEW.result IS DISTINCT FROM OLD.result THEN
        SELECT * INTO fixture FROM dev.gallery_fixtures f WHERE f.digest = NEW.digest;
        NEW.result := jsonb_build_object('recognition_schema', 2, 'locations', coalesce(fixture.locations, '[]'::jsonb));
        IF fixture.classification_confidence IS NOT NULL THEN
            NEW.result := NEW.result || jsonb_build_object('classification_confidence', fixture.classification_confidence);
        END IF;
        IF fixture.photo_types IS NOT NULL THEN
            NEW.result := NEW.result || jsonb_build_object('photo_types', fixture.photo_types);
        END IF;
    END IF;
    RETURN NEW;
END
$$;
REVOKE EXECUTE ON FUNCTION dev.gallery_visual_item() FROM PUBLIC;

CREATE TRIGGER gallery_visual_item
    BEFORE INSERT OR UPDATE OF state, result ON public.gallery_job_items
    FOR EACH ROW EXECUTE FUNCTION dev.gallery_visual_item();
