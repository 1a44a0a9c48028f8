#include "core/ui/widgets/GridRoutines.h"

#include "common/text/TextRoutines.h"
#include "common/ui/FieldFormat.h"
#include "core/ColumnLayout.h"
#include "core/ui/widgets/WindowPlacement.h"

#include <QAbstractItemDelegate>
#include <QDateTime>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStyleOptionHeader>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QWheelEvent>

namespace zendrik
{

namespace
{

const QString kAscendingMark = QStringLiteral("▲");
const QString kDescendingMark = QStringLiteral("▼");
const QString kFilterMark = QStringLiteral("★");

// Null sorts before every value, as on the original server.
int compareValues(const QVariant &a, const QVariant &b)
{
    const bool aNull = a.isNull(), bNull = b.isNull();
    if (aNull || bNull)
        return aNull == bNull ? 0 : (aNull ? -1 : 1);
    const QPartialOrdering o = QVariant::compare(a, b);
    if (o == QPartialOrdering::Less)
        return -1;
    if (o == QPartialOrdering::Greater)
        return 1;
    if (o == QPartialOrdering::Equivalent)
        return 0;
    return a.toString().compare(b.toString());
}

class WheelStepper : public QObject
{
public:
    WheelStepper(QAbstractItemView *grid)
        : QObject(grid)
        , m_grid(grid)
    {
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::Wheel)
            return false;
        const int delta = static_cast<QWheelEvent *>(event)->angleDelta().y();
        QAbstractItemModel *model = m_grid->model();
        if (delta != 0 && model && model->rowCount() > 0) {
            const QModelIndex current = m_grid->currentIndex();
            const int row = current.isValid() ? current.row() + (delta > 0 ? -1 : 1) : 0;
            const int column = current.isValid() ? current.column() : 0;
            if (row >= 0 && row < model->rowCount())
                m_grid->setCurrentIndex(model->index(row, column));
        }
        return true;
    }

private:
    QAbstractItemView *m_grid;
};

} // namespace

void FinishGridEdit(QTableView *grid)
{
    // The open editor of the current cell, if any, writes its text first.
    if (QWidget *editor = grid->indexWidget(grid->currentIndex())) {
        QMetaObject::invokeMethod(grid, "commitData", Q_ARG(QWidget *, editor));
        QMetaObject::invokeMethod(grid, "closeEditor", Q_ARG(QWidget *, editor),
            Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::NoHint));
    }
}

void GridModel::setSortKeys(const SortKeys &keys)
{
    m_keys = keys;
    m_keyColumns.clear();
    for (const SortKey &k : m_keys)
        m_keyColumns << columnOfField(k.field);
    sort(-1);
    if (!m_keys.isEmpty())
        sort(0, Qt::AscendingOrder);
    emit headerDataChanged(Qt::Horizontal, 0, qMax(0, columnCount() - 1));
}

QString GridModel::fieldName(int column) const
{
    if (!sourceModel())
        return {};
    return sourceModel()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
}

int GridModel::columnOfField(const QString &field) const
{
    for (int c = 0; c < columnCount(); ++c)
        if (fieldName(c).compare(field, Qt::CaseInsensitive) == 0)
            return c;
    return -1;
}

void GridModel::setColumnReadOnly(int column, bool readOnly)
{
    if (readOnly)
        m_readOnly.insert(column);
    else
        m_readOnly.remove(column);
}

bool GridModel::isBooleanColumn(int column) const
{
    if (m_boolean.contains(column))
        return true;
    if (!sourceModel() || sourceModel()->rowCount() == 0)
        return false;
    const QVariant v = sourceModel()->index(0, column).data(Qt::EditRole);
    return v.typeId() == QMetaType::Bool;
}

