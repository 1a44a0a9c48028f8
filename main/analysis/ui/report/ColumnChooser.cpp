/*
 * Builds the column chooser dialog and runs its two modes. fillLists fills the column list either
 * from the grid's columns or from the group's target-set indicators, and fills the group list from
 * the target-set table's non-fixed columns. In indicator mode m_numbers is kept parallel to the
 * column list. Quick selection in Button_SelectDoClick only adds checks after an optional clear,
 * matching list items by their text. Button_OKClick reads the list back by position, so the item
 * order fillLists made must not change.
 */
#include "analysis/ui/report/ColumnChooser.h"

#include "common/db/Connection.h"
#include "common/sqltemplates/GroupTableLayout.h"
#include "common/sqltemplates/Placeholders.h"
#include "common/text/TextRoutines.h"
#include "core/Lookups.h"
#include "core/SqlTemplates.h"
#include "core/Unit_Data.h"
#include "core/ui/widgets/GridRoutines.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableView>
#include <QVBoxLayout>

namespace zendrik
{

namespace
{

void SetAll(QListWidget *list, bool invert)
{
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem *item = list->item(i);
        // With invert each item flips its state; without it every item is checked, so the "全选"
        // buttons never uncheck anything.
        const bool on = invert ? item->checkState() != Qt::Checked : true;
        item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
}

QListWidgetItem *AddCheckItem(QListWidget *list, const QString &text, bool checked)
{
    auto *item = new QListWidgetItem(text, list);
    item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    return item;
}

} // namespace

TForm_SetColVisible::TForm_SetColVisible(
    QWidget *owner, QTableView *grid, const QString &selection, const QString &group)
    : QDialog(owner)
    , m_data(*TDataModule_Data::instance())
    , m_group(group)
    , m_grid(grid)
{
    setObjectName(QStringLiteral("Form_SetColVisible"));
    setWindowTitle(
        QStringLiteral("配置列{") + GetGroupInfo(m_data, group, GroupColumnDescription) + u'}');
    setToolTip(group);
    resize(544, 392);

    auto button = [this](const char *name, const QString &text) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        return b;
    };
    auto check = [this](const char *name, const QString &text, bool on) {
        auto *c = new QCheckBox(text, this);
        c->setObjectName(QString::fromLatin1(name));
        c->setChecked(on);
        return c;
    };
    Label1 = new QLabel(QStringLiteral("选择显示列："), this);
    CheckListBox_Col = new QListWidget(this);
    CheckListBox_Col->setObjectName(QStringLiteral("CheckListBox_Col"));
    Button_All = button("Button_All", QStringLiteral("全选"));
    Button_UnAll = button("Button_UnAll", QStringLiteral("反选"));
    Button_OK = button("Button_OK", QStringLiteral("确定"));
    Button_OK->setDefault(true);
    Button_CanCel = button("Button_CanCel", QStringLiteral("取消"));
    GroupBox_Select = new QGroupBox(QStringLiteral("快速选择"), this);
    CheckBox_Clear = check("CheckBox_Clear", QStringLiteral("清除原有选择"), true);
    CheckBox_Common = check("CheckBox_Common", QStringLiteral("选择所有通用列"), true);
    CheckBox_Mian = check("CheckBox_Mian", QStringLiteral("选择所有主要参数"), false);
    CheckBox_Group = check("CheckBox_Group", QStringLiteral("指标组选择"), true);
    CheckListBox_Group = new QListWidget(this);
    CheckListBox_Group->setObjectName(QStringLiteral("CheckListBox_Group"));
    Button_GroupAll = button("Button_GroupAll", QStringLiteral("全选"));
    Button_GroupUnAll = button("Button_GroupUnAll", QStringLiteral("反选"));
    CheckBox_Name = check("CheckBox_Name", QStringLiteral("列名称过滤选择"), false);
    Edit_Filter = new QLineEdit(this);
    Edit_Filter->setObjectName(QStringLiteral("Edit_Filter"));
    // Starts disabled to match CheckBox_Name's initial unchecked state, since toggled fires only
    // on a change and the connection below cannot set it.
    Edit_Filter->setEnabled(false);
    Button_SelectDo = button("Button_SelectDo", QStringLiteral("执行选择"));

