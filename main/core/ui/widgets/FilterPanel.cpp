/*
 * Places a row of editable combo boxes directly above a QTableView, one per model column, and
 * hides the grid rows that fail the conditions picked or typed in them. The constructor finds a
 * zero-spacing box layout that holds the grid, or wraps the grid in one, and inserts itself just
 * before the grid. Each edit runs ApplyFilter: conditionFor parses every box into a Condition and
 * a bracketed filter text, showRows hides the failing rows and moves the current row, and
 * markTitles tells a GridModel which columns are filtered. A model reset clears the filter and
 * rebuilds the boxes, while row changes only re-run the row test. A one-shot timer defers restyle,
 * which gives unfocused boxes a plain look and widens columns to fit their text.
 */
#include "core/ui/widgets/FilterPanel.h"

#include "common/db/Dialect.h"
#include "common/text/TextRoutines.h"
#include "common/ui/FieldFormat.h"
#include "core/ui/widgets/GridRoutines.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QSplitter>
#include <QStyleOptionComboBox>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace zendrik
{

namespace
{

// These three head every box's list in this order, and conditionFor tells the null and not-null
// entries apart by their indexes 1 and 2, not by their text.
const QString kNoFilter = QStringLiteral("{No Filter}");
const QString kNull = QStringLiteral("{NULL}");
const QString kNotNull = QStringLiteral("{NOT NULL}");
const QString kStar = QStringLiteral("★");
// The size check runs before each value is appended, so a list can end with 101 entries.
constexpr int kListLimit = 100;
// The boxes' background colour, used both in their palette and in restyle's style sheet.
const QColor kInactiveCaptionText(212, 208, 200);

// Text and Memo columns list their values and filter by substring.
bool isStringKind(FieldKind kind)
{
    return kind == FieldKind::Text || kind == FieldKind::Memo;
}

// An invalid QVariant counts as null, just as a null one does.
bool isNull(const QVariant &v)
{
    return !v.isValid() || v.isNull();
}

// Case-insensitive prefixes of "False", plus "0", "N" and "No", read as false. conditionFor turns
// any other Boolean text into "True", so "fa" gives False and "yes" gives True.
bool falseText(const QString &text)
{
    static const QStringList words { QStringLiteral("F"), QStringLiteral("Fa"),
        QStringLiteral("Fal"), QStringLiteral("Fals"), QStringLiteral("False"), QStringLiteral("0"),
        QStringLiteral("N"), QStringLiteral("No") };
    for (const QString &w : words)
        if (text.compare(w, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Surrounding # signs are stripped. The three formats are tried longest first, and an invalid
// QDateTime comes back when none matches.
QDateTime typedDateTime(QString text)
{
    text = text.trimmed();
    if (text.size() >= 2 && text.startsWith(QLatin1Char('#')) && text.endsWith(QLatin1Char('#')))
        text = text.mid(1, text.size() - 2).trimmed();
    for (const char *f : { "yyyy-MM-dd hh:mm:ss", "yyyy-MM-dd hh:mm", "yyyy-MM-dd" }) {
        const QDateTime t = QDateTime::fromString(text, QString::fromLatin1(f));
        if (t.isValid())
            return t;
    }
    return {};
}

// Needs only == and < on T. Any op not listed here is taken as ">=". For example, compared(3, 5,
// "<=") is !(5 < 3), which is true.
template <typename T> bool compared(const T &a, const T &b, const QString &op)
{
    if (op == QLatin1String("="))
        return a == b;
    if (op == QLatin1String("<>"))
        return !(a == b);
    if (op == QLatin1String("<"))
        return a < b;
    if (op == QLatin1String(">"))
        return b < a;
    if (op == QLatin1String("<="))
        return !(b < a);
    return !(a < b); // ">="
}

// Only these six pass, so a typed run such as "=<" or "<<" is refused.
bool validOperator(const QString &op)
{
    static const QStringList ops { QStringLiteral("="), QStringLiteral("<>"), QStringLiteral("<"),
        QStringLiteral(">"), QStringLiteral("<="), QStringLiteral(">=") };
    return ops.contains(op);
}

// The drop-down list is as wide as its widest entry, whatever the width of its column.
void fitListToItems(QComboBox *combo)
{
    QAbstractItemView *list = combo->view();
    int widest = list->sizeHintForColumn(0);
    const QFontMetrics fm(list->font());
    for (int i = 0; i < combo->count(); ++i)
        widest = qMax(widest, fm.horizontalAdvance(combo->itemText(i)) + 2 * 6);
    // The scroll bar's width counts only when the list scrolls, that is, when there are more items
    // than maxVisibleItems (buildCombos sets 20).
    if (combo->count() > combo->maxVisibleItems())
        widest += list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
    list->setMinimumWidth(widest + 2 * list->frameWidth());
}

// The box layout that holds `grid` as one of its items with nothing between them, if any: a box
// that spaces its items would part the row from its grid.
QBoxLayout *boxHolding(QTableView *grid)
{
    QWidget *parent = grid->parentWidget();
    auto *box = parent ? qobject_cast<QBoxLayout *>(parent->layout()) : nullptr;
    return box && box->indexOf(grid) >= 0 && box->spacing() == 0 ? box : nullptr;
}

// A grid held by anything but a box layout (a splitter pane, a cell of a grid layout, a place
// set by hand) moves into a box of its own that takes its place there, so that a row above it
// gets room without the holder knowing. The box stays for the next row.
QBoxLayout *placeOfItsOwn(QTableView *grid)
{
    QWidget *holder = grid->parentWidget();
    // Adding the grid to the new box re-parents it, and Qt leaves a re-parented widget hidden, so
    // its visibility and focus are read first and restored at the end.
    const bool hidden = grid->isHidden();
    const bool focused = grid->hasFocus();
    auto *place = new QWidget;
    place->setObjectName(QStringLiteral("FilterPlace_") + grid->objectName());
    place->setSizePolicy(grid->sizePolicy());
    auto *box = new QVBoxLayout(place);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    auto *splitter = qobject_cast<QSplitter *>(holder);
    if (splitter && splitter->indexOf(grid) >= 0) {
        splitter->replaceWidget(splitter->indexOf(grid), place);
    } else if (QLayoutItem *item
        = holder && holder->layout() ? holder->layout()->replaceWidget(grid, place) : nullptr) {
        delete item;
    } else {
        // The grid was placed by hand, so the place takes the grid's geometry.
        place->setParent(holder);
        place->setGeometry(grid->geometry());
    }
    box->addWidget(grid);
    grid->setVisible(!hidden);
    place->setVisible(!hidden);
    if (focused)
        grid->setFocus();
    return box;
}

} // namespace

// A GridModel gives its own field name. Any other model falls back to the horizontal header's
// display text.
QString GridFieldName(const QTableView *grid, int column)
{
    const QAbstractItemModel *model = grid->model();
    if (auto *gridModel = qobject_cast<const GridModel *>(model))
        return gridModel->fieldName(column);
    return model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
}

// The kind comes from the first source that knows it: the delegate's column format, then the
// GridModel's Boolean flag, then the kind of the first non-null value in the column. An empty or
// all-null column yields Other.
FieldKind GridFieldKind(const QTableView *grid, int column)
{
    if (auto *formats = qobject_cast<FieldFormatDelegate *>(grid->itemDelegate());
        formats && column < formats->columns().size())
        return formats->columns().at(column).kind;
    const QAbstractItemModel *model = grid->model();
    if (auto *gridModel = qobject_cast<const GridModel *>(model);
        gridModel && gridModel->isBooleanColumn(column))
        return FieldKind::Boolean;
    for (int r = 0; r < model->rowCount(); ++r) {
        const QVariant v = model->index(r, column).data(Qt::DisplayRole);
        if (!isNull(v))
            return FieldKindOfValue(v);
    }
    return FieldKind::Other;
}

TFilterPanel::TFilterPanel(QTableView *grid)
    : QFrame(grid->parentWidget())
    , m_grid(grid)
{
    setObjectName(QStringLiteral("FilterPanel"));
    setFrameShape(QFrame::NoFrame);
    mTimer = new QTimer(this);
    mTimer->setObjectName(QStringLiteral("mTimer"));
    mTimer->setSingleShot(true);
    // Single-shot with 1 ms, so restyle runs once after the current burst of events, and each
    // start pushes it back.
    mTimer->setInterval(1);
    connect(mTimer, &QTimer::timeout, this, &TFilterPanel::restyle);

    // The row stands directly above the grid, inside whatever holds the grid, rather than laid
    // over the space above it: there a layout puts other controls (the "过滤" box, tool bars),
    // which a row laid on top would cover.
    QBoxLayout *box = boxHolding(grid);
    if (!box)
        box = placeOfItsOwn(grid);
    // Inserting at the grid's own index puts the row right above it.
    box->insertWidget(box->indexOf(grid), this);

    QAbstractItemModel *model = grid->model();
    // A reset brings new rows and possibly new columns, so the filter starts over. Row and layout
    // changes only need the present conditions tested again.
    connect(model, &QAbstractItemModel::modelReset, this, &TFilterPanel::reopened);
    connect(model, &QAbstractItemModel::layoutChanged, this, &TFilterPanel::showRows);
    connect(model, &QAbstractItemModel::rowsInserted, this, &TFilterPanel::showRows);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &TFilterPanel::showRows);
    // The grid's and viewport's events drive layoutCombos through eventFilter.
    grid->installEventFilter(this);
    grid->viewport()->installEventFilter(this);
    buildCombos();
    show();
}

TFilterPanel::~TFilterPanel()
{
    if (m_grid) {
        m_grid->removeEventFilter(this);
        m_grid->viewport()->removeEventFilter(this);
    }
    // With no conditions and no boxes left, ApplyFilter builds an empty filter: showRows unhides
    // every row and markTitles clears the filtered columns.
    m_filterText.clear();
    m_conditions.clear();
    qDeleteAll(m_combos);
    m_combos.clear();
    if (m_grid && m_grid->model())
        ApplyFilter();
}

void TFilterPanel::buildCombos()
{
    qDeleteAll(m_combos);
    m_combos.clear();
    QAbstractItemModel *model = m_grid ? m_grid->model() : nullptr;
    if (!model || model->columnCount() == 0)
        return;
    QPalette colours = palette();
    colours.setColor(QPalette::Base, kInactiveCaptionText);
    // Normal text colour for every box. conditionFor resets it to this and turns it red on a
    // refused entry.
    colours.setColor(QPalette::Text, palette().color(QPalette::WindowText));
    for (int c = 0; c < model->columnCount(); ++c) {
        auto *combo = new QComboBox(this);
        combo->setObjectName(QStringLiteral("FilterCombo%1").arg(c));
        combo->setEditable(true);
        combo->setCompleter(nullptr);
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->setPalette(colours);
        combo->setMaxVisibleItems(20);
        // Column values are listed only for text kinds. Boolean columns get True and False, and
        // other kinds get just the three fixed entries.
        QStringList items { kNoFilter, kNull, kNotNull };
        const FieldKind kind = GridFieldKind(m_grid, c);
        if (kind == FieldKind::Boolean)
            items << QStringLiteral("True") << QStringLiteral("False");
        if (isStringKind(kind)) {
            QStringList values;
            for (int r = 0; r < model->rowCount(); ++r) {
                const QString v = model->index(r, c).data(Qt::DisplayRole).toString();
                if (!v.isEmpty())
                    values << v;
            }
            // Text sorts without regard to letter case, as the database does.
            std::sort(values.begin(), values.end(), [](const QString &a, const QString &b) {
                // Letter case is ignored first, and a case-sensitive tie-break keeps the order
                // stable. For example, "b", "B", "a" sort as "a", "B", "b", and the next loop then
                // lists only "a" and "B".
                const int c = QString::compare(a, b, Qt::CaseInsensitive);
                return c != 0 ? c < 0 : a < b;
            });
            // A value that differs from a listed one only in letter case is not listed again.
            for (const QString &v : std::as_const(values)) {
                if (items.size() > kListLimit)
                    break;
                if (!items.contains(v, Qt::CaseInsensitive))
                    items << v;
            }
        }
        combo->addItems(items);
        fitListToItems(combo);
        // The box starts with no current item and empty text, which means no filter.
        combo->setCurrentIndex(-1);
        combo->setEditText(QString());
        combo->installEventFilter(this);
        // Connected only after the box is filled and blanked, so building the boxes triggers no
        // filtering.
        connect(combo, &QComboBox::editTextChanged, this, &TFilterPanel::ApplyFilter);
        connect(combo, &QComboBox::editTextChanged, mTimer, qOverload<>(&QTimer::start));
        m_combos << combo;
    }
    layoutCombos();
}

void TFilterPanel::layoutCombos()
{
    // m_laying stops re-entry: setFixedHeight and setGeometry make the grid move or resize, and
    // that calls back here through eventFilter.
    if (!m_grid || m_laying)
        return;
    QAbstractItemModel *model = m_grid->model();
    // A column count that differs from the box count means the model changed shape, so the boxes
    // are rebuilt and the filter is rebuilt to match them.
    if (!model || model->columnCount() == 0 || m_combos.size() != model->columnCount()) {
        // The boxes are new: the filter follows them.
        if (!m_combos.isEmpty() || (model && model->columnCount() > 0)) {
            buildCombos();
            ApplyFilter();
        }
        return;
    }
    m_laying = true;
    // The row is as tall as one grid row.
    const int height = m_grid->verticalHeader()->defaultSectionSize();
    setFixedHeight(height);
    // Cell positions are relative to the viewport; the row starts where the grid starts.
    const int origin = m_grid->viewport()->mapTo(m_grid, QPoint(0, 0)).x() + m_grid->x() - x();
    QHeaderView *header = m_grid->horizontalHeader();
    for (int c = 0; c < m_combos.size(); ++c) {
        QComboBox *combo = m_combos[c];
        const bool visible = !m_grid->isColumnHidden(c);
        combo->setVisible(visible);
        if (visible)
            combo->setGeometry(
                origin + header->sectionViewportPosition(c) + 1, 0, header->sectionSize(c), height);
    }
    m_laying = false;
    // Restarting the timer lets restyle and column widening follow the new layout.
    mTimer->start();
}

void TFilterPanel::restyle()
{
    // A plain edit: no button, the row's own colours.
    static const QString simple = QStringLiteral(
        "QComboBox { border: 1px solid palette(mid); padding: 0 2px; background: rgb(%1, %2, %3); }"
        " QComboBox::drop-down { width: 0px; border: none; }"
        " QComboBox::down-arrow { image: none; width: 0px; }")
                                      .arg(kInactiveCaptionText.red())
                                      .arg(kInactiveCaptionText.green())
                                      .arg(kInactiveCaptionText.blue());
    for (QComboBox *combo : std::as_const(m_combos)) {
        // The focused box gets an empty sheet, so it shows the normal style with its drop-down
        // button.
        const QString sheet = combo->hasFocus() ? QString() : simple;
        // A sheet is set only when it differs, since setting one re-polishes the box.
        if (combo->styleSheet() != sheet)
            combo->setStyleSheet(sheet);
    }
    // Stopped first: widening re-lays the boxes, which starts the timer again for one more pass
    // that finds nothing left to widen.
    mTimer->stop();
    fitColumnsToText();
}

void TFilterPanel::fitColumnsToText()
{
    // Only runs while there is one box per model column.
    if (!m_grid || m_combos.size() != m_grid->model()->columnCount())
        return;
    QHeaderView *header = m_grid->horizontalHeader();
    bool widened = false;
    for (int c = 0; c < m_combos.size(); ++c) {
        QComboBox *combo = m_combos[c];
        const QString text = combo->currentText();
        if (text.isEmpty() || m_grid->isColumnHidden(c))
            continue;
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = true;
        option.frame = true;
        option.subControls = QStyle::SC_All;
        // The option is measured at the column's width, so frame is whatever the box takes from
        // that width beyond its edit field.
        option.rect = QRect(0, 0, header->sectionSize(c), combo->height());
        // What the box's frame and button take, in the look it has now and in the drop-down
        // look it takes with the focus.
        int frame = 0;
        // The larger of the box's current style and the application style is taken, so the text
        // fits in both looks.
        for (QStyle *style : { combo->style(), QApplication::style() })
            frame = qMax(frame,
                option.rect.width()
                    - style
                          ->subControlRect(
                              QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo)
                          .width());
        // The edit keeps 2 pixels on each side and room for its cursor; text wider than that
        // scrolls its start out of sight.
        const QMargins margins = combo->lineEdit() ? combo->lineEdit()->textMargins() : QMargins();
        // For example, text 60 pixels wide, 4 pixels of padding, 2 for the cursor, a frame of 20
        // and no margins need 86, so a column 70 wide grows to 86. The width is capped at
        // kWidestColumn.
        const int needed = combo->fontMetrics().horizontalAdvance(text) + 2 * 2 + 2 + frame
            + margins.left() + margins.right();
        // Columns only ever widen here. None is narrowed.
        if (header->sectionSize(c) < qMin(needed, kWidestColumn)) {
            header->resizeSection(c, qMin(needed, kWidestColumn));
            widened = true;
        }
    }
    if (widened)
        layoutCombos();
}

void TFilterPanel::reopened()
{
    // The old conditions are dropped, every row is shown again and the titles are unmarked before
    // the boxes are rebuilt with the new data's values.
    m_filterText.clear();
    m_conditions.clear();
    showRows();
    markTitles();
    buildCombos();
}

bool TFilterPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (auto *combo = qobject_cast<QComboBox *>(watched); combo && m_combos.contains(combo)) {
        // A focus change swaps a box between the plain and the drop-down look via restyle.
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
            mTimer->start();
        // Enter in a filter cell filters; it must never reach the dialog's default button.
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                combo->hidePopup();
                ApplyFilter();
                // Returning true consumes the key.
                return true;
            }
        }
        return false;
    }
    if (m_grid && (watched == m_grid->viewport() || watched == m_grid.data())) {
        switch (event->type()) {
        // Horizontal scrolling moves the sections and repaints the viewport, so painting re-places
        // the boxes as well as size, position and show changes do.
        case QEvent::Paint:
        case QEvent::Resize:
        case QEvent::Move:
        case QEvent::Show:
            layoutCombos();
            break;
        default:
            break;
        }
    }
    return false;
}

