/*
 * Edits the scoring table of one indicator: the rows of the group's score-set table whose 指标名称
 * matches the indicator, sorted by the method's key column (排序 or 数据). Edits stay in the model
 * until Post submits them all at once, so insert, refresh, save-as, load and closing each call
 * Post first. FormCreate rebuilds the model and grid from the database and is run again after
 * export and import to bring back the filter, sort and hidden column. On close the stored rows are
 * checked for repeated keys and summarised through writeSummary.
 */
#include "analysis/ui/settings/ScoreTableDialog.h"

#include "analysis/generation/TargetDefinitions.h"
#include "common/db/Connection.h"
#include "common/db/Dialect.h"
#include "common/db/StoredRowsModel.h"
#include "common/seams/Notifier.h"
#include "common/sqltemplates/GroupTableLayout.h"
#include "common/ui/FieldFormat.h"
#include "core/Lookups.h"
#include "core/SqlTemplates.h"
#include "core/Unit_Data.h"
#include "core/ui/widgets/GridNavigator.h"
#include "core/ui/widgets/GridRoutines.h"
#include "core/ui/import/ImportWizard.h"
#include "core/ui/export/ExportDialog.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QSqlError>
#include <QSqlRecord>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

namespace zendrik
{

namespace
{

const QString kName = QStringLiteral("指标名称");
const QString kScore = QStringLiteral("分值");
// These lists run in parallel with the FieldKind list in FormCreate: position i of each describes
// the same column, so a column added to one must be added to all of them.
const QStringList kColumns
    = { QStringLiteral("ID"), kName, QStringLiteral("排序"), QStringLiteral("数据"), kScore };
const QList<int> kLayout = { 2, 2401, 3, 3, 3 };
const QStringList kHints = { QStringLiteral("ID"), kName,
    QStringLiteral("排序：按数据从大到小排序计分"),
    QStringLiteral("数据：按数据采用直线内插计分，超出本表范围数据取最大、最小分值"), kScore };

} // namespace

TForm_ZBFZ::TForm_ZBFZ(QWidget *owner, const QString &group, DbConnection &connection,
    const QString &indicator, const QString &method)
    : QDialog(owner)
    , m_group(group)
    , m_connection(connection)
    , m_indicator(indicator)
    , m_method(method)
{
    setObjectName(QStringLiteral("Form_ZBFZ"));
    // The default runs the dialog modally; tests swap this out, and it is also handed to the load
    // wizard.
    execDialog = [](QDialog &d) { return d.exec(); };
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
        | Qt::MSWindowsFixedSizeDialogHint);
    // Without a data module instance the title shows an empty description.
    const QString description = TDataModule_Data::instance()
        ? GetGroupInfo(*TDataModule_Data::instance(), group, GroupColumnDescription)
        : QString();
    setWindowTitle(QStringLiteral("指标计分设置{") + description + u'}');

    GridModel_ZBFZ = new GridModel(this);
    DBGrid_ZBFZ = new QTableView(this);
    DBGrid_ZBFZ->setObjectName(QStringLiteral("DBGrid_ZBFZ"));
    DBGrid_ZBFZ->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid_ZBFZ->verticalHeader()->setDefaultSectionSize(22);
    InstallGridWheel(DBGrid_ZBFZ);
    connect(DBGrid_ZBFZ->horizontalHeader(), &QHeaderView::sectionClicked, this,
        [this](int column) { SortGridByColumn(DBGrid_ZBFZ, column); });

    auto *navigator = new RecordNavigator(this, DBGrid_ZBFZ,
        { NavButton::Insert, NavButton::Delete, NavButton::Edit, NavButton::Post, NavButton::Cancel,
            NavButton::Refresh });
    DBNavigator_SJCD = navigator;
    DBNavigator_SJCD->setObjectName(QStringLiteral("DBNavigator_SJCD"));
    Nav_Insert = navigator->action(NavButton::Insert);
    Nav_Delete = navigator->action(NavButton::Delete);
    Nav_Edit = navigator->action(NavButton::Edit);
    Nav_Post = navigator->action(NavButton::Post);
    Nav_Cancel = navigator->action(NavButton::Cancel);
    Nav_Refresh = navigator->action(NavButton::Refresh);
    connect(Nav_Insert, &QAction::triggered, this, &TForm_ZBFZ::InsertRow);
    // The current row is removed and posted at once, so a delete is never left pending; the proxy
    // row is mapped to the source row because the grid may be sorted.
    connect(Nav_Delete, &QAction::triggered, this, [this] {
        FinishGridEdit(DBGrid_ZBFZ);
        const QModelIndex current = DBGrid_ZBFZ->currentIndex();
        if (!current.isValid() || !notifier().confirm(QStringLiteral("删除记录吗？")))
            return;
        ADOQuery_ZBFZ->removeRow(GridModel_ZBFZ->mapToSource(current).row());
        Post();
    });
    connect(Nav_Edit, &QAction::triggered, this, [this] {
        if (DBGrid_ZBFZ->currentIndex().isValid())
            DBGrid_ZBFZ->edit(DBGrid_ZBFZ->currentIndex());
    });
    connect(Nav_Post, &QAction::triggered, this, &TForm_ZBFZ::Post);
    connect(Nav_Cancel, &QAction::triggered, this, [this] {
        FinishGridEdit(DBGrid_ZBFZ);
        // Discards every pending change in the table, not only the current row.
        ADOQuery_ZBFZ->revertAll();
    });
    // The rows are reloaded only when the pending ones were stored; on a failure the edits stay in
    // the grid.
    connect(Nav_Refresh, &QAction::triggered, this, [this] {
        if (Post())
            FormCreate();
    });