void GridModel::setFilteredColumns(const QSet<int> &columns)
{
    if (columns == m_filtered)
        return;
    m_filtered = columns;
    if (columnCount() > 0)
        emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

void GridModel::setHiddenRows(const QList<bool> &hidden)
{
    QList<int> numbers;
    if (hidden.contains(true)) {
        int shown = 0;
        for (bool h : hidden)
            numbers << (h ? 0 : ++shown);
    }
    if (numbers == m_numbers)
        return;
    m_numbers = numbers;
    if (rowCount() > 0)
        emit headerDataChanged(Qt::Vertical, 0, rowCount() - 1);
}

QString GridModel::label(int column) const
{
    return fieldName(column);
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    QVariant v = QSortFilterProxyModel::headerData(section, orientation, role);
    // Row numbers count the rows as shown; a source's own mark (an inserted row's "*") stays.
    if (orientation == Qt::Vertical && role == Qt::DisplayRole && sourceModel()) {
        const int sourceRow = mapToSource(index(section, 0)).row();
        if (sourceRow >= 0 && v.toString() == QString::number(sourceRow + 1))
            return m_numbers.size() == rowCount() && section < m_numbers.size()
                ? m_numbers.at(section)
                : section + 1;
    }
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || !sourceModel())
        return v;
    QString title = label(section);
    // A title that carries the mark already does not get a second one.
    if (m_filtered.contains(section) && !title.startsWith(kFilterMark))
        title.prepend(kFilterMark);
    if (!m_keys.isEmpty() && m_keyColumns.value(0, -1) == section)
        title.prepend(m_keys.first().descending ? kDescendingMark : kAscendingMark);
    return title;
}

Qt::ItemFlags GridModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QSortFilterProxyModel::flags(index);
    if (m_readOnly.contains(index.column()))
        f &= ~Qt::ItemIsEditable;
    return f;
}

bool GridModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const QAbstractItemModel *src = sourceModel();
    for (qsizetype i = 0; i < m_keys.size(); ++i) {
        const int column = m_keyColumns.at(i);
        if (column < 0)
            continue;
        const int c = compareValues(src->index(left.row(), column).data(Qt::EditRole),
            src->index(right.row(), column).data(Qt::EditRole));
        if (c != 0)
            return m_keys.at(i).descending ? c > 0 : c < 0;
    }
    return false;
}

bool SortGridByColumn(QTableView *grid, int column, bool removeOnly)
{
    auto *model = qobject_cast<GridModel *>(grid->model());
    if (!model || column < 0 || column >= model->columnCount())
        return false;
    FinishGridEdit(grid);
    const QPersistentModelIndex current = model->mapToSource(grid->currentIndex());
    model->setSortKeys(ToggleSortKey(model->sortKeys(), model->fieldName(column), removeOnly));
    if (current.isValid()) {
        const QModelIndex again = model->mapFromSource(current);
        grid->setCurrentIndex(again);
        grid->scrollTo(again);
    }
    return true;
}

bool ToggleBooleanCell(QTableView *grid, const QModelIndex &index)
{
    auto *model = qobject_cast<GridModel *>(grid->model());
    if (!model || !index.isValid() || !model->isBooleanColumn(index.column()))
        return false;
    const QPersistentModelIndex source = model->mapToSource(index);
    SortGridByColumn(grid, index.column(), true);
    const QModelIndex cell = model->mapFromSource(source);
    const QVariant old = cell.data(Qt::EditRole);
    const bool flipped = !VariantToBool(old);
    QVariant value(flipped);
    if (old.typeId() == QMetaType::Int || old.typeId() == QMetaType::LongLong)
        value = QVariant(flipped ? 1 : 0);
    return model->setData(cell, value, Qt::EditRole);
}

int ShowColumnHint(
    QTableView *grid, const QStringList &names, const QStringList &hints, QLabel *panel)
{
    const QAbstractItemModel *model = grid->model();
    const int column = grid->currentIndex().column();
    if (!model || column < 0)
        return -1;
    const auto *gm = qobject_cast<const GridModel *>(model);
    const QString field
        = gm ? gm->fieldName(column) : model->headerData(column, Qt::Horizontal).toString();
    const int k = IndexOfText(field, names);
    if (panel) {
        panel->setText(k >= 0 && k < hints.size() ? hints.at(k) : field);
        FitWindowToPanel(panel);
    }
    return k;
}

