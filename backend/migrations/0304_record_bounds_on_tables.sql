-- The bounds of places, stops and planning hold for every writer, also for clients writing the
-- tables directly (the automatic place information updates `web_info` that way) and for the
-- procedures that copy shared content. Rows stored before are left as they are (NOT VALID):
-- only new and changed rows are checked.

ALTER TABLE public.places
    ADD CONSTRAINT places_texts_bounded CHECK (
        char_length(name) <= 1000 AND char_length(address) <= 2000 AND char_length(description) <= 20000
        AND char_length(notes) <= 20000 AND char_length(city) <= 500 AND char_length(country) <= 100
        AND char_length(provider) <= 500 AND char_length(coalesce(provider_id, '')) <= 500
        AND char_length(category) <= 500 AND char_length(icon) <= 500) NOT VALID,
    ADD CONSTRAINT places_maps_bounded CHECK (
        jsonb_array_length(photos) <= 100 AND public.orvanta_json_fits(photos, 131072)
        AND public.orvanta_json_fits(web_info, 65536) AND public.orvanta_json_fits(import_metadata, 65536)
        AND cardinality(tag_ids) <= 1000) NOT VALID,
    ADD CONSTRAINT places_rating_range CHECK (rating BETWEEN 1 AND 5) NOT VALID;

ALTER TABLE public.tour_stops
    ADD CONSTRAINT tour_stops_texts_bounded CHECK (
        char_length(name) <= 1000 AND char_length(address) <= 2000 AND char_length(description) <= 20000
        AND char_length(notes) <= 20000 AND char_length(city) <= 500 AND char_length(country) <= 100
        AND char_length(provider) <= 500 AND char_length(coalesce(provider_id, '')) <= 500
        AND char_length(category) <= 500 AND char_length(icon) <= 500 AND char_length(tour_notes) <= 20000
        AND char_length(coalesce(stop_key, '')) <= 200) NOT VALID,
    ADD CONSTRAINT tour_stops_maps_bounded CHECK (
        jsonb_array_length(photos) <= 100 AND public.orvanta_json_fits(photos, 131072)
        AND public.orvanta_json_fits(web_info, 65536) AND public.orvanta_json_fits(import_metadata, 65536)
        AND public.orvanta_json_fits(connection, 16384)
        AND cardinality(tag_ids) <= 1000 AND cardinality(collection_ids) <= 1000) NOT VALID,
    ADD CONSTRAINT tour_stops_rating_range CHECK (rating BETWEEN 1 AND 5) NOT VALID;

ALTER TABLE public.tours
    ADD CONSTRAINT tours_texts_bounded CHECK (
        char_length(name) <= 1000 AND char_length(mode) <= 50 AND char_length(coalesce(icon, '')) <= 500
        AND duration_days <= 3650) NOT VALID;

ALTER TABLE public.tour_planning
    ADD CONSTRAINT tour_planning_options_bounded CHECK (public.orvanta_json_fits(options, 262144)) NOT VALID;