    auto *left = new QVBoxLayout;
    left->addWidget(Label1);
    left->addWidget(CheckListBox_Col, 1);
    auto *leftButtons = new QHBoxLayout;
    leftButtons->addWidget(Button_All);
    leftButtons->addWidget(Button_UnAll);
    left->addLayout(leftButtons);

    auto *quick = new QVBoxLayout(GroupBox_Select);
    quick->addWidget(CheckBox_Clear);
    quick->addWidget(CheckBox_Common);
    quick->addWidget(CheckBox_Mian);
    quick->addWidget(CheckBox_Group);
    quick->addWidget(CheckListBox_Group, 1);
    auto *groupButtons = new QHBoxLayout;
    groupButtons->addWidget(Button_GroupAll);
    groupButtons->addWidget(Button_GroupUnAll);
    quick->addLayout(groupButtons);
    quick->addWidget(CheckBox_Name);
    quick->addWidget(Edit_Filter);
    quick->addWidget(Button_SelectDo);

    auto *right = new QVBoxLayout;
    right->addWidget(GroupBox_Select, 1);
    auto *closing = new QHBoxLayout;
    closing->addWidget(Button_OK);
    closing->addWidget(Button_CanCel);
    right->addLayout(closing);

    auto *layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addLayout(right, 1);

    connect(Button_All, &QPushButton::clicked, this, [this] { Button_AllClick(false); });
    connect(Button_UnAll, &QPushButton::clicked, this, [this] { Button_AllClick(true); });
    connect(Button_GroupAll, &QPushButton::clicked, this, [this] { Button_GroupAllClick(false); });
    connect(Button_GroupUnAll, &QPushButton::clicked, this, [this] { Button_GroupAllClick(true); });
    connect(
        Button_SelectDo, &QPushButton::clicked, this, &TForm_SetColVisible::Button_SelectDoClick);
    connect(Button_OK, &QPushButton::clicked, this, &TForm_SetColVisible::Button_OKClick);
    connect(Button_CanCel, &QPushButton::clicked, this, &QDialog::reject);
    // The group list and its buttons are usable only while group selection is on; their checks
    // survive while disabled, but Button_SelectDoClick ignores them when the box is off.
    connect(CheckBox_Group, &QCheckBox::toggled, this, [this](bool on) {
        for (QWidget *w : std::initializer_list<QWidget *> {
                 CheckListBox_Group, Button_GroupAll, Button_GroupUnAll })
            w->setEnabled(on);
    });
    connect(CheckBox_Name, &QCheckBox::toggled, Edit_Filter, &QWidget::setEnabled);

    // Runs last, once every widget it fills exists.
    fillLists(selection);
}

QString TForm_SetColVisible::fieldName(int column) const
{
    // A GridModel gives the field name behind the column; any other model falls back to the header
    // text, which is what checkName later matches against.
    if (auto *model = qobject_cast<GridModel *>(m_grid->model()))
        return model->fieldName(column);
    return m_grid->model()->headerData(column, Qt::Horizontal).toString();
}

void TForm_SetColVisible::fillLists(const QString &selection)
{
    DbConnection c(m_data.BuildConnectionString(m_group, 2, -2));
    QSqlQuery q = NewQuery(c);
    // The query runs in both modes, because its column names feed the group list even when a grid
    // supplies the columns.
    if (ExecQuery(q,
            QStringLiteral(" Select * From ") + GroupTableName(m_group, KindTargetSet)
                + QStringLiteral(" Where [统计过程] Between 1 And 89 And [统计过程] Not In (4,5)"
                                 " Order By [序号]"))) {
        // Every column of the target-set table that is not one of its fixed columns becomes an
        // indicator-group item; a row's value in that column says whether the indicator belongs to
        // the group.
        const QStringList &fixed = GroupTableFixedColumns(KindTargetSet);
        const QSqlRecord fields = q.record();
        for (int i = 0; i < fields.count(); ++i)
            if (IndexOfText(fields.fieldName(i), fixed) < 0)
                AddCheckItem(CheckListBox_Group, fields.fieldName(i), false);
        // Indicator mode only: each row becomes an item and m_numbers gets its 序号 at the same
        // index. An item is checked when selection holds the number in brackets, e.g. selection
        // "[3][7]" checks rows 3 and 7 but not 13. With a grid, the condition fails before next(),
        // so no row is read.
        while (!m_grid && q.next()) {
            m_numbers << q.value(QStringLiteral("序号")).toString();
            AddCheckItem(CheckListBox_Col, q.value(QStringLiteral("指标名称")).toString(),
                selection.contains(u'[' + m_numbers.last() + u']'));
        }
    }
    if (!m_grid)
        return;
    // Grid mode lists the columns in model order, checked when shown; Button_OKClick relies on
    // item i being column i.
    for (int column = 0; column < m_grid->model()->columnCount(); ++column)
        AddCheckItem(CheckListBox_Col, fieldName(column), !m_grid->isColumnHidden(column));
}

