CREATE SCHEMA realtime;

-- Committed row changes of the tables that clients may subscribe to. The gateway is told of
-- each by a notification, reads it, delivers it and deletes it.
CREATE UNLOGGED TABLE realtime.changes (
    id bigserial PRIMARY KEY,
    schema_name text NOT NULL,
    table_name text NOT NULL,
    kind text NOT NULL,
    record jsonb,
    old_record jsonb,
    commit_timestamp timestamptz NOT NULL DEFAULT now()
);
REVOKE ALL ON realtime.changes FROM PUBLIC, anon, authenticated;

CREATE FUNCTION realtime.capture_change() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER SET search_path = ''
    AS $$
DECLARE
    change_id bigint;
BEGIN
    INSERT INTO realtime.changes (schema_name, table_name, kind, record, old_record)
    VALUES (TG_TABLE_SCHEMA, TG_TABLE_NAME, TG_OP,
            CASE WHEN TG_OP <> 'DELETE' THEN to_jsonb(NEW) END,
            CASE WHEN TG_OP <> 'INSERT' THEN to_jsonb(OLD) END)
    RETURNING id INTO change_id;
    PERFORM pg_notify('orvanta_realtime', change_id::text);
    RETURN NULL;
END
$$;
REVOKE ALL ON FUNCTION realtime.capture_change() FROM PUBLIC;

-- Lets clients subscribe to the changes of a table.
CREATE FUNCTION realtime.enable_changes(target regclass) RETURNS void
    LANGUAGE plpgsql
    AS $$
BEGIN
    EXECUTE format('DROP TRIGGER IF EXISTS orvanta_realtime_changes ON %s', target);
    EXECUTE format('CREATE TRIGGER orvanta_realtime_changes AFTER INSERT OR UPDATE OR DELETE ON %s '
                   'FOR EACH ROW EXECUTE FUNCTION realtime.capture_change()', target);
END
$$;
REVOKE ALL ON FUNCTION realtime.enable_changes(regclass) FROM PUBLIC;

-- Schema changes made while the gateway runs reach its schema cache.
CREATE FUNCTION realtime.announce_schema_change() RETURNS event_trigger
    LANGUAGE plpgsql
    AS $$
BEGIN
    PERFORM pg_notify('pgrst', 'reload schema');
END
$$;

CREATE EVENT TRIGGER orvanta_schema_changes ON ddl_command_end
    EXECUTE FUNCTION realtime.announce_schema_change();
