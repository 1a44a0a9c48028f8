/*
 * Builds the SQL for browsing or summarising a group's alarm or over-limit ledger table, and the
 * dialog that collects the choices. The dialog decides the table's kind from the word after the
 * first underscore in its name, and fills the time, classify and sum lists to suit. On
 * confirmation it gathers an AlarmQueryChoice, and BuildAlarmQueryStatement turns that into either
 * a detail select or a grouped summary with an optional total row; any item value is bound as a
 * parameter. The statement goes to the openRows callback, and the dialog accepts only if that
 * succeeds. Sum items carry their method in braces, as "[统计值]{平均}", which aggregate and
 * expressionOf take apart.
 */
#include "analysis/ui/alarms/AlarmQueryDialog.h"

#include "analysis/ui/ledger/OverLimitLedger.h"
#include "common/db/Dialect.h"
#include "common/db/SqlRoutines.h"
#include "common/seams/Notifier.h"
#include "common/sqltemplates/GroupTableLayout.h"
#include "common/sqltemplates/Placeholders.h"
#include "common/text/NumberText.h"
#include "core/Lookups.h"
#include "core/Unit_Data.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

namespace zendrik
{

namespace
{

// The index into this list picks the matching SQL function in aggregate, so the order must stay
// sum, average, maximum, minimum. Each name is two characters, which is exactly what aggregate
// reads.
const QStringList kMethods = { QStringLiteral("求和"), QStringLiteral("平均"),
    QStringLiteral("最大"), QStringLiteral("最小") };
// Padded with spaces so they can sit directly between a column name and '?'.
const QStringList kOperators = { QStringLiteral(" = "), QStringLiteral(" > "),
    QStringLiteral(" >= "), QStringLiteral(" < "), QStringLiteral(" <= "), QStringLiteral(" <> "),
    QStringLiteral(" like "), QStringLiteral(" not like ") };
const QString kNone = QStringLiteral("无");
// Quoted, so it can serve as the first classify value of the total row and as the value the Order
// By compares against.
const QString kTotal = QStringLiteral("'总计'");

// Midnight of the day, quoted as 'yyyy-MM-dd 00:00:00'.
QString dayLiteral(const QDate &d)
{
    return u'\'' + QDateTime(d, QTime(0, 0)).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))
        + u'\'';
}

// "Sum(expr)" and the like, by the method in braces.
QString aggregate(const QString &item)
{
    const int brace = item.indexOf(u'{');
    const QString expression = brace < 0 ? item : item.left(brace);
    // Exactly two characters after the brace are read; anything not in kMethods leaves the bare
    // expression. For example, "[时长(h)]{求和}" gives "Sum([时长(h)])".
    const QString method = brace < 0 ? QString() : item.mid(brace + 1, 2);
    static const char *const functions[] = { "Sum(", "Avg(", "Max(", "Min(" };
    const int index = kMethods.indexOf(method);
    if (index < 0)
        return expression;
    return QString::fromLatin1(functions[index]) + expression + u')';
}

QString expressionOf(const QString &item)
{
    const int brace = item.indexOf(u'{');
    return brace < 0 ? item : item.left(brace);
}

// Checks the trimmed text; *value is written even when the result is false.
bool isNumber(const QString &text, double *value = nullptr)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (value)
        *value = v;
    // "inf" and "nan" convert too, but are names here, not numbers.
    return ok && std::isfinite(v) && !text.trimmed().isEmpty();
}

QListWidgetItem *checkItem(QListWidget *list, const QString &text, bool checked)
{
    auto *item = new QListWidgetItem(text, list);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    return item;
}

QStringList checkedTexts(const QListWidget *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == Qt::Checked)
            texts << list->item(i)->text();
    return texts;
}

} // namespace

// A number is rewritten through FormatGeneralFloat. Anything else has its quotes removed and is
// wrapped in single quotes, so "ab'c" becomes "'abc'".
QString NormalizeAlarmQueryValue(const QString &typed)
{
    const QString text = typed.trimmed();
    double v = 0;
    if (isNumber(text, &v))
        return FormatGeneralFloat(v);
    return u'\'' + QString(text).remove(u'\'') + u'\'';
}