void TForm_SetColVisible::Button_AllClick(bool invert)
{
    SetAll(CheckListBox_Col, invert);
}

void TForm_SetColVisible::Button_GroupAllClick(bool invert)
{
    SetAll(CheckListBox_Group, invert);
}

void TForm_SetColVisible::checkName(const QString &name)
{
    for (int i = 0; i < CheckListBox_Col->count(); ++i)
        if (CheckListBox_Col->item(i)->text().compare(name, Qt::CaseInsensitive) == 0) {
            CheckListBox_Col->item(i)->setCheckState(Qt::Checked);
            return;
        }
}

void TForm_SetColVisible::Button_SelectDoClick()
{
    // The steps run in this order, and everything after the clear only adds checks, so the common,
    // main-parameter, group and name selections combine as a union.
    if (CheckBox_Clear->isChecked())
        for (int i = 0; i < CheckListBox_Col->count(); ++i)
            CheckListBox_Col->item(i)->setCheckState(Qt::Unchecked);
    if (CheckBox_Common->isChecked())
        for (const char *name : { "开始时间", "时段(h)", "班组", "备注" })
            checkName(QString::fromUtf8(name));
    const bool mainRows = CheckBox_Mian->isChecked();
    const bool groupRows = CheckBox_Group->isChecked();
    if (mainRows || groupRows) {
        DbConnection c(m_data.BuildConnectionString(m_group, 2, -2));
        QSqlQuery q = NewQuery(c);
        QList<QSqlRecord> rows;
        // Unlike fillLists, this reads every target-set row without filtering; a name that has no
        // list item is simply not found by checkName.
        if (ExecQuery(
                q, QStringLiteral(" Select * From ") + GroupTableName(m_group, KindTargetSet)))
            while (q.next())
                rows << q.record();
        const QString name = QStringLiteral("指标名称");
        if (mainRows)
            for (const QSqlRecord &r : rows)
                if (VariantToBool(r.value(QStringLiteral("主要参数"))))
                    checkName(r.value(name).toString());
        if (groupRows)
            for (int g = 0; g < CheckListBox_Group->count(); ++g) {
                // A row is checked when its value in any checked group column reads as true.
                if (CheckListBox_Group->item(g)->checkState() != Qt::Checked)
                    continue;
                const QString column = CheckListBox_Group->item(g)->text();
                for (const QSqlRecord &r : rows)
                    if (VariantToBool(r.value(column)))
                        checkName(r.value(name).toString());
            }
    }
    if (CheckBox_Name->isChecked()) {
        // The trimmed text is written back so the box shows what was matched. Matching here is
        // case-sensitive, unlike checkName.
        const QString filter = Edit_Filter->text().trimmed();
        Edit_Filter->setText(filter);
        if (!filter.isEmpty())
            for (int i = 0; i < CheckListBox_Col->count(); ++i)
                if (CheckListBox_Col->item(i)->text().contains(filter, Qt::CaseSensitive))
                    CheckListBox_Col->item(i)->setCheckState(Qt::Checked);
    }
}

void TForm_SetColVisible::Button_OKClick()
{
    // Cleared first so that pressing OK again does not append to an earlier result.
    m_result.clear();
    for (int i = 0; i < CheckListBox_Col->count(); ++i) {
        const bool on = CheckListBox_Col->item(i)->checkState() == Qt::Checked;
        // Grid mode hides each column whose item is unchecked. Indicator mode appends the quoted
        // 序号 of each checked item to m_result, in list order.
        if (m_grid)
            m_grid->setColumnHidden(i, !on);
        else if (on)
            m_result += QuoteName(m_numbers.value(i));
    }
    accept();
}

} // namespace zendrik