void ApplyColumnLayout(QTableView *grid, const QStringList &names, const QList<int> &codes)
{
    QAbstractItemModel *model = grid->model();
    if (!model)
        return;
    grid->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    auto *gm = qobject_cast<GridModel *>(model);
    for (int c = 0; c < model->columnCount(); ++c) {
        const QString field
            = gm ? gm->fieldName(c) : model->headerData(c, Qt::Horizontal).toString();
        const int k = IndexOfText(field, names);
        if (k < 0 || k >= codes.size())
            continue;
        const ColumnLayout layout = DecodeColumnLayout(codes.at(k));
        grid->setColumnHidden(c, !layout.visible);
        if (gm)
            gm->setColumnReadOnly(c, !layout.editable);
        if (layout.width > 0)
            grid->setColumnWidth(c, layout.width);
    }
    FitGridToText(grid);
}

namespace
{

constexpr int kTitleLines = 3; // a header of its own height grows to at most this many lines
constexpr int kTitlePadding = 12; // the title's margins and the sort mark's room

// The face a header draws its titles in at their widest: a header that highlights the columns
// of the selection draws a wholly selected column's title bold (every title, when a grid shows
// one selected row), so titles are measured bold there.
QFont titleFont(const QHeaderView *header)
{
    QFont font = header->font();
    if (header->highlightSections())
        font.setBold(true);
    return font;
}

// Lines a header of fixed height has for its titles.
int titleLinesOf(const QHeaderView *header)
{
    const QFontMetrics fm(titleFont(header));
    return qMax(1, (header->maximumHeight() - 8) / fm.lineSpacing());
}

bool headerGrows(const QHeaderView *header)
{
    return header->minimumHeight() != header->maximumHeight();
}

// What a title needs in a header that grows to its titles: its longest line whole. It breaks
// only at its own line breaks; wrapped by the header, Chinese would break between any two
// characters ("1号机平均负" over "荷").
int unbrokenTitleWidth(const QFontMetrics &fm, const QString &title)
{
    int widest = 0;
    for (const QString &line : title.split(QLatin1Char('\n')))
        widest = qMax(widest, fm.horizontalAdvance(line));
    return widest > 0 ? widest + kTitlePadding : 0;
}

// The narrowest width at which `title` wraps onto at most `lines` lines without a cut word.
int titleWidth(const QFontMetrics &fm, const QString &title, int lines)
{
    if (title.isEmpty())
        return 0;
    const int oneLine = fm.horizontalAdvance(title);
    for (int w = qMax(1, oneLine / lines); w < oneLine; w += 4) {
        const QRect r = fm.boundingRect(QRect(0, 0, w, 10000), Qt::TextWordWrap, title);
        if (r.width() <= w && r.height() <= lines * fm.lineSpacing())
            return w + kTitlePadding;
    }
    return oneLine + kTitlePadding;
}

// Lines `title` takes when a header draws it wrapped in a cell `width` wide: its height over
// that of one line of it (Chinese, drawn by a family standing in for the header's, makes a line
// taller than the font's line spacing).
int titleLinesAt(const QHeaderView *header, const QFontMetrics &fm, const QString &title, int width)
{
    QStyleOptionHeader option;
    option.initFrom(header);
    option.rect = QRect(0, 0, width, 1000);
    const int room
        = header->style()->subElementRect(QStyle::SE_HeaderLabel, &option, header).width();
    QString flat = title;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const int line = qMax(1, fm.boundingRect(QRect(0, 0, 100000, 1000), 0, flat).height());
    const QRect r = fm.boundingRect(QRect(0, 0, qMax(1, room), 10000), Qt::TextWordWrap, title);
    return qMax(1, qRound(double(r.height()) / line));
}

// Refits a grid whenever its model brings other rows or values or its font changes; queued,
// so that a burst of changes (a query fetched in parts) costs one pass.
class GridTextWatch : public QObject
{
public:
    explicit GridTextWatch(QTableView *grid)
        : QObject(grid)
        , m_grid(grid)
    {
        // A window measured before it joins the main window takes that window's font later.
        grid->installEventFilter(this);
        // A column shown again was not measured while it was hidden.
        connect(grid->horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int, int was, int now) {
                if (was == 0 && now > 0)
                    later();
            });
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::FontChange || event->type() == QEvent::Show)
            later();
        return false;
    }

    void watch(QAbstractItemModel *model)
    {
        if (model == m_model)
            return;
        if (m_model)
            disconnect(m_model, nullptr, this, nullptr);
        m_model = model;
        if (!model)
            return;
        connect(model, &QAbstractItemModel::modelReset, this, &GridTextWatch::later);
        connect(model, &QAbstractItemModel::layoutChanged, this, &GridTextWatch::later);
        connect(model, &QAbstractItemModel::rowsInserted, this, &GridTextWatch::later);
        connect(model, &QAbstractItemModel::dataChanged, this, &GridTextWatch::later);
        connect(model, &QAbstractItemModel::headerDataChanged, this, &GridTextWatch::later);
    }