AlarmQueryStatement BuildAlarmQueryStatement(const AlarmQueryChoice &choice)
{
    AlarmQueryStatement result;
    const bool item = !choice.itemColumn.isEmpty();
    QVariant bound;
    // Text bound with its quotes removed, so a value that NormalizeAlarmQueryValue turned into
    // 'abc' is matched as abc.
    if (item) {
        double v = 0;
        if (isNumber(choice.itemValue, &v))
            bound = v;
        else
            bound = QString(choice.itemValue).remove(u'\'');
    }
    // The end is moved one day later so the whole end date is covered. Between includes both ends,
    // so records at that next midnight match too. The total query calls this a second time, which
    // adds the bound value again, one for each '?'.
    const auto conditions = [&](bool parenthesised) {
        QString text = QStringLiteral(" Where (") + choice.timeColumn + QStringLiteral(" Between ")
            + dayLiteral(choice.start) + QStringLiteral(" and ") + dayLiteral(choice.end.addDays(1))
            + QStringLiteral(") and ([指标名称]<>'上次检索时间')");
        if (item) {
            const QString test = choice.itemColumn + choice.itemOperator + u'?';
            text += QStringLiteral(" and ") + (parenthesised ? u'(' + test + u')' : test);
            result.params << bound;
        }
        return text;
    };

    QStringList lines;
    if (!choice.summary) {
        lines << QStringLiteral(" Select * ") + QStringLiteral(" From ") + choice.table
                + conditions(true) + QStringLiteral(" Order By ")
                + (choice.orderColumn.isEmpty() ? choice.timeColumn : choice.orderColumn);
        result.sql = lines.join(u'\n');
        return result;
    }

    QString select = QStringLiteral(" Select ");
    for (const QString &c : choice.classify)
        select += c + u',';
    for (const QString &s : choice.sums)
        select += aggregate(s) + QStringLiteral(" as [汇总")
            + QString(expressionOf(s)).remove(u'[').remove(u']') + QStringLiteral("],");
    if (choice.count)
        select += QStringLiteral(" Count(*) as [次数],");
    // Drops the trailing comma. classify and sums must both be non-empty, because the Group By and
    // classify.first() depend on them.
    select.chop(1);
    lines << select + QStringLiteral(" From ") + choice.table + conditions(true)
            + QStringLiteral(" Group By ") + choice.classify.join(u',');
    if (choice.total) {
        // The first classify column gets '总计' and the rest get null, so the union's columns line
        // up with the grouped select. Its column names come from that first select.
        QString totals = QStringLiteral(" Select ");
        for (qsizetype i = 0; i < choice.classify.size(); ++i)
            totals += (i == 0 ? kTotal : QStringLiteral("null")) + u',';
        for (const QString &s : choice.sums)
            totals += aggregate(s) + u',';
        if (choice.count)
            totals += QStringLiteral(" Count(*) ,");
        totals.chop(1);
        lines << QStringLiteral("union all")
              << totals + QStringLiteral(" From ") + choice.table + conditions(false);
    }
    // Wraps the whole union as a derived table A so a single Order By can sort it.
    lines.first().prepend(QStringLiteral(" Select * ") + QStringLiteral(" From ") + u'(');
    // Rows whose first classify value is not '总计' sort first (0) and the total row last (1), then
    // by each classify column.
    QString order = QStringLiteral(") as A") + QStringLiteral(" Order By ")
        + QStringLiteral("case when ") + choice.classify.first() + QStringLiteral("<>") + kTotal
        + QStringLiteral(" then 0 else 1 end");
    for (const QString &c : choice.classify)
        order += u',' + c;
    lines << order;
    result.sql = lines.join(u'\n');
    return result;
}