    BitBtn_Close = new QPushButton(QStringLiteral("&Close"), this);
    BitBtn_Close->setObjectName(QStringLiteral("BitBtn_Close"));
    BitBtn_SaveAs = new QPushButton(QStringLiteral("&SaveAs"), this);
    BitBtn_SaveAs->setObjectName(QStringLiteral("BitBtn_SaveAs"));
    BitBtn_Load = new QPushButton(QStringLiteral("&Load"), this);
    BitBtn_Load->setObjectName(QStringLiteral("BitBtn_Load"));
    // Loading needs the data module; BitBtn_LoadClick checks this again.
    BitBtn_Load->setEnabled(TDataModule_Data::instance() != nullptr);
    connect(BitBtn_Load, &QPushButton::clicked, this, &TForm_ZBFZ::BitBtn_LoadClick);
    connect(BitBtn_SaveAs, &QPushButton::clicked, this, &TForm_ZBFZ::BitBtn_SaveAsClick);
    connect(BitBtn_Close, &QPushButton::clicked, this, &QDialog::accept);
    StatusBar_ZBFZ = new QLabel(this);
    StatusBar_ZBFZ->setObjectName(QStringLiteral("StatusBar_ZBFZ"));
    StatusBar_ZBFZ->setFrameShape(QFrame::Panel);
    StatusBar_ZBFZ->setFrameShadow(QFrame::Sunken);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(DBNavigator_SJCD);
    buttons->addStretch(1);
    for (QPushButton *b : { BitBtn_SaveAs, BitBtn_Load, BitBtn_Close })
        buttons->addWidget(b);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(DBGrid_ZBFZ, 1);
    layout->addLayout(buttons);
    layout->addWidget(StatusBar_ZBFZ);
    resize(480, 360);
    setFixedSize(size());
    FormCreate();
}

TForm_ZBFZ::~TForm_ZBFZ()
{
    // The view is detached before its models are deleted, and the proxy goes before the source
    // model it points at.
    DBGrid_ZBFZ->setModel(nullptr);
    delete GridModel_ZBFZ;
    delete ADOQuery_ZBFZ;
}

void TForm_ZBFZ::BitBtn_SaveAsClick()
{
    // FormCreate at the end deletes the model, so unstored edits would be lost without this Post.
    if (!Post())
        return;
    // The whole table of the group goes out, then the indicator's rows come back.
    ADOQuery_ZBFZ->setFilter({});
    ADOQuery_ZBFZ->setSort(ADOQuery_ZBFZ->record().indexOf(kName), Qt::AscendingOrder);
    ADOQuery_ZBFZ->select();
    // The model fetches lazily; every row is fetched so the export sees the whole table and not
    // just the first batch.
    while (ADOQuery_ZBFZ->canFetchMore())
        ADOQuery_ZBFZ->fetchMore();
    // The key column hidden for the method is shown again so it is exported too; FormCreate hides
    // it again afterwards.
    for (int c = 0; c < GridModel_ZBFZ->columnCount(); ++c)
        DBGrid_ZBFZ->setColumnHidden(c, false);
    TForm_SaveAs dialog(this, DBGrid_ZBFZ, windowTitle());
    execDialog(dialog);
    FormCreate();
}

void TForm_ZBFZ::BitBtn_LoadClick()
{
    if (!Post() || !TDataModule_Data::instance())
        return;
    // The whole table of the group goes in, then the indicator's rows come back.
    ADOQuery_ZBFZ->setFilter({});
    // The unfiltered table is selected so the import works on all of the group's rows.
    ADOQuery_ZBFZ->select();
    TForm_LoadData::CreateFor(this, *TDataModule_Data::instance(), ADOQuery_ZBFZ, m_connection,
        m_group, KindScoreSet, execDialog);
    FormCreate();
}