bool TFilterPanel::conditionFor(int column, Condition &condition)
{
    QComboBox *combo = m_combos[column];
    const QString text = combo->currentText();
    // A box that yields false adds nothing to the filter.
    if (text == kNoFilter || text.trimmed().isEmpty())
        return false;
    // The colour is reset first, so a box that was red turns normal once its text is accepted.
    QPalette colours = combo->palette();
    colours.setColor(QPalette::Text, palette().color(QPalette::WindowText));
    combo->setPalette(colours);
    auto red = [&] {
        QPalette p = combo->palette();
        p.setColor(QPalette::Text, QColor(255, 0, 0));
        combo->setPalette(p);
        return false;
    };

    const QString name = GridFieldName(m_grid, column);
    const FieldKind kind = GridFieldKind(m_grid, column);
    const bool stringKind = isStringKind(kind);
    // Every condition text has the form "([name]...)", which markTitles later searches for.
    const QString field = QStringLiteral("([") + name + QStringLiteral("]");
    condition = Condition();
    condition.column = column;
    condition.kind = kind;

    const int item = combo->currentIndex();
    QString op;
    QString rest;
    // The box's text is exactly its current list item, so it was picked rather than typed. For
    // text columns, the null entries also cover empty strings.
    if (item >= 0 && combo->itemText(item) == text) {
        if (item == 1) {
            condition.test = stringKind ? Condition::NullOrEmpty : Condition::IsNull;
            condition.text = stringKind
                ? field + QStringLiteral("='') or ([") + name + QStringLiteral("]=NULL)")
                : field + QStringLiteral("=NULL)");
            return true;
        }
        if (item == 2) {
            condition.test = stringKind ? Condition::NotNullOrEmpty : Condition::NotNull;
            condition.text = stringKind
                ? field + QStringLiteral("<>'') and ([") + name + QStringLiteral("]<>NULL)")
                : field + QStringLiteral("<>NULL)");
            return true;
        }
        // Any other picked item, such as a column value or "True", is an equality on the untrimmed
        // item text.
        op = QStringLiteral("=");
        rest = text;
    } else {
        // Leading <, = and > characters make up the operator. For example, ">=10" gives ">=" and
        // "10", "<<5" gives "<<" (refused below), and "=" alone leaves nothing and turns red.
        rest = text.trimmed();
        while (!rest.isEmpty()
            && (rest[0] == QLatin1Char('<') || rest[0] == QLatin1Char('=')
                || rest[0] == QLatin1Char('>'))) {
            op += rest[0];
            rest.remove(0, 1);
        }
        if (rest.isEmpty())
            return red();
        // Boolean text is normalised before the operator check, so ">yes" compares with True.
        if (kind == FieldKind::Boolean)
            rest = falseText(rest) ? QStringLiteral("False") : QStringLiteral("True");
        // A text column with no operator matches a case-insensitive substring. Typing "ab" gives
        // like '%ab%'.
        if (stringKind && op.isEmpty()) {
            condition.test = Condition::Like;
            condition.operand = rest;
            condition.text = field + QStringLiteral(" like '%") + rest + QStringLiteral("%')");
            return true;
        }
        if (op.isEmpty())
            op = QStringLiteral("=");
    }

    // What the data set's own filter would refuse turns the box red.
    if (!validOperator(op))
        return red();
    condition.op = op;
    // A text column with an operator compares strings: the operand stays a QString, so showRows
    // compares it without regard to case.
    if (stringKind) {
        condition.operand = rest;
        condition.text = field + op + QLatin1Char('\'') + rest + QStringLiteral("')");
        return true;
    }
    condition.text = field + op + rest + QLatin1Char(')');
    // NULL is accepted only with = or <>, and becomes a null test rather than a comparison.
    if (rest.compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0) {
        if (op != QLatin1String("=") && op != QLatin1String("<>"))
            return red();
        condition.test = op == QLatin1String("=") ? Condition::IsNull : Condition::NotNull;
        return true;
    }
    // The operand's type chooses how showRows compares: bool, QDateTime or double.
    switch (kind) {
    case FieldKind::Boolean:
        condition.operand = rest == QLatin1String("True");
        return true;
    case FieldKind::DateTime: {
        const QDateTime t = typedDateTime(rest);
        if (!t.isValid())
            return red();
        condition.operand = t;
        return true;
    }
    case FieldKind::Integer:
    case FieldKind::Float: {
        bool ok = false;
        const double v = rest.toDouble(&ok);
        if (!ok)
            return red();
        condition.operand = v;
        return true;
    }
    // Other kinds compare as numbers when the text parses as one, and as case-insensitive strings
    // otherwise.
    default: {
        bool ok = false;
        const double v = rest.toDouble(&ok);
        condition.operand = ok ? QVariant(v) : QVariant(rest);
        return true;
    }
    }
}