private:
    void later()
    {
        if (m_pending)
            return;
        m_pending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_pending = false;
                if (m_grid->model() == m_model)
                    FitGridToText(m_grid);
            },
            Qt::QueuedConnection);
    }

    QTableView *m_grid;
    QPointer<QAbstractItemModel> m_model;
    bool m_pending = false;
};

} // namespace

int GridColumnTextWidth(QTableView *grid, int column)
{
    QHeaderView *header = grid->horizontalHeader();
    const QString title = grid->model()->headerData(column, Qt::Horizontal).toString();
    // The delegate's own measure of the rows it shows, in the grid's font.
    const QAbstractItemView *view = grid;
    const int cells = grid->model()->rowCount() > 0 ? view->sizeHintForColumn(column) : 0;
    const QFontMetrics fm(titleFont(header));
    if (headerGrows(header))
        return qMin(kWidestColumn, qMax(cells, unbrokenTitleWidth(fm, title)));
    // A header of fixed height wraps its titles onto its lines; a mark put in front widens the
    // column rather than put the title onto a line more than it takes without one.
    int width = titleWidth(fm, title, titleLinesOf(header));
    const auto *gridModel = qobject_cast<const GridModel *>(grid->model());
    const QString unmarked = gridModel ? gridModel->label(column) : title;
    if (unmarked != title && !unmarked.isEmpty()) {
        const int now
            = qMax(grid->columnWidth(column), titleWidth(fm, unmarked, titleLinesOf(header)));
        width = qMax(width, titleWidth(fm, title, titleLinesAt(header, fm, unmarked, now)));
    }
    return qMin(kWidestColumn, qMax(cells, width));
}

void FitGridToText(QTableView *grid)
{
    QAbstractItemModel *model = grid->model();
    if (!model)
        return;
    GridTextWatch *watch = nullptr;
    for (QObject *child : grid->children())
        if ((watch = dynamic_cast<GridTextWatch *>(child)))
            break;
    if (!watch)
        watch = new GridTextWatch(grid);
    watch->watch(model);
    QHeaderView *header = grid->horizontalHeader();
    header->setDefaultAlignment(Qt::AlignCenter | Qt::Alignment::fromInt(Qt::TextWordWrap));
    // A stretched last column takes the room that is left, whatever its width says.
    int stretched = -1;
    for (int v = header->count() - 1; header->stretchLastSection() && v >= 0; --v)
        if (!header->isSectionHidden(header->logicalIndex(v))) {
            stretched = header->logicalIndex(v);
            break;
        }
    for (int c = 0; c < model->columnCount(); ++c) {
        if (grid->isColumnHidden(c) || c == stretched)
            continue;
        const int needed = GridColumnTextWidth(grid, c);
        if (grid->columnWidth(c) < needed)
            grid->setColumnWidth(c, needed);
    }
    if (!headerGrows(header))
        return;
    // As high as the highest title as drawn (a line of Chinese is higher than the font's line
    // spacing), up to kTitleLines lines.
    const QFontMetrics fm(titleFont(header));
    int height = fm.lineSpacing();
    for (int c = 0; c < model->columnCount(); ++c) {
        if (grid->isColumnHidden(c))
            continue;
        const QString title = model->headerData(c, Qt::Horizontal).toString();
        const QRect r
            = fm.boundingRect(QRect(0, 0, qMax(1, header->sectionSize(c) - kTitlePadding), 1000),
                Qt::TextWordWrap, title);
        const int lines = titleLinesAt(header, fm, title, header->sectionSize(c));
        height = qMax(height, lines > kTitleLines ? r.height() * kTitleLines / lines : r.height());
    }
    header->setMinimumHeight(height + 8);
}

