/*
 * Builds a tool bar of record-navigation and edit actions tied to a QTableView. The constructor
 * makes an action for each requested NavButton, wires the four move actions to step only between
 * rows the grid shows, and watches the grid's events. updateButtons enables each action from the
 * current row, the shown rows around it, the optional modify, changeable and pending callbacks,
 * and whether a cell editor is open or a QSqlTableModel is dirty. Model and selection signals
 * update at once, while action triggers, grid events and row-header resizes go through
 * updateLater, which queues a single update. watchGrid moves the signal connections when the grid
 * gets a new model or selection model.
 */
#include "core/ui/widgets/GridNavigator.h"

#include <QAbstractProxyModel>
#include <QAction>
#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QSqlTableModel>
#include <QTableView>

namespace zendrik
{

void MoveToGridRow(QTableView *grid, int row)
{
    const QAbstractItemModel *model = grid->model();
    // A row outside the model is ignored, and the current column is kept, or column 0.
    if (!model || row < 0 || row >= model->rowCount())
        return;
    grid->setCurrentIndex(model->index(row, qMax(0, grid->currentIndex().column())));
}

namespace
{

// The shown row nearest before (step -1) or after (+1) `row`, from the ends when `row` lies
// outside; -1 when none.
int shownRow(const QTableView *grid, int row, int step)
{
    // With rows 0 to 4 and rows 1 and 2 hidden, shownRow(grid, 0, 1) is 3. Starting from -1
    // forward finds the first shown row, and starting from rowCount backward finds the last.
    const int rows = grid->model() ? grid->model()->rowCount() : 0;
    for (int r = row + step; r >= 0 && r < rows; r += step)
        if (!grid->isRowHidden(r))
            return r;
    return -1;
}

// Whether a cell editor of the view is open (the view keeps it to itself).
struct EditorState : QAbstractItemView {
    static bool open(const QAbstractItemView *view)
    {
        // A pointer to the protected member, taken inside a derived class, can be applied to any
        // QAbstractItemView.
        const auto state = &EditorState::state;
        return (view->*state)() == QAbstractItemView::EditingState;
    }
};

bool tableModelChanged(const QAbstractItemModel *model)
{
    // Walks down proxy models to the first QSqlTableModel and reports whether it has unsaved
    // changes. It is false when there is no such model.
    while (model) {
        if (const auto *table = qobject_cast<const QSqlTableModel *>(model))
            return table->isDirty();
        const auto *proxy = qobject_cast<const QAbstractProxyModel *>(model);
        model = proxy ? proxy->sourceModel() : nullptr;
    }
    return false;
}

} // namespace

RecordNavigator::RecordNavigator(QWidget *parent, QTableView *grid, const QList<NavButton> &buttons)
    : QToolBar(parent)
    , m_grid(grid)
{
    struct Face {
        const char *name;
        QString text, hint;
    };
    static const Face faces[] = {
        { "Nav_First", QStringLiteral("|◀"), QStringLiteral("第一条记录") },
        { "Nav_Prior", QStringLiteral("◀"), QStringLiteral("上一条记录") },
        { "Nav_Next", QStringLiteral("▶"), QStringLiteral("下一条记录") },
        { "Nav_Last", QStringLiteral("▶|"), QStringLiteral("最后一条记录") },
        { "Nav_Insert", QStringLiteral("＋"), QStringLiteral("插入记录") },
        { "Nav_Delete", QStringLiteral("－"), QStringLiteral("删除记录") },
        { "Nav_Edit", QStringLiteral("▲"), QStringLiteral("编辑记录") },
        { "Nav_Post", QStringLiteral("✓"), QStringLiteral("保存修改") },
        { "Nav_Cancel", QStringLiteral("✗"), QStringLiteral("取消修改") },
        { "Nav_Refresh", QStringLiteral("↻"), QStringLiteral("刷新数据") },
    };
    // One slot per face, indexed by NavButton value. Buttons not requested stay null, so action()
    // returns null for them.
    m_actions.fill(nullptr, std::size(faces));
    for (NavButton button : buttons) {
        const Face &face = faces[int(button)];
        QAction *a = addAction(face.text);
        a->setObjectName(QString::fromLatin1(face.name));
        a->setToolTip(face.hint);
        m_actions[int(button)] = a;
        // The window's own handler runs after this one: the state is read once it is done.
        connect(a, &QAction::triggered, this, &RecordNavigator::updateLater);
    }
    // Only buttons that were built get a move.
    const auto move = [this, grid](NavButton button, const std::function<int()> &row) {
        if (QAction *a = action(button))
            connect(a, &QAction::triggered, this, [grid, row] { MoveToGridRow(grid, row()); });
    };
    // From a row the filter hid, next goes to the first shown row.
    const auto current = [grid] {
        const QModelIndex at = grid->currentIndex();
        return at.isValid() && !grid->isRowHidden(at.row()) ? at.row() : -1;
    };
    // First searches forward from before row 0, and Last searches back from past the final row.
    move(NavButton::First, [grid] { return shownRow(grid, -1, 1); });
    move(NavButton::Prior, [grid, current] { return shownRow(grid, current(), -1); });
    move(NavButton::Next, [grid, current] { return shownRow(grid, current(), 1); });
    move(NavButton::Last,
        [grid] { return shownRow(grid, grid->model() ? grid->model()->rowCount() : 0, -1); });
    grid->installEventFilter(this);
    grid->viewport()->installEventFilter(this);
    // A filter hides and shows rows without a word from the model: the row header sizes them.
    connect(
        grid->verticalHeader(), &QHeaderView::sectionResized, this, &RecordNavigator::updateLater);
    watchGrid();
    updateButtons();
}

void RecordNavigator::setPendingEdit(const std::function<bool()> &pending)
{
    // Each setter replaces its callback and refreshes at once. An empty function means the
    // default: modify allowed, row changeable, and the pending state read from the view and model.
    m_pending = pending;
    updateButtons();
}

void RecordNavigator::setCanModify(const std::function<bool()> &canModify)
{
    m_canModify = canModify;
    updateButtons();
}

void RecordNavigator::setCurrentRowChangeable(const std::function<bool()> &changeable)
{
    m_rowChangeable = changeable;
    updateButtons();
}

void RecordNavigator::setReadOnly(bool readOnly)
{
    // Replaces any callback given earlier to setCanModify.
    setCanModify([readOnly] { return !readOnly; });
}

void RecordNavigator::watchGrid()
{
    // Nothing changes while the grid keeps the same model and selection model.
    if (m_model == m_grid->model() && m_selection == m_grid->selectionModel())
        return;
    // Connections to the old model are dropped so that it no longer drives updates.
    for (const QMetaObject::Connection &c : std::as_const(m_watching))
        disconnect(c);
    m_watching.clear();
    m_model = m_grid->model();
    m_selection = m_grid->selectionModel();
    const auto update = [this] { updateButtons(); };
    if (m_model) {
        QAbstractItemModel *m = m_model;
        m_watching << connect(m, &QAbstractItemModel::modelReset, this, update)
                   << connect(m, &QAbstractItemModel::layoutChanged, this, update)
                   << connect(m, &QAbstractItemModel::rowsInserted, this, update)
                   << connect(m, &QAbstractItemModel::rowsRemoved, this, update)
                   << connect(m, &QAbstractItemModel::dataChanged, this, update)
                   << connect(m, &QAbstractItemModel::headerDataChanged, this, update);
    }
    if (m_selection)
        m_watching << connect(m_selection, &QItemSelectionModel::currentChanged, this, update);
}

void RecordNavigator::updateLater()
{
    // Many triggers in one burst queue a single update, which runs after the current event
    // handling.
    if (m_updateQueued)
        return;
    m_updateQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_updateQueued = false;
            updateButtons();
        },
        Qt::QueuedConnection);
}

