/*
 * Supplies the SQL text that creates and removes the document-text index, with a separate list for
 * each engine. Nothing is executed here. The create lists are ordered by dependency: on PostgreSQL
 * the index needs its table and the trigger needs its function.
 */
#include "db/fulltextschema.h"

using namespace Qt::StringLiterals;

namespace schema {

QStringList fullTextStatements(bool sqlite)
{
    // SQLite keeps the terms in a second table, so its trigger deletes from both by the same row
    // id; PostgreSQL holds them in the DOCTEXT row, where one delete is enough.
    if (sqlite)
        return {
            u"CREATE TABLE DOCTEXT (DOCID INTEGER PRIMARY KEY, IDTHISFULL TEXT NOT NULL, STATE INTEGER NOT NULL, "
            "NOTE TEXT, INDEXED TEXT, BODY TEXT) STRICT"_s,
            // The terms are Snowball stems that velt computed, separated by blanks: the tokenizer only
            // splits them and must change no letter.
            u"CREATE VIRTUAL TABLE DOCTEXT_FTS USING fts5(TERMS, tokenize = 'unicode61 remove_diacritics 0')"_s,
            u"CREATE TRIGGER DOCTEXT_LISTDOC_DELETE AFTER DELETE ON LISTDOC BEGIN "
            "DELETE FROM DOCTEXT WHERE DOCID = old.VELT_ID; DELETE FROM DOCTEXT_FTS WHERE rowid = old.VELT_ID; END"_s,
        };
    return {
        u"CREATE TABLE DOCTEXT (DOCID BIGINT PRIMARY KEY, IDTHISFULL VARCHAR(32) NOT NULL, STATE INTEGER NOT NULL, "
        "NOTE TEXT, INDEXED TIMESTAMP(3) WITHOUT TIME ZONE, BODY TEXT, TERMS TSVECTOR)"_s,
        u"CREATE INDEX DOCTEXT_TERMS ON DOCTEXT USING GIN (TERMS)"_s,
        u"CREATE FUNCTION VELT_DOCTEXT_DROP() RETURNS trigger LANGUAGE plpgsql AS "
        "$$ BEGIN DELETE FROM DOCTEXT WHERE DOCID = OLD.VELT_ID; RETURN NULL; END $$"_s,
        u"CREATE TRIGGER DOCTEXT_LISTDOC_DELETE AFTER DELETE ON LISTDOC FOR EACH ROW EXECUTE FUNCTION "
        "VELT_DOCTEXT_DROP()"_s,
    };
}

QStringList fullTextDropStatements(bool sqlite)
{
    // The trigger sits on LISTDOC and would outlive DOCTEXT, making later LISTDOC deletes fail on
    // the missing tables.
    if (sqlite)
        return {u"DROP TRIGGER IF EXISTS DOCTEXT_LISTDOC_DELETE"_s, u"DROP TABLE IF EXISTS DOCTEXT_FTS"_s,
                u"DROP TABLE IF EXISTS DOCTEXT"_s};
    // CASCADE also removes the LISTDOC trigger, which depends on the function and would otherwise
    // block its drop.
    return {u"DROP TABLE IF EXISTS DOCTEXT"_s, u"DROP FUNCTION IF EXISTS VELT_DOCTEXT_DROP() CASCADE"_s};
}

} // namespace schema