TForm_AlarmQuery::TForm_AlarmQuery(
    QWidget *owner, const QString &group, const QString &tableName, AlarmQueryOpenFn openRows)
    : QDialog(owner)
    , m_data(*TDataModule_Data::instance())
    , m_group(group)
    , m_table(tableName)
    , m_open(std::move(openRows))
{
    setObjectName(QStringLiteral("Form_AlarmQuery"));
    setWindowTitle(QStringLiteral("查询"));
    const int underscore = m_table.indexOf(u'_');
    // With no underscore, indexOf gives -1 and mid(0) tests the whole table name.
    m_ledger = GroupTableKindOfWord(m_table.mid(underscore + 1)) == KindOverLimit;

    ComboBox_TimeXX = new QComboBox(this);
    ComboBox_TimeXX->setObjectName(QStringLiteral("ComboBox_TimeXX"));
    DateTimePicker_Start = new QDateEdit(this);
    DateTimePicker_Start->setObjectName(QStringLiteral("DateTimePicker_Start"));
    DateTimePicker_End = new QDateEdit(this);
    DateTimePicker_End->setObjectName(QStringLiteral("DateTimePicker_End"));
    for (QDateEdit *d : { DateTimePicker_Start, DateTimePicker_End }) {
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        d->setCalendarPopup(true);
    }
    ComboBox_XM = new QComboBox(this);
    ComboBox_XM->setObjectName(QStringLiteral("ComboBox_XM"));
    ComboBox_CZ = new QComboBox(this);
    ComboBox_CZ->setObjectName(QStringLiteral("ComboBox_CZ"));
    ComboBox_CZ->addItems(kOperators);
    Edit_TJ = new QLineEdit(this);
    Edit_TJ->setObjectName(QStringLiteral("Edit_TJ"));
    Edit_TJ->setToolTip(QStringLiteral("%代表多个字符，_代表单个字符"));
    connect(Edit_TJ, &QLineEdit::editingFinished, this, &TForm_AlarmQuery::Edit_TJExit);

    CheckBox_Type = new QCheckBox(QStringLiteral("分类汇总查询"), this);
    CheckBox_Type->setObjectName(QStringLiteral("CheckBox_Type"));
    connect(CheckBox_Type, &QCheckBox::toggled, this, &TForm_AlarmQuery::CheckBox_TypeClick);
    GroupBox_XX = new QGroupBox(this);
    GroupBox_XX->setObjectName(QStringLiteral("GroupBox_XX"));
    CheckListBox_FL = new QListWidget(GroupBox_XX);
    CheckListBox_FL->setObjectName(QStringLiteral("CheckListBox_FL"));
    CheckListBox_Sum = new QListWidget(GroupBox_XX);
    CheckListBox_Sum->setObjectName(QStringLiteral("CheckListBox_Sum"));
    ComboBox_Type = new QComboBox(GroupBox_XX);
    ComboBox_Type->setObjectName(QStringLiteral("ComboBox_Type"));
    ComboBox_Type->addItems(kMethods);
    connect(ComboBox_Type, &QComboBox::activated, this, &TForm_AlarmQuery::ComboBox_TypeChange);
    CheckBox_Count = new QCheckBox(QStringLiteral("汇总计数"), GroupBox_XX);
    CheckBox_Count->setObjectName(QStringLiteral("CheckBox_Count"));
    CheckBox_Count->setChecked(true);
    CheckBox_ZJ = new QCheckBox(QStringLiteral("包含总计"), GroupBox_XX);
    CheckBox_ZJ->setObjectName(QStringLiteral("CheckBox_ZJ"));
    CheckBox_ZJ->setChecked(true);

    auto *inner = new QGridLayout(GroupBox_XX);
    inner->addWidget(new QLabel(QStringLiteral("分类字段："), GroupBox_XX), 0, 0);
    inner->addWidget(new QLabel(QStringLiteral("汇总字段及方式："), GroupBox_XX), 0, 1);
    inner->addWidget(CheckListBox_FL, 1, 0, 3, 1);
    inner->addWidget(CheckListBox_Sum, 1, 1);
    inner->addWidget(ComboBox_Type, 2, 1);
    auto *checks = new QHBoxLayout;
    checks->addWidget(CheckBox_Count);
    checks->addWidget(CheckBox_ZJ);
    inner->addLayout(checks, 3, 1);

    auto *top = new QGridLayout;
    const auto label = [this](const QString &text) { return new QLabel(text, this); };
    top->addWidget(label(QStringLiteral("时间：")), 0, 0);
    top->addWidget(ComboBox_TimeXX, 0, 1);
    top->addWidget(label(QStringLiteral("开始：")), 1, 0);
    top->addWidget(DateTimePicker_Start, 1, 1);
    top->addWidget(label(QStringLiteral("结束：")), 1, 2);
    top->addWidget(DateTimePicker_End, 1, 3);
    top->addWidget(label(QStringLiteral("项目：")), 2, 0);
    top->addWidget(ComboBox_XM, 2, 1);
    top->addWidget(label(QStringLiteral("操作：")), 2, 2);
    top->addWidget(ComboBox_CZ, 2, 3);
    top->addWidget(label(QStringLiteral("  值：")), 3, 0);
    top->addWidget(Edit_TJ, 3, 1, 1, 3);

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *enter = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    enter->setObjectName(QStringLiteral("Button_Enter"));
    enter->setDefault(true);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("Button_Cancel"));
    connect(enter, &QPushButton::clicked, this, &TForm_AlarmQuery::Button_EnterClick);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(CheckBox_Type);
    layout->addWidget(GroupBox_XX);
    layout->addWidget(buttons);

    // Start is the first day of the month of server time minus ten days, so on the 5th of a month
    // it is the first day of the previous month. End is today.
    const QDate start = GetServerTime(m_data, false).addDays(-10).date();
    DateTimePicker_Start->setDate(QDate(start.year(), start.month(), 1));
    DateTimePicker_End->setDate(GetServerTime(m_data, false).date());
    // The checkbox starts unchecked, so this disables the summary widgets.
    CheckBox_TypeClick();
    FillFieldLists();
}

