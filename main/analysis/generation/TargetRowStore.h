#pragma once

#include "analysis/generation/TargetHours.h"
#include "common/db/Connection.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

namespace zendrik
{

class TDataModule_Data;

// One row of a group's Target table as loaded: the key, the team, the remark and the indicator
// cells.
struct TargetRow {
    QDateTime start; // 开始时间
    int hours = 0; // 时段(h), as TargetHours tells it
    QString team; // 班组, empty when NULL
    QString remark; // 备注, empty when NULL
    QList<QVariant> cells; // one per TargetRowStore::columns(); a null QVariant is NULL
};

// The report rows of one group, span and stretch, read from and written to the group's Target
// table on its main database. Every write goes to the table at once, but for the cells written
// inside a batch: those of one row go in one statement, at the latest with commit(). The
// in-memory rows follow at once, so that what a run wrote is seen by the rest of the run (and
// by the window after a reload).
class TargetRowStore
{
public:
    TargetRowStore(TDataModule_Data &data, const QString &group);
    ~TargetRowStore();
    TargetRowStore(const TargetRowStore &) = delete;
    TargetRowStore &operator=(const TargetRowStore &) = delete;

    QString group() const { return m_group; }

    // Reloads for one span and stretch: deletes the span's running rows that a complete period
    // now covers (开始时间 at or before end - span), then loads the span's rows with 开始时间 in
    // [start, end] (spans below 672: also its running rows unless `monthRows`; with
    // `monthRows`: also rows of 672 to 744 hours), ordered by their end time, then start;
    // of the running rows only the newest stays loaded. Pending rows of the span (a run's
    // complete periods before it finished) are loaded (not with `monthRows`) and never
    // deleted here; no other span's row is deleted or loaded (TargetHours tells them). The
    // indicator columns are those of the report column list present in the table. False, with
    // error(), when the table cannot be read (the rows are then empty).
    bool load(int span, const QDateTime &start, const QDateTime &end, bool monthRows = false);

    int span() const { return m_span; }
    // What the loaded span takes each 时段(h) for, given the spans the table held.
    const TargetHours &kinds() const { return m_kinds; }
    const QStringList &columns() const { return m_columns; }
    // Position of an indicator column (letter case ignored); -1 when not loaded.
    int columnIndex(const QString &name) const;
    const QList<TargetRow> &rows() const { return m_rows; }
    // First row whose 开始时间 is `start` (any 时段(h)); -1 when none.
    int find(const QDateTime &start) const;
    // Every row whose 开始时间 is `start`, in load and insert order.
    QList<int> findAll(const QDateTime &start) const;

    // Writes between begin() and commit() reach the disk together; a batch left open is
    // rolled back with the store, so a killed run leaves whole batches only.
    bool begin();
    bool commit();
    // On a server that workstations share: the batch's rows written so far reach the table now,
    // its cells stay held for commit(), and the next write opens the batch's transaction again,
    // so that no transaction waits idle through a computation while holding rows. Nothing on
    // SQLite, where a commit costs a write to the disk.
    bool commitKeepingCells();

    // Inserts a row with no cells set; its index, -1 on failure (error()). A running row
    // replaces the span's running rows of the same start with as many minutes or fewer (an
    // earlier run's, not loaded for a long span).
    int insertRow(const QDateTime &start, int hours, const QString &team);
    // Sets 时段(h) of row `index`; false on failure.
    bool setHours(int index, int hours);
    // Makes running row `index` a complete row of `hours`: its cells held running values, so
    // all but those of `kept` columns become NULL and are computed again.
    bool completeRow(int index, int hours, const QStringList &kept);
    // Writes one cell (a null value writes NULL); false on failure. Inside a batch the row's
    // cells are written together later: a failure then shows in commit(). `asRead`: written at
    // once, only where the cell still holds what was read; a cell that another workstation
    // changed first keeps its value, which the row takes, and error() says so.
    bool setCell(int index, const QString &column, const QVariant &value, bool asRead = false);
    // The same by the column's position in columns().
    bool setCell(int index, int column, const QVariant &value, bool asRead = false);
    // Rows of the loaded stretch that hold `pending` in 时段(h) become complete rows of `hours`,
    // in one statement; false on failure.
    bool completePending(int pending, int hours);

    QString error() const { return m_error; }
    // The last failed setCell with `asRead` found its row held by another session past the
    // wait; nothing of it was written and nothing was read again.
    bool rowWasHeld() const { return m_rowHeld; }
    // Rows inserted or changed since the last load, as far as that reached the table.
    int writtenRows() const { return int(m_written.size()); }

private:
    bool openConnection();
    bool openTransaction();
    void endWorkForRefusedCommit(const QString &why);
    bool refusedStatement();
    bool fail(const QString &what, const QString &why);
    bool fail(const QString &what, const QSqlError &why);
    // The statement prepared once per connection under `key`; null when it does not prepare.
    QSqlQuery *prepared(const QString &key, const QString &sql);
    bool run(QSqlQuery *query, const QVariantList &values);
    // Writes the cells of row `index` set since its last write, in one statement.
    bool flushRow(int index);
    bool writeCellAsRead(int index, int column, const QVariant &value);
    bool flush();
    // Counts the row of `start` as written (when its transaction commits, inside one); true.
    bool written(const QDateTime &start);
    // The rows written in the transaction now committed count.
    void committed();

    TDataModule_Data &m_data;
    QString m_group;
    int m_span = 0;
    TargetHours m_kinds;
    QStringList m_columns;
    QList<TargetRow> m_rows;
    QSet<qint64> m_written; // WallSeconds of 开始时间 of the rows written
    QSet<qint64> m_uncommitted; // the same, in the transaction open now
    QString m_error;
    bool m_rowHeld = false;
    bool m_inTransaction = false; // of the batch
    QMultiHash<qint64, int> m_byStart; // by WallSeconds of 开始时间
    std::unique_ptr<DbConnection> m_connection;
    QString m_session; // the connection's session that the statements below were made on
    bool m_inBatch = false;
    QString m_batchError; // the first statement of the open batch that failed
    QDateTime m_start, m_end; // the loaded stretch
    QMap<int, QList<int>> m_unwritten; // row index → columns set but not yet written
    // Declared after the connection: the statements go before it.
    QHash<QString, QSqlQuery> m_statements;
    struct {
        QList<int> columns;
        QString key; // in m_statements
    } m_lastCells; // the cells' UPDATE of the row written last
};

} // namespace zendrik
