#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace zendrik
{

class TDataModule_Data;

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

    // The value of `column`, its name compared as the database compares it.
    std::optional<double> value(const QString &column) const;
    void setValue(const QString &column, std::optional<double> v);
};

// The Contest rows of one period, read from and written to the group's main database. Every
// put() reaches the database at once (it commits), so that statements over the table see it.
class ContestRowStore
{
public:
    // Rows of [start, end] whose 序号 is in `seqs`, ordered by 序号, then 备注 and ID
    // descending; of rows sharing 序号 and 指标名称 only the first is kept, the others are
    // deleted from the table. False, with a message, when the table cannot be read.
    bool load(TDataModule_Data &data, const QString &group, const QList<int> &seqs,
        const QDateTime &start, const QDateTime &end);

    QList<ContestRow> &rows() { return m_rows; }
    const QList<ContestRow> &rows() const { return m_rows; }
    QString group() const { return m_group; }

    // The row named `name` (ASCII letters without case); -1 when none.
    int indexOf(const QString &name) const;
    // Inserts a row without id (its id is then set) or updates the row's fixed columns, the
    // keys of its `values` and, with `withScoreColumns`, 计分系数. False, with a message, on a
    // failure or a column name that cannot be used.
    bool put(ContestRow &row, bool withScoreColumns = false);
    // The position of the row named `name`, after appending an empty one when there is none.
    int locateOrAppend(const QString &name);

private:
    struct Writer;

    TDataModule_Data *m_data = nullptr;
    QString m_group;
    QList<ContestRow> m_rows;
    // One connection and its prepared statements serve every put() of the store.
    std::shared_ptr<Writer> m_writer;
};

} // namespace zendrik
