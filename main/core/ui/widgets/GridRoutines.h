#pragma once

#include "core/SortKeys.h"

#include <QList>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QStringList>

class QAbstractItemModel;
class QAbstractItemView;
class QLabel;
class QTableView;
class QToolBar;
class QToolButton;
class QWidget;

namespace zendrik
{

// The model a grid shows: its source in the order of a list of sort keys (field names are
// the source's column titles), the first key's title marked "▲" or "▼", filtered columns'
// titles marked "★", rows numbered in the order shown (rows a filter hides get no number),
// and per-column read-only state.
class GridModel : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    SortKeys sortKeys() const { return m_keys; }
    void setSortKeys(const SortKeys &keys);
    QString sortText() const { return SortKeysText(m_keys); }

    // The field name of a column: the source's title, without a sort mark.
    QString fieldName(int column) const;
    int columnOfField(const QString &field) const; // -1 when none; case ignored

    void setColumnReadOnly(int column, bool readOnly);
    bool isColumnReadOnly(int column) const { return m_readOnly.contains(column); }
    // Columns whose values are booleans, whatever type their source reports.
    void setBooleanColumns(const QSet<int> &columns) { m_boolean = columns; }
    bool isBooleanColumn(int column) const;

    // The columns a filter works on: their titles get "★" in front.
    void setFilteredColumns(const QSet<int> &columns);
    QSet<int> filteredColumns() const { return m_filtered; }
    // The rows a grid's filter hides (in the order shown); the others are numbered 1, 2, ...
    void setHiddenRows(const QList<bool> &hidden);

    QVariant headerData(
        int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // A column's title without the marks: the field name unless a subclass names it otherwise.
    virtual QString label(int column) const;

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    SortKeys m_keys;
    QList<int> m_keyColumns;
    QSet<int> m_readOnly;
    QSet<int> m_boolean;
    QSet<int> m_filtered;
    QList<int> m_numbers; // per row shown: its number, 0 when hidden; empty when none is
};

// The open editor of the grid's current cell, if any, writes its text and closes.
void FinishGridEdit(QTableView *grid);

// A click on a column title: the column's field becomes the first sort key (ascending, then
// toggling) or, with `removeOnly`, leaves the keys. A pending edit is finished first and the
// current row stays current. False when the grid's model is not a GridModel.
bool SortGridByColumn(QTableView *grid, int column, bool removeOnly = false);

// A double click on a boolean cell: the sort lets go of the column (so the row stays put) and
// the value flips, null counting as false. False for any other cell.
bool ToggleBooleanCell(QTableView *grid, const QModelIndex &index);

// The index in `names` (case ignored) of the current column's field; `panel` shows the hint at
// that index, or the field name when it is not listed, whole (FitWindowToPanel).
int ShowColumnHint(
    QTableView *grid, const QStringList &names, const QStringList &hints, QLabel *panel);

// Titles centred; for each listed field (case ignored) visibility, editability and width
// from its column layout code; then FitGridToText.
void ApplyColumnLayout(QTableView *grid, const QStringList &names, const QList<int> &codes);

// What the text of a grid needs to be read, from the text it shows in the font it uses: every
// visible column at least as wide as its widest shown cell (as its delegate draws it) and as
// its title needs, within a sane cap; columns only ever widen. A title, sort and filter marks
// included, breaks only at its own line breaks, and a header of its own height grows to the
// highest title, up to three lines; a header of fixed height wraps titles onto its lines, and a
// mark widens its column rather than take a line more. The grid
// refits by itself whenever its model brings other rows or values (after a query, an import,
// an edit) or a hidden column is shown, so callers that swap models call it again.
void FitGridToText(QTableView *grid);
// No column widens past this for its text.
inline constexpr int kWidestColumn = 360;
// The width FitGridToText gives a column at the least.
int GridColumnTextWidth(QTableView *grid, int column);

// A status panel in a window's layout shows its whole text: the window widens by what the text
// lacks, as far as the screen allows; a text that still does not fit is also the panel's hint.
void FitWindowToPanel(QLabel *panel);

// Hand-placed status-bar panels side by side from the left, each as wide as `widths` says or
// as its text needs, whichever is more; their row asks for the width of them all.
void FitPanelsToText(const QList<QLabel *> &panels, const QList<int> &widths);

// The wheel steps the current row: turned away from the user one row back, towards one row
// on; the grid does not scroll by itself.
void InstallGridWheel(QAbstractItemView *grid);

// Shows or hides a panel that a splitter holds below another, its title above its grid. Shown,
// it gets at least what its title, the grid's column titles, two whole rows and the scroll bar
// need, and never less than 100 pixels: 100 hold two rows only in a small font.
void ShowGridPanelInSplitter(QWidget *panel, QTableView *grid, bool shown);
// That least height.
int GridPanelHeight(QWidget *panel, QTableView *grid);

// A text-only tool button named `name`, added at the end of `bar`.
QToolButton *AddTextToolButton(QToolBar *bar, const char *name, const QString &text);

// A grid named `name` showing `model`: whole rows selected, no editing, short rows.
QTableView *NewReadOnlyGrid(QWidget *parent, const QString &name, QAbstractItemModel *model);

} // namespace zendrik
