/*
 * Lists the OperateLog rows whose DateTime lies in a date range picked on the toolbar, newest
 * first, read through the configuration connection. The query runs once on construction, over the
 * last seven days by the local clock, and again on each click of the query button. Each run clears
 * the model and its sort, fetches every row, formats the DateTime column with seconds, and lays
 * out the columns and their titles. Export and a filter panel work on the same grid.
 */
#include "core/ui/queries/OperationLogWindow.h"
#include "core/ui/widgets/TitledGridModel.h"

#include "common/db/Dialect.h"
#include "common/seams/Notifier.h"
#include "common/text/TextRoutines.h"
#include "common/ui/FieldFormat.h"
#include "core/Unit_Data.h"
#include "core/ui/widgets/FilterPanel.h"
#include "core/ui/widgets/GridRoutines.h"
#include "core/ui/export/ExportDialog.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace zendrik
{

namespace
{

const QString kDateTime = QStringLiteral("DateTime");
// Column names in display order, each paired with the kLayout entry at the same index. Both go to
// ApplyColumnLayout, and the names also set the shown titles.
const QStringList kColumns
    = { QStringLiteral("ID"), QStringLiteral("Project"), QStringLiteral("Operate"),
          QStringLiteral("Computer"), QStringLiteral("IP"), QStringLiteral("UserName"), kDateTime };
const QList<int> kLayout = { 2, 1201, 601, 1201, 1201, 1501, 1501 };

QDateEdit *datePicker(QWidget *parent, const char *name, const QDate &date)
{
    auto *picker = new QDateEdit(date, parent);
    picker->setObjectName(QString::fromLatin1(name));
    picker->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    picker->setCalendarPopup(true);
    return picker;
}

} // namespace

TForm_UseHint::TForm_UseHint(QWidget *owner, TDataModule_Data &data)
    : QDialog(owner)
    , m_data(data)
{
    setObjectName(QStringLiteral("Form_UseHint"));
    setWindowTitle(QStringLiteral("系统运行日志"));
    // A dialog with only title and close buttons; its size is pinned once the layout is set.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
        | Qt::MSWindowsFixedSizeDialogHint);

    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolButton_Close = AddTextToolButton(ToolBar1, "ToolButton_Close", QStringLiteral("关闭"));
    ToolButton_SaveAs = AddTextToolButton(ToolBar1, "ToolButton_SaveAs", QStringLiteral("导出"));
    ToolBar1->addSeparator();
    ToolButton1 = AddTextToolButton(ToolBar1, "ToolButton1", QStringLiteral("查询"));
    auto *panel = new QWidget(ToolBar1);
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(8, 0, 0, 0);
    const QDate today = QDate::currentDate();
    DateTimePicker_Start = datePicker(panel, "DateTimePicker_Start", today.addDays(-7));
    DateTimePicker_End = datePicker(panel, "DateTimePicker_End", today);
    CheckBox_Filter = new QCheckBox(QStringLiteral("过滤"), panel);
    CheckBox_Filter->setObjectName(QStringLiteral("CheckBox_Filter"));
    row->addWidget(new QLabel(QStringLiteral("开始："), panel));
    row->addWidget(DateTimePicker_Start);
    row->addWidget(new QLabel(QStringLiteral("结束："), panel));
    row->addWidget(DateTimePicker_End);
    row->addWidget(CheckBox_Filter);
    ToolBar1->addWidget(panel);
    execDialog = [](QDialog &d) { return d.exec(); };
    connect(ToolButton_SaveAs, &QToolButton::clicked, this, &TForm_UseHint::ToolButton_SaveAsClick);
    connect(CheckBox_Filter, &QCheckBox::clicked, this, &TForm_UseHint::CheckBox_FilterClick);
    connect(ToolButton_Close, &QToolButton::clicked, this, &QDialog::accept);
    connect(ToolButton1, &QToolButton::clicked, this, &TForm_UseHint::ToolButton1Click);

    ADOQuery_UseHint = new QSqlQueryModel(this);
    ADOQuery_UseHint->setObjectName(QStringLiteral("ADOQuery_UseHint"));
    GridModel_UseHint = new TitledGridModel(this);
    GridModel_UseHint->setSourceModel(ADOQuery_UseHint);
    DBGrid_UseHint = NewReadOnlyGrid(this, QStringLiteral("DBGrid_UseHint"), GridModel_UseHint);
    DBGrid_UseHint->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(DBGrid_UseHint->horizontalHeader(), &QHeaderView::sectionClicked, this,
        [this](int column) { SortGridByColumn(DBGrid_UseHint, column); });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ToolBar1);
    layout->addWidget(DBGrid_UseHint, 1);
    resize(783, 529);
    setFixedSize(size());

    // The first listing appears on opening, over the pickers' defaults.
    ToolButton1Click();
    InstallGridWheel(DBGrid_UseHint);
}

