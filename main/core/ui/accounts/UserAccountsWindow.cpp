/*
 * Shows the ProjectUser table in a grid and lets the user insert, edit and delete account rows.
 * Edits stay in a manual-submit model until Post() stores them. Post() is reached by leaving a
 * changed row, by the navigator's post, refresh, insert and delete actions, and by closing. Before
 * anything is submitted, Post() checks each changed row with userRowProblem against the names of
 * the other rows and the declared text widths. The first problem stops the save and moves the grid
 * to that row.
 */
#include "core/ui/accounts/UserAccountsWindow.h"

#include "common/db/ColumnWidths.h"
#include "common/db/StoredRowsModel.h"
#include "common/seams/Notifier.h"
#include "common/ui/FieldFormat.h"
#include "core/accounts/Login.h"
#include "core/Unit_Data.h"
#include "core/ui/widgets/GridNavigator.h"
#include "core/ui/widgets/GridRoutines.h"
#include "core/ui/widgets/TitledGridModel.h"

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

// kColumns, kLayout and kTitles are parallel lists of five entries in the same order: the field,
// its grid layout and its caption.
const QStringList kColumns = { QStringLiteral("Name"), QStringLiteral("WindowsLogin"),
    QStringLiteral("PassWord"), QStringLiteral("UserClass"), QStringLiteral("备注") };
const QList<int> kLayout = { 3, 3, 2, 3, 1203 };
const QStringList kTitles = { QStringLiteral("用户名"), QStringLiteral("系统账户"),
    QStringLiteral("口令"), QStringLiteral("用户等级"), QStringLiteral("备注") };
// The only user levels accepted. For example, 3 or 16 is refused.
const QList<int> kUserClasses = { 1, 2, 4, 8 };