void TForm_AlarmQuery::FillFieldLists()
{
    ComboBox_TimeXX->clear();
    CheckListBox_FL->clear();
    CheckListBox_Sum->clear();
    const auto sum = [this](const QString &expression, int method, bool checked) {
        checkItem(CheckListBox_Sum, expression + u'{' + kMethods[method] + u'}', checked);
    };
    const QString connection = m_data.BuildConnectionString(m_group, GroupColumnMainDatabase, -2);
    QStringList fields;
    GetTableFieldNames(connection, m_table, fields);
    if (m_ledger) {
        ComboBox_TimeXX->addItems({ QStringLiteral("[开始时间]"), QStringLiteral("[结束时间]") });
        // Only the first ledger classify field is checked, because the count is 0 only while that
        // first item is added.
        for (const char *c : { "指标名称", "班组", "超标原因" })
            checkItem(
                CheckListBox_FL, QuoteName(QString::fromUtf8(c)), CheckListBox_FL->count() == 0);
        sum(QStringLiteral("[时长(h)]"), 0, true);
        sum(QStringLiteral("[极值]"), 1, false);
        sum(QStringLiteral("[平均值]"), 1, false);
        // Each responsibility column is summed weighted by [时长(h)].
        for (const QString &f : RenamedResponsibilityColumns(fields))
            sum(QuoteName(f) + QStringLiteral("*[时长(h)]"), 0, true);
        CheckBox_ZJ->setChecked(true);
    } else {
        ComboBox_TimeXX->addItem(QStringLiteral("[开始时间]"));
        // Only the third field, [指标名称], is checked, since the count is 2 only when that item is
        // added.
        for (const char *c : { "时段(h)", "班组", "指标名称", "报警等级", "报警描述", "已确认" })
            checkItem(
                CheckListBox_FL, QuoteName(QString::fromUtf8(c)), CheckListBox_FL->count() == 2);
        sum(QStringLiteral("[统计值]"), 1, true);
        CheckBox_ZJ->setChecked(false);
    }
    ComboBox_TimeXX->setCurrentIndex(0);
    ComboBox_XM->clear();
    // Index 0 means no item condition; Edit_TJExit and Button_EnterClick both test for it.
    ComboBox_XM->addItem(kNone);
    for (const QString &f : fields)
        ComboBox_XM->addItem(QuoteName(f));
    ComboBox_XM->setCurrentIndex(0);
}