void RecordNavigator::updateButtons()
{
    watchGrid();
    const int rows = m_grid->model() ? m_grid->model()->rowCount() : 0;
    const int current = m_grid->currentIndex().isValid() ? m_grid->currentIndex().row() : -1;
    // A row the filter hid is no row to step from.
    const bool onRow = current >= 0 && current < rows && !m_grid->isRowHidden(current);
    // Without a current row, before means any shown row counted back from the end and after means
    // any counted forward from the start. For example, with current row 0 of 4 shown rows, First
    // and Prior are off and Next and Last are on.
    const bool before = shownRow(m_grid, onRow ? current : rows, -1) >= 0;
    const bool after = shownRow(m_grid, onRow ? current : -1, 1) >= 0;
    const bool modify = !m_canModify || m_canModify();
    const bool rowModify = modify && onRow && (!m_rowChangeable || m_rowChangeable());
    // An open cell editor counts as a pending edit whatever the callback or model says.
    const bool pending = EditorState::open(m_grid)
        || (m_pending ? m_pending() : tableModelChanged(m_grid->model()));
    const auto enable = [this](NavButton button, bool on) {
        if (QAction *a = action(button))
            a->setEnabled(on);
    };
    // Without a current row the first and the last rows are still within reach.
    enable(NavButton::First, onRow ? before : after);
    enable(NavButton::Prior, onRow && before);
    enable(NavButton::Next, after);
    enable(NavButton::Last, onRow ? after : before);
    enable(NavButton::Insert, modify);
    enable(NavButton::Delete, rowModify);
    // Edit is off while an edit is pending, and Post and Cancel need one.
    enable(NavButton::Edit, rowModify && !pending);
    enable(NavButton::Post, modify && pending);
    enable(NavButton::Cancel, modify && pending);
    enable(NavButton::Refresh, true);
}

