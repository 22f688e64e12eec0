-- The figures of the archive's statistics, read from indexes in their order.
--
-- The calls of each hour of their calendar fields (an hour from 1970-01-01
-- 00:00 plus one; 0 for the calls whose date is out of range, whose key is
-- -1) with what is summed over them, so that the grouped query over a million
-- calls walks one index without sorting and without reading the table; and
-- each caller's calls with their durations, for the top callers. The page's
-- statistics query these expressions exactly as they are written here.

CREATE INDEX calls_stats_by_hour ON calls (((call_time_key + 3600) / 3600), call_type, rec_duration, call_duration,
    call_time_key);
CREATE INDEX calls_stats_by_caller ON calls (caller_id, call_duration);