void FitPanelsToText(const QList<QLabel *> &panels, const QList<int> &widths)
{
    int x = 0;
    for (int i = 0; i < panels.size(); ++i) {
        QLabel *panel = panels.at(i);
        const int text = panel->fontMetrics().horizontalAdvance(panel->text())
            + 2 * panel->frameWidth() + 2 * panel->margin() + 10;
        const int width = qMax(widths.value(i, 0), text);
        panel->setGeometry(x, panel->y(), width, panel->height());
        x += width + 2;
    }
    // The panels are placed by hand, so the row they sit in only keeps them whole if it asks
    // for their width itself (the narrow report dock cut the group's name off).
    if (!panels.isEmpty() && panels.first()->parentWidget())
        panels.first()->parentWidget()->setMinimumWidth(x);
}

void FitWindowToPanel(QLabel *panel)
{
    QWidget *window = panel->window();
    if (QLayout *layout = window->layout())
        layout->activate();
    const int missing = panel->fontMetrics().horizontalAdvance(panel->text())
        - (panel->contentsRect().width() - 2 * panel->margin());
    panel->setToolTip(missing > 0 ? panel->text() : QString());
    if (missing <= 0 || !window->screen())
        return;
    QRect g = window->geometry();
    g.setWidth(g.width() + missing);
    window->setGeometry(PlaceInside(g, window->screen()->availableGeometry()));
}

void InstallGridWheel(QAbstractItemView *grid)
{
    if (grid->property("zendrikWheel").toBool())
        return;
    grid->setProperty("zendrikWheel", true);
    grid->viewport()->installEventFilter(new WheelStepper(grid));
}

QToolButton *AddTextToolButton(QToolBar *bar, const char *name, const QString &text)
{
    auto *b = new QToolButton(bar);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->addWidget(b);
    return b;
}

QTableView *NewReadOnlyGrid(QWidget *parent, const QString &name, QAbstractItemModel *model)
{
    auto *grid = new QTableView(parent);
    grid->setObjectName(name);
    grid->setModel(model);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->verticalHeader()->setDefaultSectionSize(20);
    return grid;
}

int GridPanelHeight(QWidget *panel, QTableView *grid)
{
    int rows = 0;
    for (int r = 0; r < 2; ++r)
        rows += r < grid->model()->rowCount() ? grid->rowHeight(r)
                                              : grid->verticalHeader()->defaultSectionSize();
    const QHeaderView *titles = grid->horizontalHeader();
    const int height = 2 * grid->frameWidth() + qMax(titles->height(), titles->sizeHint().height())
        + rows + grid->horizontalScrollBar()->sizeHint().height();
    const QLayout *layout = panel->layout();
    const int title = layout && layout->count() > 1 && layout->itemAt(0)->widget() != grid
        ? layout->itemAt(0)->sizeHint().height() + qMax(0, layout->spacing())
        : 0;
    return qMax(100, title + height);
}

void ShowGridPanelInSplitter(QWidget *panel, QTableView *grid, bool shown)
{
    panel->setVisible(shown);
    auto *split = qobject_cast<QSplitter *>(panel->parentWidget());
    if (!shown || !split)
        return;
    const int least = GridPanelHeight(panel, grid);
    const int at = split->indexOf(panel);
    QList<int> sizes = split->sizes();
    if (at <= 0 || sizes.size() != 2 || sizes[at] >= least)
        return;
    const int total = sizes[0] + sizes[1];
    split->setSizes({ qMax(0, total - least), least });
}

} // namespace zendrik
