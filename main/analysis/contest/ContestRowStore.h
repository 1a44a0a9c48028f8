#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <utility>

namespace zendrik
{

class TDataModule_Data;

// 序号 of a saved score report.
inline constexpr int kScoreReportSeq = 9995;

// One row of a group's Contest table. `values` holds the real columns beyond the fixed ones
// (team values, 汇总, team scores) by their column name; a missing key is not written.
struct ContestRow {
    std::optional<qint64> id;
    QDateTime start;
    QDateTime end;
    int seq = 0;
    QString name;
    QString unit;
    QMap<QString, std::optional<double>> values;
    std::optional<double> weight; // 计分系数
    QString remark; // 备注: not empty on a row changed by hand
    bool pending = false; // changed in a cached store, not yet written
    // Changed by hand: written only where the table still holds the row's values, 计分系数 and
    // 备注 as they were read, so another workstation's change is never overwritten.
    bool byHand = false;

    // The value of `column`, its name compared as the database compares it.
    std::optional<double> value(const QString &column) const;
    void setValue(const QString &column, std::optional<double> v);
};

// The Contest rows of one period, read from and written to the group's main database. Every
// put() reaches the database at once, so that statements over the table see it, unless the
// store is cached: then rows put wait for applyUpdates().
class ContestRowStore
{
public:
    // Rows whose 序号 is in `seqs` (of [start, end] when both are valid), ordered by 序号,
    // then 备注 and ID descending; of rows sharing 序号 and 指标名称 only the first is kept,
    // the others are deleted from the table. False, with a message, when the table cannot be
    // read.
    bool load(TDataModule_Data &data, const QString &group, const QList<int> &seqs,
        const QDateTime &start, const QDateTime &end);

    // The saved score reports (序号 9995) by name descending, then newest first; of reports
    // sharing a name only the newest is kept, the others are deleted.
    bool loadReports(TDataModule_Data &data, const QString &group);

    QList<ContestRow> &rows() { return m_rows; }
    const QList<ContestRow> &rows() const { return m_rows; }
    QString group() const { return m_group; }

    // The row named `name` (ASCII letters without case); -1 when none.
    int indexOf(const QString &name) const;
    // Inserts a row without id (its id is then set) or updates the row's fixed columns, the
    // keys of its `values` and, with `withScoreColumns`, 计分系数 and 备注. False, with a message,
    // on a failure or a column name that cannot be used; also for a row changed by hand that
    // another workstation changed first: the row is then read again and the user told what it
    // holds now.
    bool put(ContestRow &row, bool withScoreColumns = false);
    // The position of the row named `name`, after appending an empty one when there is none.
    int locateOrAppend(const QString &name);

    void setCached(bool cached) { m_cached = cached; }
    bool isCached() const { return m_cached; }
    bool hasPendingRows() const;
    // Writes every pending row with its score columns; false, with a message, at the first
    // failure (the rows not written stay pending).
    bool applyUpdates();

private:
    bool read(TDataModule_Data &data, const QString &group, const QList<int> &seqs,
        const QDateTime &start, const QDateTime &end, const QString &order);
    struct Writer;
    // Reads `row` again after it was found changed by another workstation and says so.
    bool changedElsewhere(ContestRow &row, const QString &table);

    TDataModule_Data *m_data = nullptr;
    QString m_group;
    QList<ContestRow> m_rows;
    bool m_cached = false;
    QHash<qint64, ContestRow> m_stored; // by ID: the rows as the table last held them
    // One connection and its prepared statements serve every put() of the store.
    std::shared_ptr<Writer> m_writer;
};

// The remark of a row changed by hand: "更改前：" and each changed field as name/old value,
// "说明：" and the explanation, "更改人：" and the user, then "||" and the previous remark.
QString ContestChangeLog(const QList<std::pair<QString, QString>> &oldValues,
    const QString &explanation, const QString &user, const QString &previousRemark);

} // namespace zendrik