void TForm_ZBFZ::FormCreate()
{
    // View and proxy are detached before the old model is deleted so neither keeps a pointer to
    // it.
    DBGrid_ZBFZ->setModel(nullptr);
    GridModel_ZBFZ->setSourceModel(nullptr);
    delete ADOQuery_ZBFZ;
    ADOQuery_ZBFZ = new StoredRowsModel(this, m_connection.database());
    ADOQuery_ZBFZ->setObjectName(QStringLiteral("ADOQuery_ZBFZ"));
    // Edits are held until submitAll in Post.
    ADOQuery_ZBFZ->setEditStrategy(QSqlTableModel::OnManualSubmit);
    ADOQuery_ZBFZ->setTable(
        GroupTableBareName(m_group, KindScoreSet), GroupTableFixedColumns(KindScoreSet));
    // The indicator's rows: its name compared as the table's key compares names.
    if (const Dialect *dialect = ADOQuery_ZBFZ->dialect())
        ADOQuery_ZBFZ->setFilter(dialect->sameName(u'[' + kName + u']'), { m_indicator });
    const int keyColumn = ADOQuery_ZBFZ->record().indexOf(m_method);
    // When the method is not a column of the table, the rows are sorted by column 0.
    ADOQuery_ZBFZ->setSort(qMax(0, keyColumn), Qt::AscendingOrder);
    if (!ADOQuery_ZBFZ->select())
        notifier().error(ADOQuery_ZBFZ->lastError().text());
    GridModel_ZBFZ->setSourceModel(ADOQuery_ZBFZ);
    DBGrid_ZBFZ->setModel(GridModel_ZBFZ);
    // The grid holds new rows: the navigator follows them.
    static_cast<RecordNavigator *>(DBNavigator_SJCD)->updateButtons();
    FormatFields(DBGrid_ZBFZ,
        { FieldKind::Integer, FieldKind::Text, FieldKind::Integer, FieldKind::Float,
            FieldKind::Float });
    ApplyColumnLayout(DBGrid_ZBFZ, kColumns, kLayout);
    // Only the method's key column of the two is shown.
    for (const QString &key : { QStringLiteral("排序"), QStringLiteral("数据") })
        if (key != m_method)
            DBGrid_ZBFZ->setColumnHidden(GridModel_ZBFZ->columnOfField(key), true);
    connect(DBGrid_ZBFZ->selectionModel(), &QItemSelectionModel::currentChanged, this,
        &TForm_ZBFZ::DBGrid_ZBFZColEnter);
    // The first row's key cell becomes current, so typing starts at the value the score depends
    // on.
    if (GridModel_ZBFZ->rowCount() > 0)
        DBGrid_ZBFZ->setCurrentIndex(
            GridModel_ZBFZ->index(0, GridModel_ZBFZ->columnOfField(m_method)));
    // Called directly so the status bar shows a hint even when the table is empty and no
    // current-change signal fires.
    DBGrid_ZBFZColEnter();
}

void TForm_ZBFZ::DBGrid_ZBFZColEnter()
{
    ShowColumnHint(DBGrid_ZBFZ, kColumns, kHints, StatusBar_ZBFZ);
}

void TForm_ZBFZ::InsertRow()
{
    if (!Post())
        return;
    // The new row goes at the end of the source model; the name is filled in so that after a
    // reload the filter brings it back as this indicator's row.
    const int row = ADOQuery_ZBFZ->rowCount();
    if (!ADOQuery_ZBFZ->insertRow(row))
        return;
    ADOQuery_ZBFZ->setData(
        ADOQuery_ZBFZ->index(row, ADOQuery_ZBFZ->record().indexOf(kName)), m_indicator);
    const QModelIndex at = GridModel_ZBFZ->mapFromSource(ADOQuery_ZBFZ->index(row, 0));
    DBGrid_ZBFZ->setCurrentIndex(
        GridModel_ZBFZ->index(at.row(), GridModel_ZBFZ->columnOfField(m_method)));
}

bool TForm_ZBFZ::Post()
{
    FinishGridEdit(DBGrid_ZBFZ);
    // Nothing pending counts as success; on a failed submit the error is shown and the edits stay
    // in the model.
    if (!ADOQuery_ZBFZ->isDirty())
        return true;
    if (!ADOQuery_ZBFZ->submitAll()) {
        notifier().error(ADOQuery_ZBFZ->lastError().text());
        return false;
    }
    return true;
}

void TForm_ZBFZ::done(int r)
{
    // A done arriving while the summary is being written is ignored.
    if (m_closing)
        return;
    if (!Post())
        return;
    // Reloading reads the rows as the database stored them, in key order, so the check and summary
    // work on stored data only.
    FormCreate();
    const int key = ADOQuery_ZBFZ->record().indexOf(m_method);
    const int score = ADOQuery_ZBFZ->record().indexOf(kScore);
    QList<ScoreRow> rows;
    // When the method is not a column, key is -1 and no rows are collected.
    for (int i = 0; key >= 0 && i < ADOQuery_ZBFZ->rowCount(); ++i)
        rows.append({ ADOQuery_ZBFZ->data(ADOQuery_ZBFZ->index(i, key)),
            ADOQuery_ZBFZ->data(ADOQuery_ZBFZ->index(i, score)) });
    // Closing is refused while keys repeat, since the message warns they would make the computed
    // scores wrong; the user must delete the extra rows first.
    if (ScoreKeysRepeat(m_method, rows)) {
        notifier().error(QStringLiteral("字段“") + m_method
            + QStringLiteral("”值有重复，将造成计算错误，请删除多余记录！"));
        return;
    }
    m_closing = true;
    if (writeSummary)
        writeSummary(ScoreTableSummary(m_method, rows));
    m_closing = false;
    QDialog::done(r);
}

} // namespace zendrik
