/*
 * Builds a dialog where the user sets a query period, ticks competition indicators in a
 * filterable, sortable grid, and sees sampling options. ContestIndicatorModel shows the dialog's
 * ContestIndicatorTable to the grid through a TitledGridModel proxy. Its selection column reads
 * the table's in-memory flag, so every change to the selection must be followed by toggle or
 * selectionChanged before the grid repaints. The constructor loads the indicators and sets a
 * default period capped at the server time. FormShow reloads when needed and re-ticks shown names
 * after an OK, and Button_OKClick clamps and checks the period and the selection before accepting.
 */
#include "analysis/ui/competition/CompetitionQueryDialog.h"

#include "analysis/ui/widgets/PeriodPickers.h"
#include "analysis/ui/competition/QuickIndicatorSelection.h"
#include "common/db/Connection.h"
#include "common/db/SqlRoutines.h"
#include "common/seams/Notifier.h"
#include "common/text/TextRoutines.h"
#include "common/ui/FieldFormat.h"
#include "core/Lookups.h"
#include "core/SqlTemplates.h"
#include "core/Unit_Data.h"
#include "core/ui/widgets/GridRoutines.h"
#include "core/ui/widgets/GroupWindow.h"
#include "core/ui/widgets/TitledGridModel.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace zendrik
{

namespace
{

// kSelect names the field whose column shows the selection flag; kName names the field that the
// filter text matches and whose header gets a star while filtering.
const QString kSelect = QStringLiteral("主要参数");
const QString kName = QStringLiteral("指标名称");
// kLayoutNames and kLayoutCodes are parallel lists: the field at position i of kLayoutNames gets
// kLayoutCodes[i] in ApplyColumnLayout, so both lists must keep the same length and order; for
// example 条件名称 sits at position 4 and gets 1801.
const QStringList kLayoutNames
    = { "序号", "主要参数", "统计过程", "指标名称", "条件名称", "计分方法" };
const QList<int> kLayoutCodes = { 401, 3, 601, 1801, 1801, 1 };

} // namespace

ContestIndicatorModel::ContestIndicatorModel(ContestIndicatorTable &table, QObject *parent)
    : QAbstractTableModel(parent)
    , m_table(table)
{
}

// An empty reset pair makes attached views and the proxy re-read row and column counts after the
// table behind the model was loaded again.
void ContestIndicatorModel::reset()
{
    beginResetModel();
    endResetModel();
}

int ContestIndicatorModel::selectColumn() const
{
    // LoadIndicators treats a negative result as having no selection column.
    return m_table.fieldIndex(kSelect);
}

void ContestIndicatorModel::toggle(int row)
{
    // Rows outside the table are ignored, so an invalid or stale row number changes nothing.
    if (row < 0 || row >= rowCount())
        return;
    m_table.setSelected(row, !m_table.isSelected(row));
    // Only the flipped flag changed, so only that one cell is reported.
    const QModelIndex i = index(row, selectColumn());
    emit dataChanged(i, i);
}

void ContestIndicatorModel::selectionChanged()
{
    // Bulk changes such as select all, the group dialog or added referenced indicators may touch
    // any row, so every cell is reported; the guard avoids building a range for an empty table.
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

int ContestIndicatorModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: a valid parent has no child rows, and the same holds for columns.
    return parent.isValid() ? 0 : m_table.rowCount();
}

int ContestIndicatorModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_table.fields().size());
}

QVariant ContestIndicatorModel::data(const QModelIndex &index, int role) const
{
    // Only display and edit roles are answered; every other role gets an empty QVariant.
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    // The selection column returns the in-memory flag instead of the loaded field value.
    if (index.column() == selectColumn())
        return m_table.isSelected(index.row());
    return m_table.value(index.row(), index.column());
}

QVariant ContestIndicatorModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // Headers are the field names; a section past the end gives an empty string from QList::value.
    return m_table.fields().value(section);
}