// Restores the alarm-table defaults: third classify field, first sum item, counting on, total off.
void TForm_AlarmQuery::SetDefaultSelection()
{
    for (QListWidget *list : { CheckListBox_FL, CheckListBox_Sum })
        for (int i = 0; i < list->count(); ++i)
            list->item(i)->setCheckState(Qt::Unchecked);
    if (CheckListBox_FL->count() > 2)
        CheckListBox_FL->item(2)->setCheckState(Qt::Checked);
    if (CheckListBox_Sum->count() > 0)
        CheckListBox_Sum->item(0)->setCheckState(Qt::Checked);
    CheckBox_Count->setChecked(true);
    CheckBox_ZJ->setChecked(false);
    ComboBox_TimeXX->setCurrentIndex(0);
    ComboBox_XM->setCurrentIndex(0);
    DateTimePicker_End->setDate(GetServerTime(m_data, false).date());
}

void TForm_AlarmQuery::CheckBox_TypeClick()
{
    const bool on = CheckBox_Type->isChecked();
    // Enables or disables every widget inside the summary group, labels included.
    for (QWidget *w : GroupBox_XX->findChildren<QWidget *>())
        w->setEnabled(on);
}

void TForm_AlarmQuery::ComboBox_TypeChange()
{
    QListWidgetItem *item = CheckListBox_Sum->currentItem();
    if (!item)
        return;
    // Keeps the expression and swaps only the braced method for the combo's choice.
    item->setText(expressionOf(item->text()) + u'{' + ComboBox_Type->currentText() + u'}');
}

void TForm_AlarmQuery::Edit_TJExit()
{
    // Values are left as typed when no item column is chosen.
    if (ComboBox_XM->currentIndex() <= 0)
        return;
    Edit_TJ->setText(NormalizeAlarmQueryValue(Edit_TJ->text()));
}

void TForm_AlarmQuery::Button_EnterClick()
{
    AlarmQueryChoice choice;
    choice.summary = CheckBox_Type->isChecked();
    choice.classify = checkedTexts(CheckListBox_FL);
    choice.sums = checkedTexts(CheckListBox_Sum);
    if (choice.summary && (choice.classify.isEmpty() || choice.sums.isEmpty())) {
        notifier().error(QStringLiteral("汇总字段、分类字段均需至少选择一项！"));
        return;
    }
    // Normalises the typed value before it is read, so the value shown in m_kindText matches what
    // gets bound.
    Edit_TJExit();
    choice.table = QuoteName(m_table);
    choice.timeColumn = ComboBox_TimeXX->currentText();
    // Order always follows the first time column, even when the filter uses [结束时间].
    choice.orderColumn = ComboBox_TimeXX->itemText(0);
    choice.start = DateTimePicker_Start->date();
    choice.end = DateTimePicker_End->date();
    choice.count = CheckBox_Count->isChecked();
    choice.total = CheckBox_ZJ->isChecked();
    if (ComboBox_XM->currentIndex() > 0) {
        choice.itemColumn = ComboBox_XM->currentText();
        choice.itemOperator = ComboBox_CZ->currentText();
        choice.itemValue = Edit_TJ->text();
    }
    const AlarmQueryStatement statement = BuildAlarmQueryStatement(choice);
    QString error;
    // With no callback the error text stays empty, yet it is still shown.
    if (!m_open || !m_open(statement.sql, statement.params, error)) {
        notifier().error(error);
        return;
    }
    const QString format = QStringLiteral("yyyy-MM-dd");
    // Shows the day after the end date, which is the upper bound the query used.
    m_periodText = choice.start.toString(format) + QStringLiteral(" ～ ")
        + choice.end.addDays(1).toString(format);
    m_kindText = choice.summary ? QStringLiteral("分类汇总") : QStringLiteral("明细台帐");
    if (!choice.itemColumn.isEmpty())
        m_kindText += u'(' + choice.itemColumn + choice.itemOperator + choice.itemValue + u')';
    accept();
}

} // namespace zendrik
