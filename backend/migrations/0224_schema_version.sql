-- Every schema change counts up a version, so that a name the gateway does not know costs one
-- small read to find out whether the schema moved on, never a reload of the whole catalogue.
CREATE SEQUENCE realtime.schema_version;
REVOKE ALL ON SEQUENCE realtime.schema_version FROM PUBLIC;

CREATE OR REPLACE FUNCTION realtime.announce_schema_change() RETURNS event_trigger
    LANGUAGE plpgsql
    AS $$
BEGIN
    PERFORM nextval('realtime.schema_version');
    PERFORM pg_notify('pgrst', 'reload schema');
END
$$;
