/*
 * Shows the group's stored custom queries as items of a menu and runs one on demand. The toolbar
 * pickers set the time range. The group's samples are first generated over a separate SIS
 * connection. Then the item's statement, with its placeholders filled, runs on a fresh database
 * connection. The rows land in a QSqlQueryModel, seen through a TitledGridModel in a read-only
 * grid, and m_connection keeps that connection for as long as the model reads from it. Export and
 * a filter panel work on the grid.
 */
#include "core/ui/queries/CustomQueryWindow.h"
#include "core/ui/widgets/TitledGridModel.h"

#include "analysis/generation/BaseSampling.h"
#include "common/db/Dialect.h"
#include "common/db/StatementText.h"
#include "common/db/UserStatements.h"
#include "common/ini/Config.h"
#include "common/seams/Notifier.h"
#include "common/sqltemplates/Placeholders.h"
#include "common/ui/FieldFormat.h"
#include "common/ztaccess/Unit_ZTapi.h"
#include "core/Lookups.h"
#include "core/Unit_Data.h"
#include "core/accounts/Session.h"
#include "core/ui/export/ExportDialog.h"
#include "core/ui/mainwindow/ProgressWindow.h"
#include "core/ui/widgets/FilterPanel.h"
#include "core/ui/widgets/GridNavigator.h"
#include "core/ui/widgets/GridRoutines.h"

#include <QAction>
#include <QCheckBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTableView>
#include <QTimeEdit>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace zendrik
{

namespace
{

// Property names under which each menu action carries its item's name, statistic class and
// statement; they are read back when the action runs.
const char *const kClassProperty = "statisticClass";
const char *const kStatementProperty = "statement";
const char *const kNameProperty = "queryName";

} // namespace

TForm_MyQuery::TForm_MyQuery(const QString &group, QWidget *parent)
    : GroupWindow(group, parent)
    , m_data(*TDataModule_Data::instance())
{
    setObjectName(QStringLiteral("Form_MyQuery"));
    setGroupCaption(QStringLiteral("定制查询"));
    deactivateGivesUpFocus();

    PopupMenu_MyQuery = new QMenu(this);
    PopupMenu_MyQuery->setObjectName(QStringLiteral("PopupMenu_MyQuery"));
    N_MyQuery = PopupMenu_MyQuery->addMenu(QStringLiteral("查询"));
    N_MyQuery->setObjectName(QStringLiteral("N_MyQuery"));
    N_MyQuery->menuAction()->setToolTip(QStringLiteral("定制查询"));

    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolButton_Close = AddTextToolButton(ToolBar1, "ToolButton_Close", QStringLiteral("关闭"));
    ToolButton_SaveAs = AddTextToolButton(ToolBar1, "ToolButton_SaveAs", QStringLiteral("导出"));
    ToolBar1->addSeparator();
    ToolButton_CX = AddTextToolButton(ToolBar1, "ToolButton_CX", QStringLiteral("查询"));
    ToolButton_CX->setToolTip(QStringLiteral("定制查询"));
    ToolButton_CX->setMenu(N_MyQuery);
    ToolButton_CX->setPopupMode(QToolButton::InstantPopup);
    auto *panel = new QWidget(ToolBar1);
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(8, 0, 0, 0);
    auto date = [panel](const char *name) {
        auto *p = new QDateEdit(panel);
        p->setObjectName(QString::fromLatin1(name));
        p->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        p->setCalendarPopup(true);
        return p;
    };
    auto time = [panel](const char *name) {
        auto *p = new QTimeEdit(panel);
        p->setObjectName(QString::fromLatin1(name));
        p->setDisplayFormat(QStringLiteral("HH:mm"));
        return p;
    };
    DateTimePicker_SD = date("DateTimePicker_SD");
    DateTimePicker_ST = time("DateTimePicker_ST");
    DateTimePicker_ED = date("DateTimePicker_ED");
    DateTimePicker_ET = time("DateTimePicker_ET");
    CheckBox_Filter = new QCheckBox(QStringLiteral("过滤"), panel);
    CheckBox_Filter->setObjectName(QStringLiteral("CheckBox_Filter"));
    row->addWidget(new QLabel(QStringLiteral("开始时间"), panel));
    row->addWidget(DateTimePicker_SD);
    row->addWidget(DateTimePicker_ST);
    row->addWidget(new QLabel(QStringLiteral("结束时间"), panel));
    row->addWidget(DateTimePicker_ED);
    row->addWidget(DateTimePicker_ET);
    row->addWidget(CheckBox_Filter);
    ToolBar1->addWidget(panel);
    // The default runs the dialog modally. ToolButton_SaveAsClick goes through this member, so
    // replacing it changes how the export dialog is shown.
    execDialog = [](QDialog &d) { return d.exec(); };
    connect(ToolButton_SaveAs, &QToolButton::clicked, this, &TForm_MyQuery::ToolButton_SaveAsClick);
    connect(CheckBox_Filter, &QCheckBox::clicked, this, &TForm_MyQuery::CheckBox_FilterClick);
    connect(ToolButton_Close, &QToolButton::clicked, this, &QWidget::close);

    ADOQuery_MyQuery = new QSqlQueryModel(this);
    ADOQuery_MyQuery->setObjectName(QStringLiteral("ADOQuery_MyQuery"));
    GridModel_MyQuery = new TitledGridModel(this);
    GridModel_MyQuery->setSourceModel(ADOQuery_MyQuery);
    DBGrid_MyQuery = NewReadOnlyGrid(this, QStringLiteral("DBGrid_MyQuery"), GridModel_MyQuery);
    DBGrid_MyQuery->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(DBGrid_MyQuery, &QWidget::customContextMenuRequested, this,
        [this](const QPoint &p) { PopupMenu_MyQuery->popup(DBGrid_MyQuery->mapToGlobal(p)); });
    connect(DBGrid_MyQuery->horizontalHeader(), &QHeaderView::sectionClicked, this,
        [this](int column) { SortGridByColumn(DBGrid_MyQuery, column); });

    DBNavigator_SJCD = new RecordNavigator(this, DBGrid_MyQuery, RecordNavigator::moveButtons());
    DBNavigator_SJCD->setObjectName(QStringLiteral("DBNavigator_SJCD"));

    auto *status = new QHBoxLayout;
    status->setContentsMargins(2, 1, 2, 1);
    // Three sunken panels with minimum widths of 80, 300 and 50, of which only the last stretches.
    // This file writes panel 0 (the group description) and panel 2 (the caption of the query
    // shown).
    for (int width : { 80, 300, 50 }) {
        auto *label = new QLabel(this);
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        label->setMinimumWidth(width);
        status->addWidget(label, width == 50 ? 1 : 0);
        StatusBar_MyQuery << label;
    }

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ToolBar1);
    layout->addWidget(DBNavigator_SJCD);
    layout->addWidget(DBGrid_MyQuery, 1);
    layout->addLayout(status);
    resize(1060, 564);

    // Opening
    StatusBar_MyQuery[0]->setText(GetGroupInfo(m_data, group, GroupColumnDescription));
    QList<CustomQueryItem> items;
    LoadCustomQueries(m_data, group, -2, items);
    for (const CustomQueryItem &item : items) {
        QString caption = item.name;
        // Ampersands are doubled so that Qt shows them instead of taking them as a shortcut mark:
        // a name A&B becomes the text A&&B and displays as A&B. The property keeps the undoubled
        // name.
        QAction *a = N_MyQuery->addAction(caption.replace(u'&', QStringLiteral("&&")));
        a->setProperty(kNameProperty, item.name);
        a->setProperty(kClassProperty, item.statisticClass);
        a->setProperty(kStatementProperty, item.statement);
        connect(a, &QAction::triggered, this, [this, a] { N_MyQueryClick(a); });
    }
    // The range opens on the 30 days up to the server's time, with date and time of day split over
    // the two picker pairs.
    const QDateTime now = GetServerTime(m_data, true);
    const QDateTime from = now.addDays(-30);
    DateTimePicker_SD->setDate(from.date());
    DateTimePicker_ST->setTime(from.time());
    DateTimePicker_ED->setDate(now.date());
    DateTimePicker_ET->setTime(now.time());
    InstallGridWheel(DBGrid_MyQuery);
}

