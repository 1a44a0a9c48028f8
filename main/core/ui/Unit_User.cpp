#include "core/ui/Unit_User.h"

#include "common/seams/Notifier.h"
#include "common/ui/FieldFormat.h"
#include "core/Login.h"
#include "core/Unit_Data.h"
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
    config.open();
    ADOQuery_User = new QSqlTableModel(this, config.database());
    ADOQuery_User->setObjectName(QStringLiteral("ADOQuery_User"));
    ADOQuery_User->setEditStrategy(QSqlTableModel::OnManualSubmit);
    ADOQuery_User->setTable(QStringLiteral("ProjectUser"));
    if (!ADOQuery_User->select())
        notifier().error(ADOQuery_User->lastError().text());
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
            const int left = GridModel_User->mapToSource(before).row();
            for (int c = 0; c < ADOQuery_User->columnCount(); ++c)
                if (ADOQuery_User->isDirty(ADOQuery_User->index(left, c))) {
                    Post();
                    return;
                }
        });

    DBNavigator_User = new QToolBar(this);
    DBNavigator_User->setObjectName(QStringLiteral("DBNavigator_User"));
    auto nav = [this](const char *name, const QString &text, const QString &hint) {
        QAction *a = DBNavigator_User->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        a->setToolTip(hint);
        return a;
    };
    Nav_First = nav("Nav_First", QStringLiteral("|◀"), QStringLiteral("第一条记录"));
    Nav_Prior = nav("Nav_Prior", QStringLiteral("◀"), QStringLiteral("上一条记录"));
    Nav_Next = nav("Nav_Next", QStringLiteral("▶"), QStringLiteral("下一条记录"));
    Nav_Last = nav("Nav_Last", QStringLiteral("▶|"), QStringLiteral("最后一条记录"));
    Nav_Insert = nav("Nav_Insert", QStringLiteral("＋"), QStringLiteral("插入记录"));
    Nav_Delete = nav("Nav_Delete", QStringLiteral("－"), QStringLiteral("删除记录"));
    Nav_Post = nav("Nav_Post", QStringLiteral("✓"), QStringLiteral("保存修改"));
    Nav_Cancel = nav("Nav_Cancel", QStringLiteral("✗"), QStringLiteral("取消修改"));
    Nav_Refresh = nav("Nav_Refresh", QStringLiteral("↻"), QStringLiteral("刷新数据"));
    connect(Nav_First, &QAction::triggered, this, [this] { moveTo(0); });
    connect(Nav_Prior, &QAction::triggered, this,
        [this] { moveTo(DBGrid_User->currentIndex().row() - 1); });
    connect(Nav_Next, &QAction::triggered, this,
        [this] { moveTo(DBGrid_User->currentIndex().row() + 1); });
    connect(
        Nav_Last, &QAction::triggered, this, [this] { moveTo(GridModel_User->rowCount() - 1); });
    connect(Nav_Insert, &QAction::triggered, this, &TForm_User::insertRow);
    connect(Nav_Delete, &QAction::triggered, this, &TForm_User::deleteRow);
    connect(Nav_Post, &QAction::triggered, this, &TForm_User::Post);
    connect(Nav_Cancel, &QAction::triggered, this, [this] {
        finishEdit();
        ADOQuery_User->revertAll();
    });
    connect(Nav_Refresh, &QAction::triggered, this, [this] {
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
    moveTo(0);
}

TForm_User::~TForm_User() = default;

void TForm_User::finishEdit()
{
    if (QWidget *editor = DBGrid_User->indexWidget(DBGrid_User->currentIndex())) {
        QMetaObject::invokeMethod(DBGrid_User, "commitData", Q_ARG(QWidget *, editor));
        QMetaObject::invokeMethod(DBGrid_User, "closeEditor", Q_ARG(QWidget *, editor),
            Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::NoHint));
    }
}

bool TForm_User::Post()
{
    finishEdit();
    if (!ADOQuery_User->isDirty())
        return true;
    const int row = DBGrid_User->currentIndex().row();
    if (!ADOQuery_User->submitAll()) {
        notifier().error(ADOQuery_User->lastError().text());
        return false;
    }
    moveTo(qMin(row, GridModel_User->rowCount() - 1));
    return true;
}

void TForm_User::done(int r)
{
    if (!Post())
        return;
    QDialog::done(r);
}

void TForm_User::moveTo(int proxyRow)
{
    if (proxyRow < 0 || proxyRow >= GridModel_User->rowCount())
        return;
    const int column = qMax(0, DBGrid_User->currentIndex().column());
    DBGrid_User->setCurrentIndex(GridModel_User->index(proxyRow, column));
}

void TForm_User::insertRow()
{
    if (!Post())
        return;
    const int row = ADOQuery_User->rowCount();
    ADOQuery_User->insertRow(row);
    moveTo(GridModel_User->mapFromSource(ADOQuery_User->index(row, 0)).row());
}

void TForm_User::deleteRow()
{
    finishEdit();
    const QModelIndex current = DBGrid_User->currentIndex();
    if (!current.isValid() || !notifier().confirm(QStringLiteral("删除记录吗？")))
        return;
    const int row = GridModel_User->mapToSource(current).row();
    ADOQuery_User->removeRow(row);
    Post();
}

} // namespace zendrik
