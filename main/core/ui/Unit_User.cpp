/*
 * Dialog that edits the ProjectUser table of the configuration database. A manual-submit
 * QSqlTableModel sits behind a GridModel proxy shown in a table view. Edits stay pending in the
 * model until Post submits all of them at once. Post is reached when a changed row is left, from
 * the navigator's post, refresh, insert and delete actions, and from done. Rows are converted
 * between proxy and source indexes, because sorting through the proxy reorders what the grid
 * shows.
 */
#include "core/ui/Unit_User.h"

#include "common/seams/Notifier.h"
#include "common/ui/FieldFormat.h"
#include "core/Login.h"
#include "core/Unit_Data.h"
#include "core/ui/GridNavigator.h"
#include "core/ui/GridRoutines.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QSqlError>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

namespace zendrik
{

namespace
{

// kColumns and kLayout are paired by position, one layout value per column.
const QStringList kColumns = { QStringLiteral("Name"), QStringLiteral("WindowsLogin"),
    QStringLiteral("PassWord"), QStringLiteral("UserClass"), QStringLiteral("备注") };
const QList<int> kLayout = { 3, 3, 2, 3, 1203 };

} // namespace

TForm_User::TForm_User(QWidget *owner, TDataModule_Data &data)
    : QDialog(owner)
    , m_data(data)
{
    setObjectName(QStringLiteral("Form_User"));
    setWindowTitle(QStringLiteral("用户管理"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
        | Qt::MSWindowsFixedSizeDialogHint);

    DbConnection &config = m_data.ADOConnection_Config();
    // The connection is opened before the model is bound to its database.
    config.open();
    ADOQuery_User = new QSqlTableModel(this, config.database());
    ADOQuery_User->setObjectName(QStringLiteral("ADOQuery_User"));
    ADOQuery_User->setEditStrategy(QSqlTableModel::OnManualSubmit);
    ADOQuery_User->setTable(QStringLiteral("ProjectUser"));
    // A failed select shows the message, but the dialog is still built with an empty grid.
    if (!ADOQuery_User->select())
        notifier().error(ADOQuery_User->lastError().text());
    // Each record is prepared just before it is written; the flag tells an insert (true) from an
    // update (false).
    connect(ADOQuery_User, &QSqlTableModel::beforeInsert, this,
        [](QSqlRecord &record) { PrepareProjectUserRecord(record, true); });
    connect(ADOQuery_User, &QSqlTableModel::beforeUpdate, this,
        [](int, QSqlRecord &record) { PrepareProjectUserRecord(record, false); });

    GridModel_User = new GridModel(this);
    GridModel_User->setSourceModel(ADOQuery_User);
    DBGrid_User = new QTableView(this);
    DBGrid_User->setObjectName(QStringLiteral("DBGrid_User"));
    DBGrid_User->setModel(GridModel_User);
    DBGrid_User->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid_User->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid_User->verticalHeader()->setDefaultSectionSize(22);
    FormatFields(DBGrid_User);
    ApplyColumnLayout(DBGrid_User, kColumns, kLayout);
    InstallGridWheel(DBGrid_User);
    connect(DBGrid_User->horizontalHeader(), &QHeaderView::sectionClicked, this,
        [this](int column) { SortGridByColumn(DBGrid_User, column); });
    connect(DBGrid_User->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        [this](const QModelIndex &now, const QModelIndex &before) {
            // Leaving a changed row stores it, as a grid over a table does.
            if (!before.isValid() || now.row() == before.row())
                return;
            // Dirtiness is tracked in the source model, so the proxy index of the row left is
            // mapped to its source row.
            const int left = GridModel_User->mapToSource(before).row();
            for (int c = 0; c < ADOQuery_User->columnCount(); ++c)
                if (ADOQuery_User->isDirty(ADOQuery_User->index(left, c))) {
                    Post();
                    return;
                }
        });

    auto *navigator = new RecordNavigator(this, DBGrid_User, RecordNavigator::allButtons());
    DBNavigator_User = navigator;
    DBNavigator_User->setObjectName(QStringLiteral("DBNavigator_User"));
    // The Nav_ actions are connected only after fill(*this), which is handed this dialog.
    navigator->fill(*this);
    connect(Nav_Insert, &QAction::triggered, this, &TForm_User::insertRow);
    connect(Nav_Delete, &QAction::triggered, this, &TForm_User::deleteRow);
    connect(Nav_Post, &QAction::triggered, this, &TForm_User::Post);
    connect(Nav_Cancel, &QAction::triggered, this, [this] {
        // The open editor is closed first, then every pending change is discarded, including
        // inserted and deleted rows.
        FinishGridEdit(DBGrid_User);
        ADOQuery_User->revertAll();
    });
    connect(Nav_Refresh, &QAction::triggered, this, [this] {
        // Reselecting only after a successful Post keeps pending edits from being thrown away by
        // the refresh.
        if (Post())
            ADOQuery_User->select();
    });

    Button_Close = new QPushButton(QStringLiteral("关闭"), this);
    Button_Close->setObjectName(QStringLiteral("Button_Close"));
    connect(Button_Close, &QPushButton::clicked, this, &QDialog::accept);
    Label_Hint = new QLabel(QStringLiteral("提示"), this);
    Label_Hint->setObjectName(QStringLiteral("Label_Hint"));
    Label_Hint->setToolTip(QStringLiteral("用户等级：1—普通用户，2—管理用户，4—系统管理员"));
    Label_Hint->setCursor(Qt::PointingHandCursor);

    auto *foot = new QHBoxLayout;
    foot->addWidget(DBNavigator_User);
    foot->addStretch(1);
    foot->addWidget(Label_Hint);
    foot->addSpacing(12);
    foot->addWidget(Button_Close);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(DBGrid_User, 1);
    layout->addLayout(foot);
    resize(560, 360);
    // The window keeps the size just set.
    setFixedSize(size());
    MoveToGridRow(DBGrid_User, 0);
}

TForm_User::~TForm_User() = default;

bool TForm_User::Post()
{
    // The open editor is committed first, so text still being typed counts as a change.
    FinishGridEdit(DBGrid_User);
    if (!ADOQuery_User->isDirty())
        return true;
    // The current row is remembered because a successful submitAll reselects the table. Afterwards
    // the same row is made current, bounded by the new count: after deleting row 4 of 5, the count
    // is 4, so row 3.
    const int row = DBGrid_User->currentIndex().row();
    if (!ADOQuery_User->submitAll()) {
        notifier().error(ADOQuery_User->lastError().text());
        return false;
    }
    MoveToGridRow(DBGrid_User, qMin(row, GridModel_User->rowCount() - 1));
    return true;
}

void TForm_User::done(int r)
{
    // done serves accept and reject alike, so a failed Post keeps the window open whichever way it
    // was closed.
    if (!Post())
        return;
    QDialog::done(r);
}

void TForm_User::insertRow()
{
    // Pending changes are stored first. The new row is appended at the end of the source and
    // mapped to its proxy row, because a sort can show it elsewhere.
    if (!Post())
        return;
    const int row = ADOQuery_User->rowCount();
    ADOQuery_User->insertRow(row);
    MoveToGridRow(DBGrid_User, GridModel_User->mapFromSource(ADOQuery_User->index(row, 0)).row());
}

void TForm_User::deleteRow()
{
    FinishGridEdit(DBGrid_User);
    const QModelIndex current = DBGrid_User->currentIndex();
    // Without a current row, or when the user declines, nothing is removed.
    if (!current.isValid() || !notifier().confirm(QStringLiteral("删除记录吗？")))
        return;
    const int row = GridModel_User->mapToSource(current).row();
    ADOQuery_User->removeRow(row);
    // The removal is stored at once; if that fails, Post shows the message and the removal stays
    // pending.
    Post();
}

} // namespace zendrik