TForm_MyQuery::~TForm_MyQuery()
{
    // The shown rows are read from the connection: gone first, with the filter over them.
    delete FilterPanel;
    delete GridModel_MyQuery;
    delete ADOQuery_MyQuery;
}

QList<QAction *> TForm_MyQuery::queryItems() const
{
    return N_MyQuery->actions();
}

bool TForm_MyQuery::N_MyQueryClick(QAction *item)
{
    if (!item)
        return false;
    // Opened only for the sampling and closed once it is done; a failed open ends the run with
    // nothing shown.
    SISConnection sis;
    if (!sis.open(m_data.session().unattended()))
        return false;
    const QDateTime start(DateTimePicker_SD->date(), DateTimePicker_ST->time());
    const QDateTime end(DateTimePicker_ED->date(), DateTimePicker_ET->time());
    const QDateTime now = CustomQueryNow(start, GetServerTime(m_data, false));
    AssistSamplingResult sampled;
    {
        // The progress job ends with this block, before the SIS connection closes. If the job
        // cannot start, the run ends without sampling.
        ProgressJob job(this);
        if (!job.started())
            return false;
        job.sink().setLabel(QStringLiteral("正在处理第 0 类统计..."));
        sampled
            = GenerateAssistData(m_data, group(), true, 60, start, now, sis.handle(), job.sink());
    }
    sis.close();
    // The sampling told its own failures; a skip (nothing to sample) or the stop button lets
    // the statement run.
    if (sampled.failed())
        return false;

    const int cls = item->property(kClassProperty).toInt();
    // A cleared model still holds the driver of its last query: that connection stays open
    // until a new query replaces it.
    ADOQuery_MyQuery->clear();
    // The old sort keys belong to the previous result's columns, so the new result starts
    // unsorted.
    GridModel_MyQuery->setSortKeys({});
    // Class 226 takes the group's assist database and any other class the main one. This object
    // owns the connection until the statement succeeds, so a failed open or statement drops it on
    // return and leaves the previous one in m_connection.
    auto connection = std::make_unique<DbConnection>(m_data.BuildConnectionString(
        group(), cls == 226 ? GroupColumnAssistDatabase : GroupColumnMainDatabase, -1));
    if (!connection->open()) {
        notifier().error(connection->lastError());
        return false;
    }
    const SqlEngine engine = connection->dialect()->engine();
    // Placeholder values are built from the group, the picker range, the computed now and the
    // connection's dialect, then applied for its engine.
    const QString sql = ApplySQLPlaceholders(item->property(kStatementProperty).toString(),
        CustomQueryPlaceholders(group(), *connection->dialect(), start, end, now), engine);
    QSqlQuery query(connection->database());
    QList<FieldKind> kinds;
    QString failure;
    bool ran = false;
    {
        ProgressJob job(this);
        if (!job.started())
            return false;
        ProgressSink &sink = job.sink();
        sink.setLabel(QStringLiteral("正在执行查询..."));
        // While this scope lives, the stop check pumps the progress window's events and reports
        // the stop button, so a long statement can be stopped.
        StatementStopScope stop([&sink] {
            sink.pump();
            return sink.stopRequested();
        });
        // Every row is read within the statement's limits, before the grid shows any.
        ran = RunUserStatement(query, sql);
        if (ran) {
            // Field kinds are read before the query is moved into the model, since afterwards this
            // object no longer holds it.
            kinds = QueryFieldKinds(query);
            ADOQuery_MyQuery->setQuery(std::move(query));
            showWrittenHeadings(sql, engine);
            // The model's query reads through this connection, so it is kept; the previous
            // connection is released only now, once its model holds the new query.
            m_connection = std::move(connection);
            // Fetching inside the job keeps the stop check in force and leaves the grid with the
            // full result rather than the model's first batch.
            while (ADOQuery_MyQuery->canFetchMore())
                ADOQuery_MyQuery->fetchMore();
        } else {
            failure = UserStatementFailure(query);
        }
    }
    if (!ran) {
        // Nothing to tell when the user stopped it.
        if (!failure.isEmpty())
            notifier().error(failure);
        return false;
    }
    FormatFields(DBGrid_MyQuery, kinds);
    // The shared fit, so that a sort or filter mark added later widens its column too.
    FitGridToText(DBGrid_MyQuery);
    // This caption also titles an export (ToolButton_SaveAsClick).
    StatusBar_MyQuery[2]->setText(QueryCaptionName(item->property(kNameProperty).toString()));
    moveTo(0);
    return true;
}

