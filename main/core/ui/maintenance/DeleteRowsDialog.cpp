/*
 * Builds the row-deletion dialog and the per-kind list of columns its condition may use. The
 * constructor shows the table's TableHint row in read-only edits and sets up the time column, a
 * date range, an optional condition on one column and, for contest tables, keeping whole months.
 * Button_DelClick gathers these into a RowDeletion and opens the group's database. It counts the
 * matching rows, asks for confirmation and deletes them, then refreshes the TableHint row and
 * shows it again.
 */
#include "core/ui/maintenance/DeleteRowsDialog.h"

#include "analysis/UnusedColumns.h"
#include "common/db/Connection.h"
#include "common/db/Dialect.h"
#include "common/seams/Notifier.h"
#include "common/sqltemplates/GroupTableLayout.h"
#include "core/maintenance/DataMaintenance.h"
#include "core/Unit_Data.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QVBoxLayout>

namespace zendrik
{

QStringList DeletionConditionColumns(int kind)
{
    // Any kind not listed, KindAssist among them, gets an empty list, so only "无" is offered.
    switch (kind) {
    case KindTarget:
        return { "时段(h)", "班组", "备注" };
    case KindStateRecord:
        return { "时段(h)", "班组", "指标名称", "统计值", "报警等级", "报警描述", "已确认",
            "备注" };
    case KindContest:
        return { "ID", "序号", "指标名称", "单位", "汇总", "计分系数", "备注" };
    case KindOverLimit:
        return { "指标名称", "单位", "班组", "时长(h)", "极值", "平均值", "超标原因", "录入人员",
            "备注" };
    case KindRunRecord:
        return { "指标名称", "开始班组", "结束班组", "时长(h)", "参数均值", "备注" };
    default:
        return {};
    }
}

TForm_DelData::TForm_DelData(QWidget *owner, TDataModule_Data &data, int kind, const QString &group)
    : QDialog(owner)
    , m_data(data)
    , m_kind(kind)
    , m_group(group)
{
    setObjectName(QStringLiteral("Form_DelData"));
    setWindowTitle(QStringLiteral("清理数据"));

    auto *shown = new QFormLayout;
    // The order matches the Select in ShowTableHint: edit i shows column i.
    const char *labels[]
        = { "数据组", "描述", "数据表", "类型", "数据总量", "最早时间", "最晚时间" };
    for (const char *label : labels) {
        auto *edit = new QLineEdit(this);
        edit->setReadOnly(true);
        edit->setAlignment(Qt::AlignLeft);
        shown->addRow(QString::fromUtf8(label) + u'：', edit);
        m_shown << edit;
    }
    ShowTableHint();

    ComboBox_Time = new QComboBox(this);
    // Assist tables offer a single "时间" entry; the other kinds offer "开始时间", and contest,
    // over-limit and run-record tables also offer "结束时间".
    ComboBox_Time->addItem(
        kind == KindAssist ? QStringLiteral("时间") : QStringLiteral("开始时间"));
    if (kind == KindContest || kind == KindOverLimit || kind == KindRunRecord)
        ComboBox_Time->addItem(QStringLiteral("结束时间"));
    // The range defaults to the server's date minus 730 days up to minus 365 days, using the
    // server's clock rather than the local one.
    const QDate today = data.ServerNow().date();
    DateTimePicker_ST = new QDateEdit(today.addDays(-730), this);
    DateTimePicker_ET = new QDateEdit(today.addDays(-365), this);
    for (QDateEdit *d : { DateTimePicker_ST, DateTimePicker_ET }) {
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        d->setCalendarPopup(true);
    }
    // The tooltips give the times of day the range is meant to cover; only the dates themselves go
    // into the RowDeletion.
    DateTimePicker_ST->setToolTip(QStringLiteral("0:00:00"));
    DateTimePicker_ET->setToolTip(QStringLiteral("23:59:59"));
    ComboBox_Field = new QComboBox(this);
    // Index 0, "无", means no condition; Button_DelClick reads a condition only for an index above
    // 0.
    ComboBox_Field->addItem(QStringLiteral("无"));
    ComboBox_Field->addItems(DeletionConditionColumns(kind));
    ComboBox_CZ = new QComboBox(this);
    ComboBox_CZ->addItems(ConditionOperators());
    ComboBox_CZ->setCurrentIndex(1);
    Edit_Where = new QLineEdit(this);
    Edit_Where->setMaxLength(20);
    Edit_Where->setToolTip(
        QStringLiteral("Like操作：%代表任意多个字符，?代表任意单个字符。字符串需加引号：'"));
    CheckBox_Hold = new QCheckBox(QStringLiteral("保留完整的月查询数据"), this);
    CheckBox_Hold->setChecked(true);
    // Shown only for contest tables; Button_DelClick reads its visibility, so on other kinds the
    // default tick has no effect.
    CheckBox_Hold->setVisible(kind == KindContest);

    auto *box = new QGroupBox(QStringLiteral("删除条件"), this);
    auto *condition = new QFormLayout(box);
    auto *range = new QHBoxLayout;
    range->addWidget(DateTimePicker_ST);
    range->addWidget(new QLabel(QStringLiteral("至"), box));
    range->addWidget(DateTimePicker_ET);
    condition->addRow(ComboBox_Time, range);
    auto *where = new QHBoxLayout;
    where->addWidget(ComboBox_Field);
    where->addWidget(ComboBox_CZ);
    where->addWidget(Edit_Where, 1);
    condition->addRow(QStringLiteral("条件："), where);
    condition->addRow(CheckBox_Hold);

    Button_Del = new QPushButton(QStringLiteral("执行删除操作"), this);
    Button_Close = new QPushButton(QStringLiteral("关闭"), this);
    connect(Button_Del, &QPushButton::clicked, this, &TForm_DelData::Button_DelClick);
    connect(Button_Close, &QPushButton::clicked, this, &QDialog::accept);
    auto *foot = new QHBoxLayout;
    foot->addStretch(1);
    foot->addWidget(Button_Del);
    foot->addWidget(Button_Close);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(shown);
    layout->addWidget(box);
    layout->addLayout(foot);
}

void TForm_DelData::Button_DelClick()
{
    // Reset first, so every early return leaves -1.
    m_deleted = -1;
    RowDeletion del;
    // The table name is the group, an underscore, and the kind's word, as in ShowTableHint.
    del.table = m_group + u'_' + GroupTableKindWord(m_kind);
    // Assist tables always use tm_tag; other kinds use the chosen entry's text as the column name.
    del.timeColumn = m_kind == KindAssist ? QStringLiteral("tm_tag") : ComboBox_Time->currentText();
    del.from = DateTimePicker_ST->date();
    del.to = DateTimePicker_ET->date();
    del.keepWholeMonths = CheckBox_Hold->isVisible() && CheckBox_Hold->isChecked();
    if (ComboBox_Field->currentIndex() > 0) {
        // The value is parsed only when a column is chosen; an unparsable value aborts before any
        // connection is opened.
        if (!ParseConditionValue(Edit_Where->text(), del.value)) {
            notifier().error(QStringLiteral("非法查询条件！\r注意：字符型查询应在头尾加单引号。"));
            return;
        }
        del.column = ComboBox_Field->currentText();
        del.op = ComboBox_CZ->currentText();
    }
    // The second argument is 3 for kinds GroupTableInAssistDatabase accepts and 2 otherwise.
    DbConnection c(
        m_data.BuildConnectionString(m_group, GroupTableInAssistDatabase(m_kind) ? 3 : 2, 0));
    QString error;
    if (!c.open()) {
        notifier().error(QStringLiteral("数据库连接失败！") + c.lastError());
        return;
    }
    QSqlDatabase db = c.database();
    // The same RowDeletion drives the count and the deletion, so the confirmation shows the number
    // of rows the condition matches; a negative count means failure.
    const qint64 count = CountRowsToDelete(db, *c.dialect(), del, &error);
    if (count < 0) {
        notifier().error(QStringLiteral("统计要删除的数据失败，请检查删除条件：\r") + error);
        return;
    }
    // Saying no leaves m_deleted at -1.
    if (!notifier().confirm(
            QStringLiteral("将删除 %1 条数据，继续吗？").arg(count), MsgIcon::Warning))
        return;
    m_deleted = DeleteRows(db, *c.dialect(), del, &error);
    if (m_deleted < 0) {
        notifier().error(QStringLiteral("删除数据失败，没有数据被删除：\r") + error);
        return;
    }
    notifier().information(QStringLiteral("%1 条数据被删除。").arg(m_deleted));
    // The table's hint row is refreshed and shown again, so the edits show the new count and time
    // range.
    RefreshTableHintRow(m_data, del.table);
    ShowTableHint();
}

void TForm_DelData::ShowTableHint()
{
    QSqlQuery q = m_data.NewQuery();
    // The table name is matched without regard to case, by applying Upper to both sides.
    PrepareQuery(q,
        QStringLiteral("Select [数据组],[描述],[数据表],[类型],[数据总量],[最早时间],[最晚时间] "
                       "From [TableHint] Where Upper([数据表])=Upper(?)"),
        { m_group + u'_' + GroupTableKindWord(m_kind) });
    // When the row is missing or the query fails, every edit is cleared.
    const bool found = q.exec() && q.next();
    for (int i = 0; i < m_shown.size(); ++i)
        m_shown.at(i)->setText(found ? q.value(i).toString() : QString());
}

} // namespace zendrik