// What the table would refuse in a row, as a message naming the field; empty when it is fine.
QString userRowProblem(
    const QSqlRecord &record, const QStringList &otherNames, const QHash<QString, int> &widths)
{
    const QString name = record.value(QStringLiteral("Name")).toString().trimmed();
    if (name.isEmpty())
        return QStringLiteral("用户名不能为空，请输入用户名！");
    // Duplicates are compared without letter case after trimming, so "Admin" is refused beside "
    // admin".
    if (otherNames.contains(name, Qt::CaseInsensitive))
        return QStringLiteral("用户名“%1”已存在，请换一个用户名！").arg(name);
    const QVariant userClass = record.value(QStringLiteral("UserClass"));
    bool isNumber = true;
    // An empty level counts as 1 and passes. Text such as "abc" fails the number check, and "3"
    // fails the list check.
    const int value = userClass.isNull() ? 1 : userClass.toString().toInt(&isNumber);
    if (!isNumber || !kUserClasses.contains(value))
        return QStringLiteral(
            "用户等级只能是1（普通用户）、2（管理用户）、4（系统管理员）或8，请改正！");
    // The password is stored as a salted hash, far longer than typed; its column is wide enough.
    QSqlRecord typed = record;
    // The check runs on a copy without PassWord, so the stored record keeps it.
    typed.remove(typed.indexOf(QStringLiteral("PassWord")));
    return TextWidthProblem(typed, widths);
}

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
    config.open();
    ADOQuery_User = new StoredRowsModel(this, config.database());
    ADOQuery_User->setObjectName(QStringLiteral("ADOQuery_User"));
    // Edits stay in the model until submitAll() in Post(). Nothing reaches the table before then.
    ADOQuery_User->setEditStrategy(QSqlTableModel::OnManualSubmit);
    ADOQuery_User->setTable(QStringLiteral("ProjectUser"), kColumns);
    if (!ADOQuery_User->select())
        notifier().error(ADOQuery_User->lastError().text());
    // Each record is passed to PrepareProjectUserRecord just before it is written: true for an
    // insert, false for an update.
    connect(ADOQuery_User, &QSqlTableModel::beforeInsert, this,
        [](QSqlRecord &record) { PrepareProjectUserRecord(record, true); });
    connect(ADOQuery_User, &QSqlTableModel::beforeUpdate, this,
        [](int, QSqlRecord &record) { PrepareProjectUserRecord(record, false); });

    GridModel_User = new TitledGridModel(this);
    GridModel_User->setSourceModel(ADOQuery_User);
    DBGrid_User = new QTableView(this);
    DBGrid_User->setObjectName(QStringLiteral("DBGrid_User"));
    DBGrid_User->setModel(GridModel_User);
    DBGrid_User->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid_User->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid_User->verticalHeader()->setDefaultSectionSize(22);
    FormatFields(DBGrid_User);
    // These widths serve two uses: limiting typing in the grid and the width check in
    // userRowProblem.
    m_textWidths = TextColumnWidths(config, QStringLiteral("ProjectUser"));
    QStringList fields;
    for (int c = 0; c < ADOQuery_User->columnCount(); ++c)
        fields << ADOQuery_User->record().fieldName(c);
    LimitTypedText(DBGrid_User, fields, m_textWidths);
    ApplyColumnLayout(DBGrid_User, kColumns, kLayout);
    for (int c = 0; c < kColumns.size(); ++c)
        GridModel_User->setTitle(ADOQuery_User->fieldIndex(kColumns.at(c)), kTitles.at(c));
    ADOQuery_User->setMessageTitles(kColumns, kTitles);
    ADOQuery_User->setPrivateColumns({ QStringLiteral("PassWord") });
    InstallGridWheel(DBGrid_User);
    connect(DBGrid_User->horizontalHeader(), &QHeaderView::sectionClicked, this,
        [this](int column) { SortGridByColumn(DBGrid_User, column); });
    connect(DBGrid_User->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        [this](const QModelIndex &now, const QModelIndex &before) {
            // Leaving a changed row stores it, as a grid over a table does.
            if (m_reverting || !before.isValid() || now.row() == before.row())
                return;
            // The row is mapped to the source, because the grid may be sorted differently from the
            // model.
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
    // The Nav_ actions are connected only after fill has been given this window as its
    // RecordActions.
    navigator->fill(*this);
    connect(Nav_Insert, &QAction::triggered, this, &TForm_User::insertRow);
    connect(Nav_Delete, &QAction::triggered, this, &TForm_User::deleteRow);
    connect(Nav_Post, &QAction::triggered, this, &TForm_User::Post);
    connect(Nav_Cancel, &QAction::triggered, this, [this] {
        FinishGridEdit(DBGrid_User);
        // The rows removed by the revert move the current row: nothing is left to store.
        m_reverting = true;
        ADOQuery_User->revertAll();
        m_reverting = false;
    });
    connect(Nav_Refresh, &QAction::triggered, this, [this] {
        // The model is read again only when the pending edits were stored, so refreshing never
        // throws them away.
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
    setFixedSize(size());
    MoveToGridRow(DBGrid_User, 0);
}

TForm_User::~TForm_User() = default;

bool TForm_User::Post()
{
    // Finishing the open editor first puts half-typed text into the model, so it is both checked
    // and stored.
    FinishGridEdit(DBGrid_User);
    if (!ADOQuery_User->isDirty())
        return true;
    const int row = DBGrid_User->currentIndex().row();
    for (int r = 0; r < ADOQuery_User->rowCount(); ++r) {
        // Rows marked for deletion are not checked.
        if (ADOQuery_User->headerData(r, Qt::Vertical).toString() == QLatin1String("!"))
            continue;
        bool dirty = false;
        for (int c = 0; c < ADOQuery_User->columnCount() && !dirty; ++c)
            dirty = ADOQuery_User->isDirty(ADOQuery_User->index(r, c));
        if (!dirty)
            continue;
        QStringList otherNames;
        // The names include unchanged rows but leave out this row and rows marked for deletion. A
        // name from a deleted row can therefore be reused in the same save.
        for (int o = 0; o < ADOQuery_User->rowCount(); ++o) {
            if (o != r && ADOQuery_User->headerData(o, Qt::Vertical).toString() != u"!")
                otherNames
                    << ADOQuery_User->record(o).value(QStringLiteral("Name")).toString().trimmed();
        }
        const QString problem = userRowProblem(ADOQuery_User->record(r), otherNames, m_textWidths);
        if (!problem.isEmpty()) {
            notifier().error(problem);
            // The model row is mapped back to the grid's row so that the bad row becomes current
            // even when the grid is sorted.
            MoveToGridRow(
                DBGrid_User, GridModel_User->mapFromSource(ADOQuery_User->index(r, 0)).row());
            return false;
        }
    }
    if (!ADOQuery_User->submitAll()) {
        notifier().error(QStringLiteral("用户信息保存失败：") + ADOQuery_User->lastError().text());
        return false;
    }
    // The previous row is clamped to the grid. For example, row 5 with four rows left becomes row
    // 3.
    MoveToGridRow(DBGrid_User, qMin(row, GridModel_User->rowCount() - 1));
    return true;
}

void TForm_User::done(int r)
{
    // Close, Esc and the title-bar button all end up in done(), so none of them drops pending
    // edits without trying to store them.
    if (!Post())
        return;
    QDialog::done(r);
}

void TForm_User::insertRow()
{
    // A new row is appended only once the earlier edits are stored. If they fail, the user stays
    // on the failing row.
    if (!Post())
        return;
    const int row = ADOQuery_User->rowCount();
    ADOQuery_User->insertRow(row);
    // The row is added at the model's end, and its grid position is looked up because sorting may
    // place it elsewhere.
    MoveToGridRow(DBGrid_User, GridModel_User->mapFromSource(ADOQuery_User->index(row, 0)).row());
}

void TForm_User::deleteRow()
{
    FinishGridEdit(DBGrid_User);
    const QModelIndex current = DBGrid_User->currentIndex();
    if (!current.isValid() || !notifier().confirm(QStringLiteral("删除记录吗？")))
        return;
    const int row = GridModel_User->mapToSource(current).row();
    // The row is only marked in the model. Post() submits the removal, and a problem in another
    // pending row keeps the deletion pending too.
    ADOQuery_User->removeRow(row);
    Post();
}

} // namespace zendrik