void TFilterPanel::ApplyFilter()
{
    QStringList parts;
    m_conditions.clear();
    for (int c = 0; c < m_combos.size(); ++c) {
        Condition condition;
        if (!conditionFor(c, condition))
            continue;
        m_conditions << condition;
        parts << condition.text;
    }
    // For example, two boxes give "([A]>5) and ([B] like '%x%')". When no box filters, the text is
    // empty.
    m_filterText = parts.join(QStringLiteral(" and "));
    showRows();
    markTitles();
}

void TFilterPanel::showRows()
{
    if (!m_grid || !m_grid->model())
        return;
    QAbstractItemModel *model = m_grid->model();
    // Null values pass only the null tests. A Compare or Like condition never matches them.
    auto meets = [](const Condition &c, const QVariant &v) {
        switch (c.test) {
        case Condition::IsNull:
            return isNull(v);
        case Condition::NotNull:
            return !isNull(v);
        case Condition::NullOrEmpty:
            return isNull(v) || v.toString().isEmpty();
        case Condition::NotNullOrEmpty:
            return !isNull(v) && !v.toString().isEmpty();
        case Condition::Like:
            return !isNull(v) && v.toString().contains(c.operand.toString(), Qt::CaseInsensitive);
        case Condition::Compare:
            break;
        }
        if (isNull(v))
            return false;
        switch (c.operand.typeId()) {
        case QMetaType::Bool: {
            const bool value = VariantToBool(v);
            // Bools compare as 0 and 1, so False < True.
            return compared(int(value), int(c.operand.toBool()), c.op);
        }
        case QMetaType::QDateTime: {
            const QDateTime t = SqlDateTimeValue(v);
            // A cell whose text does not parse as a date and time fails the test.
            return t.isValid() && compared(t, c.operand.toDateTime(), c.op);
        }
        case QMetaType::Double: {
            bool ok = false;
            const double value = v.toDouble(&ok);
            return ok && compared(value, c.operand.toDouble(), c.op);
        }
        default:
            // The case-insensitive comparison result is compared with 0. With "<", a cell passes
            // when it sorts before the operand.
            return compared(
                QString::compare(v.toString(), c.operand.toString(), Qt::CaseInsensitive), 0, c.op);
        }
    };
    QList<bool> hidden;
    for (int r = 0; r < model->rowCount(); ++r) {
        bool shown = true;
        for (const Condition &c : std::as_const(m_conditions))
            if (!meets(c, model->index(r, c.column).data(Qt::DisplayRole))) {
                shown = false;
                break;
            }
        // Rows are touched only when their state changes.
        if (m_grid->isRowHidden(r) == shown)
            m_grid->setRowHidden(r, !shown);
        hidden << !shown;
    }
    if (auto *gridModel = qobject_cast<GridModel *>(model))
        gridModel->setHiddenRows(hidden);
    // A hidden row is no current row: as a data set goes to its first record when it is
    // filtered, the first row shown becomes current, and with none shown none is.
    const QModelIndex current = m_grid->currentIndex();
    if (current.isValid() && !m_grid->isRowHidden(current.row()))
        return;
    // The current column is kept, or column 0 when there is no current cell.
    const int first = int(hidden.indexOf(false));
    if (first >= 0) {
        const QModelIndex to = model->index(first, qMax(0, current.column()));
        m_grid->setCurrentIndex(to);
        m_grid->scrollTo(to);
    } else if (current.isValid()) {
        m_grid->setCurrentIndex({});
    }
}