// The server folds the letters of an alias ([Last Start] comes back as "last start"), the
// SQLite driver drops its double quotes: a column heading shows the name as the statement writes
// it.
void TForm_MyQuery::showWrittenHeadings(const QString &sql, SqlEngine engine)
{
    QStringList headings;
    // Headings as the driver reports them. ShownColumnNames derives the names as written from the
    // statement text, and only headings that differ are replaced.
    for (int c = 0; c < ADOQuery_MyQuery->columnCount(); ++c)
        headings << ADOQuery_MyQuery->headerData(c, Qt::Horizontal).toString();
    const QStringList shown = ShownColumnNames(sql, headings, engine);
    for (int c = 0; c < shown.size(); ++c) {
        if (shown[c] != headings[c])
            ADOQuery_MyQuery->setHeaderData(c, Qt::Horizontal, shown[c]);
    }
}

void TForm_MyQuery::moveTo(int row)
{
    // Rows outside the grid are ignored. The current column is kept, or column 0 when there is no
    // current index (column -1).
    if (row < 0 || row >= GridModel_MyQuery->rowCount())
        return;
    DBGrid_MyQuery->setCurrentIndex(
        GridModel_MyQuery->index(row, qMax(0, DBGrid_MyQuery->currentIndex().column())));
}

void TForm_MyQuery::ToolButton_SaveAsClick()
{
    // Before any query has run the model has no columns, so there is nothing to export.
    if (ADOQuery_MyQuery->columnCount() == 0)
        return;
    TForm_SaveAs dialog(this, DBGrid_MyQuery, StatusBar_MyQuery[2]->text());
    execDialog(dialog);
}

void TForm_MyQuery::CheckBox_FilterClick()
{
    // FilterPanel is a QPointer, so it is null once the panel is destroyed elsewhere, and the
    // delete then does nothing. A new panel is made only when the box is checked.
    delete FilterPanel;
    if (CheckBox_Filter->isChecked())
        FilterPanel = new TFilterPanel(DBGrid_MyQuery);
}

} // namespace zendrik