TForm_ContestQuery::TForm_ContestQuery(QWidget *owner, const QString &group, TDataModule_Data &data,
    std::function<QStringList()> shownNames)
    : QDialog(owner)
    , m_data(data)
    , m_group(group)
    , m_shownNames(std::move(shownNames))
{
    setObjectName(QStringLiteral("Form_ContestQuery"));
    setWindowTitle(GroupWindow::groupCaption(
        QStringLiteral("指标竞赛数据查询"), GetGroupInfo(data, group, GroupColumnDescription)));
    // Button_GroupClick runs its modal dialog through execDialog, so replacing this function
    // changes how that dialog is run and what result it reports.
    execDialog = [](QDialog &d) { return d.exec(); };

    DateTimePicker_StartD = NewPeriodDateEdit(this, "DateTimePicker_StartD");
    DateTimePicker_StartT = NewPeriodTimeEdit(this, "DateTimePicker_StartT");
    DateTimePicker_EndD = NewPeriodDateEdit(this, "DateTimePicker_EndD");
    DateTimePicker_EndT = NewPeriodTimeEdit(this, "DateTimePicker_EndT");
    auto *period = new QGridLayout;
    period->addWidget(new QLabel(QStringLiteral("开始日期/时间："), this), 0, 0);
    period->addWidget(DateTimePicker_StartD, 0, 1);
    period->addWidget(DateTimePicker_StartT, 0, 2);
    period->addWidget(new QLabel(QStringLiteral("结束日期/时间："), this), 1, 0);
    period->addWidget(DateTimePicker_EndD, 1, 1);
    period->addWidget(DateTimePicker_EndT, 1, 2);
    period->setColumnStretch(3, 1);

    auto *pages = new QTabWidget(this);
    auto *choose = new QWidget(pages);
    choose->setObjectName(QStringLiteral("TabSheet_ZBAndTime"));
    // The data path is m_table, then this model, then the sorting and filtering proxy, then the
    // grid; grid indices are proxy indices and must be mapped to the source before they are used
    // as table rows.
    ADOQuery_ContestQuery = new ContestIndicatorModel(m_table, this);
    DataSource_ContestQuery = new TitledGridModel(this);
    DataSource_ContestQuery->setSourceModel(ADOQuery_ContestQuery);
    DBGrid_ContestQuery
        = NewReadOnlyGrid(choose, QStringLiteral("DBGrid_ContestQuery"), DataSource_ContestQuery);
    DBGrid_ContestQuery->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The event filter lets Space and Enter flip the current row the same way a click does.
    DBGrid_ContestQuery->installEventFilter(this);
    InstallGridWheel(DBGrid_ContestQuery);
    connect(DBGrid_ContestQuery, &QAbstractItemView::clicked, this,
        &TForm_ContestQuery::DBGrid_ContestQueryCellClick);
    connect(DBGrid_ContestQuery->horizontalHeader(), &QHeaderView::sectionClicked, this,
        [this](int column) { SortGridByColumn(DBGrid_ContestQuery, column); });
    Edit_Filter = new QLineEdit(choose);
    Edit_Filter->setObjectName(QStringLiteral("Edit_Filter"));
    connect(Edit_Filter, &QLineEdit::textEdited, this, &TForm_ContestQuery::Edit_FilterChange);
    const auto button = [](QWidget *parent, const char *name, const QString &text) {
        auto *b = new QPushButton(text, parent);
        b->setObjectName(QString::fromLatin1(name));
        // Auto-default is off for every button made here, so pressing Enter in the filter or the
        // grid does not trigger OK or any other button.
        b->setAutoDefault(false);
        return b;
    };
    Button_All = button(choose, "Button_All", QStringLiteral("全选"));
    Button_UnAll = button(choose, "Button_UnAll", QStringLiteral("反选"));
    Button_Group = button(choose, "Button_Group", QStringLiteral("组选择..."));
    connect(Button_All, &QPushButton::clicked, this, [this] { Button_AllClick(true); });
    connect(Button_UnAll, &QPushButton::clicked, this, [this] { Button_AllClick(false); });
    connect(Button_Group, &QPushButton::clicked, this, &TForm_ContestQuery::Button_GroupClick);
    auto *chooseBar = new QHBoxLayout;
    chooseBar->addWidget(new QLabel(QStringLiteral("指标名称："), choose));
    chooseBar->addWidget(Edit_Filter, 1);
    chooseBar->addWidget(Button_All);
    chooseBar->addWidget(Button_UnAll);
    chooseBar->addWidget(Button_Group);
    auto *chooseLayout = new QVBoxLayout(choose);
    chooseLayout->addWidget(DBGrid_ContestQuery, 1);
    chooseLayout->addLayout(chooseBar);
    pages->addTab(choose, QStringLiteral("指标选择"));

    auto *settings = new QWidget(pages);
    settings->setObjectName(QStringLiteral("TabSheet_Set"));
    // Spin boxes range from their low bound to 3600 and start disabled, so they only display
    // values: the 102 interval is 1 to 3600 with 10, the 0 interval is 60 to 3600 with 60.
    const auto spin = [settings](const char *name, int low, int value) {
        auto *s = new QSpinBox(settings);
        s->setObjectName(QString::fromLatin1(name));
        s->setRange(low, 3600);
        s->setValue(value);
        s->setEnabled(false);
        return s;
    };
    SpinEdit_102JG = spin("SpinEdit_102JG", 1, 10);
    SpinEdit_0JG = spin("SpinEdit_0JG", 60, 60);
    const auto check = [settings](const char *name, const QString &text) {
        auto *c = new QCheckBox(text, settings);
        c->setObjectName(QString::fromLatin1(name));
        c->setChecked(true);
        return c;
    };
    CheckBox_Old102 = check("CheckBox_Old102", QStringLiteral("采用原有的第102类统计数据(如果有)"));
    CheckBox_Old0 = check("CheckBox_Old0", QStringLiteral("采用原有的第0类查询数据(如果有)"));
    // CheckBox_Old0 stays ticked but cannot be changed; the other two check boxes start ticked and
    // stay editable.
    CheckBox_Old0->setEnabled(false);
    CheckBox_Old1067
        = check("CheckBox_Old1067", QStringLiteral("采用原有的第106~189类查询数据(如果有)"));
    auto *form = new QFormLayout(settings);
    form->addRow(QStringLiteral("第102类统计数据采样间隔时间(秒)："), SpinEdit_102JG);
    form->addRow(QStringLiteral("第0类统计数据采样间隔时间(秒)："), SpinEdit_0JG);
    form->addRow(CheckBox_Old102);
    form->addRow(CheckBox_Old0);
    form->addRow(CheckBox_Old1067);
    pages->addTab(settings, QStringLiteral("统计设置"));

    Button_OK = button(this, "Button_OK", QStringLiteral("确定"));
    Button_Cancel = button(this, "Button_Cancel", QStringLiteral("取消"));
    connect(Button_OK, &QPushButton::clicked, this, &TForm_ContestQuery::Button_OKClick);
    connect(Button_Cancel, &QPushButton::clicked, this, &TForm_ContestQuery::Button_CancelClick);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button_OK);
    buttons->addWidget(Button_Cancel);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(period);
    layout->addWidget(pages, 1);
    layout->addLayout(buttons);
    resize(640, 480);

    // The preset selection is applied only when the load succeeded, but the grid is repainted
    // either way.
    if (LoadIndicators())
        m_table.presetSelection();
    ADOQuery_ContestQuery->selectionChanged();
    // m_latest caps both date pickers here and both ends of the period in Button_OKClick.
    m_latest = GetServerTime(m_data, true);
    QDateTime start, end;
    DefaultContestPeriod(m_latest, start, end);
    // Only the dates are capped; a time later than the server time on the last day is clamped when
    // OK is pressed.
    for (QDateTimeEdit *e : { DateTimePicker_StartD, DateTimePicker_EndD })
        e->setMaximumDate(m_latest.date());
    setPeriod(start, end);
}

