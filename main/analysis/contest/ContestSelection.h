#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace zendrik
{

struct ContestDefinition;
class TDataModule_Data;

// The competition indicators a query may select (classes 101 to 189 but 103 to 105), with all
// their TargetSet columns. The selection lives here only; TargetSet is never written.
class ContestIndicatorTable
{
public:
    // False, with a message, when the table cannot be read (the rows are then empty).
    bool load(TDataModule_Data &data, const QString &group);
    bool isLoaded() const { return m_loaded; }

    QStringList fields() const { return m_fields; }
    int fieldIndex(const QString &field) const; // -1 when none; ASCII case ignored
    int rowCount() const { return int(m_rows.size()); }
    QVariant value(int row, const QString &field) const;
    QVariant value(int row, int column) const { return m_rows.value(row).value(column); }
    int rowOfSeq(int seq) const;

    bool isSelected(int row) const { return m_selected.value(row); }
    void setSelected(int row, bool selected) { m_selected[row] = selected; }
    int selectedCount() const;
    QList<int> selectedSeqs() const;

    // Ticks every indicator with a scoring method (the ticked stay), then the referenced ones.
    void presetSelection();
    // Ticks every unticked indicator named "[name]" in the statement (指标计算) or weight
    // statement (状态分析) of a ticked indicator of a class above 106, until none is added;
    // the number ticked.
    int addReferencedIndicators();
    // Ticks the rows whose indicator-group column `column` is true; false when there is none.
    bool selectGroup(const QString &column);
    // Sets the selection to exactly the rows whose `column` is true (false when none is).
    void selectOnlyGroup(const QString &column);
    // Ticks the rows for which `field op value` holds, evaluated by the database with the value
    // bound; false with a message when the condition cannot be evaluated.
    bool selectWhere(
        TDataModule_Data &data, const QString &field, const QString &op, const QString &value);
    // The indicator-group columns: every field beyond the fixed TargetSet columns.
    QStringList groupColumns() const;

    // The run's input: each definition selected exactly when its row is ticked.
    void applyTo(QList<ContestDefinition> &definitions) const;

private:
    QString m_group;
    bool m_loaded = false;
    QStringList m_fields;
    QList<QVariantList> m_rows;
    QList<bool> m_selected;
};

// The operators of a quick-selection condition.
const QStringList &ContestConditionOperators();

// The period a fresh query offers: from the first of the month of now - 10 days to the first
// of the month after that start + 31 days, but not past the day of now.
void DefaultContestPeriod(const QDateTime &now, QDateTime &start, QDateTime &end);
// The end after the start and at most 366 days later.
bool IsContestPeriodValid(const QDateTime &start, const QDateTime &end);

} // namespace zendrik
