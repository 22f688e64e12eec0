-- Keeping rules: tags, protection from deletion, and the tag rules applied
-- when calls are archived.
--
-- A tag is named once, whatever the case of its letters (name_folded is the
-- name folded by the program, FoldForSearch); its colour is "#rrggbb". A call
-- has any number of tags; deleting a call or a tag takes its links with it.
-- A tag rule gives its tag to every call from `number` (digits only, as the
-- caller id is kept). A protected call is never deleted until unprotected;
-- the reason is the user's, '' when none was given.

CREATE TABLE tags (
    id {{id}},
    name TEXT NOT NULL,
    name_folded TEXT NOT NULL,
    colour TEXT NOT NULL,
    CONSTRAINT tags_name UNIQUE (name_folded)
);

CREATE TABLE call_tags (
    call_id BIGINT NOT NULL REFERENCES calls (id) ON DELETE CASCADE,
    tag_id BIGINT NOT NULL REFERENCES tags (id) ON DELETE CASCADE,
    PRIMARY KEY (call_id, tag_id)
);
-- The tag filter and the retention's kept tag look calls up by their tag.
CREATE INDEX call_tags_by_tag ON call_tags (tag_id, call_id);

CREATE TABLE tag_rules (
    id {{id}},
    number TEXT NOT NULL,
    tag_id BIGINT NOT NULL REFERENCES tags (id) ON DELETE CASCADE,
    CONSTRAINT tag_rules_once UNIQUE (number, tag_id)
);

ALTER TABLE calls ADD COLUMN protected INTEGER NOT NULL DEFAULT 0;
ALTER TABLE calls ADD COLUMN protect_reason TEXT NOT NULL DEFAULT '';
CREATE INDEX calls_by_protected ON calls (protected);