bool TForm_ContestQuery::LoadIndicators()
{
    const bool ok = m_table.load(m_data, m_group);
    // Sort keys are cleared so the freshly loaded rows appear in table order.
    DataSource_ContestQuery->setSortKeys({});
    ADOQuery_ContestQuery->reset();
    FormatFields(DBGrid_ContestQuery);
    // Each field gets the layout code of its name in kLayoutNames, or 0 when the name is not
    // listed; fields ["序号", "备注"] give codes [401, 0].
    QList<int> codes;
    for (const QString &field : m_table.fields()) {
        const int i = IndexOfText(field, kLayoutNames);
        codes << (i < 0 ? 0 : kLayoutCodes[i]);
    }
    ApplyColumnLayout(DBGrid_ContestQuery, m_table.fields(), codes);
    // Titles are cleared and set again because the selection column's index can differ after a
    // load; that column is drawn as a boolean titled 选择.
    DataSource_ContestQuery->clearTitles();
    const int select = ADOQuery_ContestQuery->selectColumn();
    if (select >= 0) {
        DataSource_ContestQuery->setBooleanColumns({ select });
        DataSource_ContestQuery->setTitle(select, QStringLiteral("选择"));
    }
    // The grid is set up even when the load fails; only the result tells the caller.
    return ok;
}

QDateTime TForm_ContestQuery::startTime() const
{
    return QDateTime(DateTimePicker_StartD->date(), DateTimePicker_StartT->time());
}

QDateTime TForm_ContestQuery::endTime() const
{
    return QDateTime(DateTimePicker_EndD->date(), DateTimePicker_EndT->time());
}

void TForm_ContestQuery::setPeriod(const QDateTime &start, const QDateTime &end)
{
    DateTimePicker_StartD->setDate(start.date());
    DateTimePicker_StartT->setTime(start.time());
    DateTimePicker_EndD->setDate(end.date());
    DateTimePicker_EndT->setTime(end.time());
}

void TForm_ContestQuery::showEvent(QShowEvent *event)
{
    // FormShow runs before the base handler, so the filter is reset and the rows are ticked before
    // the dialog appears.
    FormShow();
    QDialog::showEvent(event);
}

