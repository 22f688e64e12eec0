#pragma once
// The list's calls a page at a time, in the order of a column, for any
// number of calls: each page is sought in the sort key's index from the last
// call of the page before it (keyset paging), and the calls are counted
// apart, cheaply where the database can (the table's size, the substring
// index alone). Nothing ever reads every call's id.
//
// ListSource is what the list asks a store; SqlListSource answers it from a
// connection with the archive's schema (portable SQL with the dialect's
// search, as ArchiveFilter writes it), the same queries for the local
// archive and the server's. A query running on another thread can be
// interrupted.

#include "archive/ArchivedCall.h"
#include "archive/ArchiveFilter.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <optional>
#include <vector>

namespace kp::archive {

// What the list shows: the filter and the order.
struct ListQuery {
    ArchiveFilter filter;
    int column = 3; // Date/Time
    bool descending = true;

    bool operator==(const ListQuery&) const = default;
};

// A call's place in an order: its sort key's value, then its id.
struct ListKey {
    QVariant value;
    qint64 id = 0;
};

struct ListPage {
    std::vector<ArchivedCall> calls;
    std::vector<ListKey> keys; // one per call
};

class ListSource {
public:
    virtual ~ListSource() = default;
    // The calls that pass `filter`; -1 with *error when the query failed or
    // was interrupted.
    virtual qint64 Count(const ArchiveFilter& filter, QString* error) = 0;
    // Up to `limit` calls in the order of `query`, after `after` (from the
    // start when empty), once `skip` calls are passed over. False with
    // *error when the query failed or was interrupted.
    virtual bool Page(const ListQuery& query, const std::optional<ListKey>& after, qint64 skip, int limit,
                      ListPage* page, QString* error) = 0;
    // The place of call `id` in the order of `query`: how many calls come
    // before it; -1 when it does not pass the filter (or is gone), or with
    // *error when the query failed.
    virtual qint64 Position(const ListQuery& query, qint64 id, QString* error) = 0;
    // From any thread: the query running now stops with an error.
    virtual void Interrupt() = 0;
    // Forgets what was learnt of the calls: they changed.
    virtual void Changed() { }
};

class SqlListSource : public ListSource {
public:
    // Index answers beyond this share of the calls are read in the list's
    // order instead of being fetched and sorted.
    // Measured at 1,000,000 calls: 882 answers fetched and sorted 11 ms,
    // read in order 91 ms; 8,281 answers 52 ms and 18 ms.
    static constexpr int kInOrderShare = 300; // one in 300
    // Calls passed over from a key beyond which a page's seek first finds
    // the last of them through the index alone.
    static constexpr int kNarrowSkip = 100;
    // The newest calls a server's search terms are tried on first, to
    // choose between its trigram indexes and the list's order.
    static constexpr int kTermSample = 10000;

    // `db` stays with the caller and must outlive this. A connection of
    // another dialect than SQLite's is interrupted by a subclass.
    explicit SqlListSource(QSqlDatabase& db, const SqlDialect& dialect = LocalDialect());

    qint64 Count(const ArchiveFilter& filter, QString* error) override;
    bool Page(const ListQuery& query, const std::optional<ListKey>& after, qint64 skip, int limit, ListPage* page,
              QString* error) override;
    qint64 Position(const ListQuery& query, qint64 id, QString* error) override;
    void Interrupt() override;

    // Forgets what was learnt of the calls (their number): they changed.
    void Changed() override
    {
        m_total = -1;
        m_idSpan = -1;
        m_hits = -1;
        m_hitsQuery.clear();
        m_termsPlanFor.clear();
    }

private:
    qint64 Total(QString* error);
    qint64 IndexHits(const QString& indexQuery, QString* error);
    SearchPlan PlanFor(const ArchiveFilter& filter, QString* error);
    // Without a substring index of the program's own (a server): the
    // terms' calls looked up through the database's trigram indexes when one
    // term finds few, else the rows tested in the list's order.
    SearchPlan TermsPlan(const ArchiveFilter& filter, QString* error);

    QSqlDatabase& m_db;
    const SqlDialect& m_dialect;
    void* m_handle = nullptr; // the SQLite connection, for Interrupt
    qint64 m_total = -1;
    qint64 m_idSpan = -1; // the highest id
    QString m_hitsQuery;  // the index query last counted, and its count
    qint64 m_hits = -1;
    QString m_termsPlanFor; // the search last planned by TermsPlan, and its plan
    SearchPlan m_termsPlan = SearchPlan::Indexed;
};

} // namespace kp::archive