void TFilterPanel::markTitles()
{
    auto *model = m_grid ? qobject_cast<GridModel *>(m_grid->model()) : nullptr;
    if (!model)
        return;
    QSet<int> filtered;
    // A column counts as filtered when "[its field name]" appears anywhere in the filter text.
    // Only a GridModel is told.
    for (int c = 0; c < model->columnCount(); ++c)
        if (m_filterText.contains(QLatin1Char('[') + model->fieldName(c) + QLatin1Char(']')))
            filtered << c;
    model->setFilteredColumns(filtered);
}

QCheckBox *NewFilterCheckBox(QWidget *parent, QTableView *grid)
{
    auto *box = new QCheckBox(QStringLiteral("过滤"), parent);
    box->setObjectName(QStringLiteral("CheckBox_Filter"));
    // The grid is the connection's context, so the handler goes away with the grid. Any existing
    // row is deleted first, so ticking twice never stacks rows. Unticking deletes the row, whose
    // destructor shows every row again.
    QObject::connect(box, &QCheckBox::toggled, grid, [grid](bool on) {
        delete GridFilterRow(grid);
        if (on)
            new TFilterPanel(grid);
    });
    return box;
}

TFilterPanel *GridFilterRow(const QTableView *grid)
{
    if (!grid || !grid->parentWidget())
        return nullptr;
    // findChildren searches all descendants of the grid's parent, and the row is matched by its
    // grid.
    for (TFilterPanel *row : grid->parentWidget()->findChildren<TFilterPanel *>())
        if (row->grid() == grid)
            return row;
    return nullptr;
}

} // namespace zendrik