void TForm_ContestQuery::FormShow()
{
    // The table is loaded only once, so the ticks made in earlier uses survive reopening.
    if (!m_table.isLoaded())
        LoadIndicators();
    // Clearing the text does not emit textEdited, so the filter is reapplied by a direct call.
    Edit_Filter->clear();
    Edit_FilterChange();
    // Only after an OK (m_okTag 1) and with a callback; rows whose 指标名称 is among the shown names
    // are ticked, and no row is unticked here.
    if (m_okTag == 1 && m_shownNames) {
        const QStringList names = m_shownNames();
        for (int r = 0; r < m_table.rowCount(); ++r)
            if (IndexOfText(m_table.value(r, kName).toString(), names) >= 0)
                m_table.setSelected(r, true);
        ADOQuery_ContestQuery->selectionChanged();
    }
}

bool TForm_ContestQuery::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == DBGrid_ContestQuery && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Space, Return and Enter flip the current row; returning true consumes the key so the
        // view does not also act on it.
        if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
            DBGrid_ContestQueryCellClick(DBGrid_ContestQuery->currentIndex());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TForm_ContestQuery::DBGrid_ContestQueryCellClick(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    // The proxy may sort and filter, so the clicked index is mapped back to the table row before
    // toggling.
    ADOQuery_ContestQuery->toggle(DataSource_ContestQuery->mapToSource(index).row());
}

void TForm_ContestQuery::Button_AllClick(bool all)
{
    // The grid is first sorted by the selection column. With all true every row is ticked;
    // otherwise each flag is inverted, so ticks [yes, no, no] become [no, yes, yes]. Rows hidden
    // by the filter are included.
    SortGridByColumn(DBGrid_ContestQuery, ADOQuery_ContestQuery->selectColumn());
    for (int r = 0; r < m_table.rowCount(); ++r)
        m_table.setSelected(r, all || !m_table.isSelected(r));
    ADOQuery_ContestQuery->selectionChanged();
}

void TForm_ContestQuery::Button_GroupClick()
{
    // The group dialog works on the same table, so it changes the selection directly. On accept
    // the filter and sort are reset so the changed rows are visible, and the grid is repainted
    // even on cancel.
    TForm_ZBCX dialog(this, m_table, m_data);
    if (execDialog(dialog) == QDialog::Accepted) {
        Edit_Filter->clear();
        Edit_FilterChange();
        DataSource_ContestQuery->setSortKeys({});
    }
    ADOQuery_ContestQuery->selectionChanged();
}

void TForm_ContestQuery::Edit_FilterChange()
{
    // The text is written back only when trimming changed it; setText does not emit textEdited, so
    // this does not recurse.
    const QString text = Edit_Filter->text().trimmed();
    if (Edit_Filter->text() != text)
        Edit_Filter->setText(text);
    DataSource_ContestQuery->setFilterKeyColumn(m_table.fieldIndex(kName));
    // The text is escaped and matched literally anywhere in 指标名称; an empty expression shows all
    // rows.
    DataSource_ContestQuery->setFilterRegularExpression(text.isEmpty()
            ? QRegularExpression()
            : QRegularExpression(QRegularExpression::escape(text)));
    const int name = m_table.fieldIndex(kName);
    if (name >= 0)
        DataSource_ContestQuery->setTitle(name, text.isEmpty() ? QString() : u'★' + kName);
}

void TForm_ContestQuery::Button_OKClick()
{
    // Both ends are clamped to m_latest and written back, so the user sees the clamped period even
    // when the check below fails.
    QDateTime start = startTime();
    QDateTime end = endTime();
    if (start > m_latest)
        start = m_latest;
    if (end > m_latest)
        end = m_latest;
    setPeriod(start, end);
    if (!IsContestPeriodValid(start, end)) {
        notifier().error(QStringLiteral("结束时间必须大于开始时间，且时间差不得大于1年！"));
        return;
    }
    // With nothing ticked, OK is allowed only when the group's target table has rows with 统计过程 =
    // 0; the count query runs only when the selection is empty.
    if (m_table.selectedCount() == 0
        && QueryRecordCount(m_data.BuildConnectionString(m_group, GroupColumnMainDatabase, -2),
               QStringLiteral(" Select [序号] From %1 Where [统计过程] = 0")
                   .arg(GroupTableName(m_group, KindTargetSet)))
            == 0) {
        notifier().error(QStringLiteral("未选定任何指标！"));
        return;
    }
    // Referenced indicators may add ticks; their count is reported and the grid repainted.
    const int added = m_table.addReferencedIndicators();
    ADOQuery_ContestQuery->selectionChanged();
    if (added > 0)
        notifier().information(QStringLiteral("自动增补了%1条相关记录查询任务！").arg(added));
    DataSource_ContestQuery->setSortKeys({});
    // m_okTag 1 makes the next FormShow re-tick the indicators the window shows; Cancel sets 0 to
    // skip that.
    m_okTag = 1;
    accept();
}

void TForm_ContestQuery::Button_CancelClick()
{
    m_okTag = 0;
    reject();
}

} // namespace zendrik