TForm_UseHint::~TForm_UseHint()
{
    delete FilterPanel;
    ADOQuery_UseHint->clear();
}

// The end bound is midnight after the end date, so the whole end day is included: with start and
// end both on day D, the range runs from D 00:00 to D+1 00:00. The dialect writes both literals
// for the engine.
QString TForm_UseHint::QueryStatement(const Dialect &dialect, const QDate &start, const QDate &end)
{
    return QStringLiteral(" Select * ") + QStringLiteral(" From ") + QStringLiteral("OperateLog")
        + QStringLiteral(" Where ") + kDateTime + QStringLiteral(" Between ")
        + dialect.dateLiteral(QDateTime(start, QTime(0, 0))) + QStringLiteral(" and ")
        + dialect.dateLiteral(QDateTime(end.addDays(1), QTime(0, 0))) + QStringLiteral(" Order By ")
        + kDateTime + QStringLiteral(" DESC");
}

bool TForm_UseHint::ToolButton1Click()
{
    // Cleared first, so a failed run leaves an empty grid rather than the previous rows; the old
    // sort keys go with them.
    ADOQuery_UseHint->clear();
    GridModel_UseHint->setSortKeys({});
    DbConnection &config = m_data.ADOConnection_Config();
    // The shared configuration connection is opened only when it is closed. A failed open is
    // reported and nothing is shown.
    if (!config.isOpen() && !config.open()) {
        notifier().error(config.lastError());
        return false;
    }
    QSqlQuery query(config.database());
    // Without a dialect no statement can be built, so the run counts as failed.
    if (!config.dialect()
        || !ExecQuery(query,
            QueryStatement(
                *config.dialect(), DateTimePicker_Start->date(), DateTimePicker_End->date()))) {
        notifier().error(query.lastError().text());
        return false;
    }
    // Kinds are read before the query moves into the model.
    const QList<FieldKind> kinds = QueryFieldKinds(query);
    ADOQuery_UseHint->setQuery(std::move(query));
    while (ADOQuery_UseHint->canFetchMore())
        ADOQuery_UseHint->fetchMore();
    FieldFormatDelegate *formats = FormatFields(DBGrid_UseHint, kinds);
    // The column is found by field name, so it is formatted wherever the server places it. This is
    // skipped when there is no delegate or no DateTime column. Only the kind and format change;
    // the column's other display settings are kept.
    const int column = GridModel_UseHint->columnOfField(kDateTime);
    if (formats && column >= 0) {
        FieldDisplay display = formats->columns().value(column);
        display.kind = FieldKind::DateTime;
        display.displayFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");
        formats->setColumn(column, display);
    }
    ApplyColumnLayout(DBGrid_UseHint, kColumns, kLayout);
    // A server may keep the column names folded; the titles stay the program's.
    for (int c = 0; c < GridModel_UseHint->columnCount(); ++c) {
        // A field found in kColumns takes the list's spelling as its title.
        const int k = IndexOfText(GridModel_UseHint->fieldName(c), kColumns);
        if (k >= 0)
            GridModel_UseHint->setTitle(c, kColumns.at(k));
    }
    return true;
}

void TForm_UseHint::ToolButton_SaveAsClick()
{
    // The export is titled with the window title.
    TForm_SaveAs dialog(this, DBGrid_UseHint, windowTitle());
    execDialog(dialog);
}

void TForm_UseHint::CheckBox_FilterClick()
{
    // The panel is rebuilt on each click: the old one goes (a QPointer, null if already
    // destroyed), and a new one is made only when the box is checked.
    delete FilterPanel;
    if (CheckBox_Filter->isChecked())
        FilterPanel = new TFilterPanel(DBGrid_UseHint);
}

} // namespace zendrik