bool RecordNavigator::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    // A cell editor comes and goes as a child of the viewport.
    case QEvent::ChildAdded:
    case QEvent::ChildRemoved:
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::Show:
        updateLater();
        break;
    default:
        break;
    }
    // Events are only watched here, never consumed.
    return QToolBar::eventFilter(watched, event);
}

void RecordNavigator::showEvent(QShowEvent *event)
{
    // The state may have changed while the bar was hidden, so it is read again on show.
    updateButtons();
    QToolBar::showEvent(event);
}

QAction *RecordNavigator::action(NavButton button) const
{
    // QList::value gives null for an index out of range.
    return m_actions.value(int(button));
}

void RecordNavigator::fill(RecordActions &actions) const
{
    // Buttons that were not built leave null in the matching RecordActions fields.
    actions.Nav_First = action(NavButton::First);
    actions.Nav_Prior = action(NavButton::Prior);
    actions.Nav_Next = action(NavButton::Next);
    actions.Nav_Last = action(NavButton::Last);
    actions.Nav_Insert = action(NavButton::Insert);
    actions.Nav_Delete = action(NavButton::Delete);
    actions.Nav_Post = action(NavButton::Post);
    actions.Nav_Cancel = action(NavButton::Cancel);
    actions.Nav_Refresh = action(NavButton::Refresh);
}

const QList<NavButton> &RecordNavigator::moveButtons()
{
    // Built once and returned by reference.
    static const QList<NavButton> moves
        = { NavButton::First, NavButton::Prior, NavButton::Next, NavButton::Last };
    return moves;
}

const QList<NavButton> &RecordNavigator::allButtons()
{
    static const QList<NavButton> all
        = { NavButton::First, NavButton::Prior, NavButton::Next, NavButton::Last, NavButton::Insert,
              NavButton::Delete, NavButton::Post, NavButton::Cancel, NavButton::Refresh };
    return all;
}

} // namespace zendrik
