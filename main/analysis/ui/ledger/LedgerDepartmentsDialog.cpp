/*
 * Lets the user rename the department responsibility columns of a group's over-limit table. The
 * constructor reads the table's column names into a two-column grid: column 0 holds the current
 * name and is read-only, and column 1 holds the proposed name. The reset button refills column 1
 * with default names by row number. The accept handler checks every proposed name for refused
 * characters before it renames anything. It then renames each changed column with its own ALTER
 * TABLE statement and stops at the first problem, keeping the dialog open.
 */
#include "analysis/ui/ledger/LedgerDepartmentsDialog.h"

#include "analysis/ui/ledger/OverLimitLedger.h"
#include "common/db/Dialect.h"
#include "common/db/SqlRoutines.h"
#include "common/seams/Notifier.h"
#include "common/sqltemplates/GroupTableLayout.h"
#include "common/sqltemplates/SqlNames.h"
#include "core/Lookups.h"
#include "core/SqlTemplates.h"
#include "core/Unit_Data.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace zendrik
{

TForm_AlarmSet::TForm_AlarmSet(QWidget *owner, const QString &group)
    : QDialog(owner)
    , m_data(*TDataModule_Data::instance())
    , m_group(group)
{
    setObjectName(QStringLiteral("Form_AlarmSet"));
    setWindowTitle(QStringLiteral("设置超标超限台账"));
    StringGrid_Field = new QTableWidget(0, 2, this);
    StringGrid_Field->setObjectName(QStringLiteral("StringGrid_Field"));
    StringGrid_Field->setHorizontalHeaderLabels(
        { QStringLiteral("原字段名称"), QStringLiteral("新字段名称") });
    StringGrid_Field->horizontalHeader()->setStyleSheet(QStringLiteral("color: blue"));
    StringGrid_Field->verticalHeader()->hide();
    StringGrid_Field->setColumnWidth(0, 120);
    StringGrid_Field->setColumnWidth(1, 120);
    QStringList fields;
    GetTableFieldNames(m_data.BuildConnectionString(group, GroupColumnMainDatabase, -2),
        GroupTableBareName(group, KindOverLimit), fields);
    const QStringList &fixed = GroupTableFixedColumns(KindOverLimit);
    // A column is listed when it has one of the four default responsibility names, even if it is a
    // fixed column. Any other fixed column is skipped.
    for (const QString &f : fields) {
        if (!IsDefaultResponsibilityName(f) && fixed.contains(f, Qt::CaseInsensitive))
            continue;
        const int row = StringGrid_Field->rowCount();
        StringGrid_Field->insertRow(row);
        auto *old = new QTableWidgetItem(f);
        // The old name is read back when renaming to name the column in the ALTER TABLE, so it
        // must not be editable.
        old->setFlags(old->flags() & ~Qt::ItemIsEditable);
        old->setTextAlignment(Qt::AlignCenter);
        StringGrid_Field->setItem(row, 0, old);
        auto *name = new QTableWidgetItem(f);
        name->setTextAlignment(Qt::AlignCenter);
        StringGrid_Field->setItem(row, 1, name);
    }
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *initially
        = buttons->addButton(QStringLiteral("恢复原始名称"), QDialogButtonBox::ResetRole);
    QPushButton *enter = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    enter->setDefault(true);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    connect(initially, &QPushButton::clicked, this, &TForm_AlarmSet::Button_InitiallyClick);
    connect(enter, &QPushButton::clicked, this, [this] {
        if (Button_EnterClick())
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("部门责任字段名称更改："), this));
    layout->addWidget(StringGrid_Field);
    layout->addWidget(buttons);
}

void TForm_AlarmSet::Button_InitiallyClick()
{
    // Row r gets the default name numbered r + 1, so the third row gets 部门3责任, whatever name it
    // had before.
    for (int r = 0; r < StringGrid_Field->rowCount(); ++r)
        StringGrid_Field->item(r, 1)->setText(QStringLiteral("部门%1责任").arg(r + 1));
}

bool TForm_AlarmSet::Button_EnterClick()
{
    // The check runs on the trimmed name, so leading or trailing spaces are dropped, but a space
    // inside the name is refused. Every row is checked before any rename, so a refused name in the
    // last row leaves all columns unchanged.
    static const QString kRefused = QStringLiteral("()[]{} ");
    QStringList names;
    for (int r = 0; r < StringGrid_Field->rowCount(); ++r) {
        const QString name = StringGrid_Field->item(r, 1)->text().trimmed();
        for (const QChar c : name)
            if (kRefused.contains(c)) {
                notifier().error(QStringLiteral("字段名称不得含有“[](){}”等字符及空格！"));
                return false;
            }
        names << name;
    }
    const QString connection = m_data.BuildConnectionString(m_group, GroupColumnMainDatabase, 0);
    const QString table = GroupTableBareName(m_group, KindOverLimit);
    for (int r = 0; r < names.size(); ++r) {
        const QString old = StringGrid_Field->item(r, 0)->text();
        // An emptied cell keeps the old name, and an unchanged row issues no statement.
        if (names[r].isEmpty() || names[r] == old)
            continue;
        QStringList others;
        // The column list is read again for each row, so it reflects renames already made by
        // earlier rows in this loop.
        GetTableFieldNames(connection, table, others);
        QString problem = SqlNameProblem(names[r]);
        // The column being renamed is skipped by the duplicate test, so a new name that
        // SameColumnName matches only against the column itself is not refused. A problem reported
        // by SqlNameProblem takes precedence over the duplicate message.
        for (const QString &o : others)
            if (problem.isEmpty() && !SameColumnName(o, old) && SameColumnName(o, names[r]))
                problem = QStringLiteral("字段“%1”已经存在！").arg(names[r]);
        // Stopping here keeps the renames already done by earlier rows.
        if (ShowNameProblem(problem))
            return false;
        DbConnection c(connection);
        QString error;
        if (!c.open()
            || !ExecuteSQL(c,
                QStringLiteral(" Alter Table ") + c.dialect()->quoteIdentifier(table)
                    + QStringLiteral(" Rename Column ") + c.dialect()->quoteIdentifier(old)
                    + QStringLiteral(" To ") + c.dialect()->quoteIdentifier(names[r]),
                {}, &error)) {
            notifier().error(error.isEmpty() ? c.lastError() : error);
            return false;
        }
        // Column 0 is updated after each success so the grid matches the table. If a later row
        // fails and the user retries, this row is not renamed a second time from its old name.
        StringGrid_Field->item(r, 0)->setText(names[r]);
    }
    return true;
}

} // namespace zendrik
