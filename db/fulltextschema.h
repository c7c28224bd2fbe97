#pragma once

#include <QStringList>
#include <QStringView>

// The full-text index of documents' texts. It is kept apart from schema::tables(): its index
// objects belong to one engine (an FTS5 table in SQLite, a tsvector with a GIN index in PostgreSQL),
// so velt-admin migrate and backup do not carry it; `velt-admin index --all` builds it again.
namespace schema {

// One row per indexed document, keyed by the document's row id (LISTDOC.VELT_ID).
inline constexpr QStringView kDocTextTable = u"DOCTEXT";
// SQLite only: the FTS5 table whose rowid is DOCTEXT.DOCID.
inline constexpr QStringView kDocTextFtsTable = u"DOCTEXT_FTS";

// DOCTEXT.STATE
inline constexpr int kTextIndexed = 0;
inline constexpr int kTextUnreadable = 1; // NOTE says why; the document is not found by its text

// The tables, index and the trigger that drops a document's text with its LISTDOC row.
QStringList fullTextStatements(bool sqlite);
QStringList fullTextDropStatements(bool sqlite);

} // namespace schema
