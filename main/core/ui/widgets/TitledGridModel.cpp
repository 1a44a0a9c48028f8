/*
 * Keeps per-column title texts and header background colours in two hashes, falling back to the
 * base model's field name and header data for columns without an entry. Every change emits
 * headerDataChanged for the columns it touches, so attached views repaint their headers.
 */
#include "core/ui/widgets/TitledGridModel.h"

namespace zendrik
{

void TitledGridModel::setTitle(int column, const QString &title)
{
    if (title.isEmpty())
        m_titles.remove(column);
    else
        m_titles.insert(column, title);
    emit headerDataChanged(Qt::Horizontal, column, column);
}

QString TitledGridModel::title(int column) const
{
    return m_titles.value(column, fieldName(column));
}

void TitledGridModel::setTitleColor(int column, const QColor &color)
{
    if (color.isValid())
        m_colors.insert(column, color);
    else
        m_colors.remove(column);
    emit headerDataChanged(Qt::Horizontal, column, column);
}

void TitledGridModel::clearTitles()
{
    m_titles.clear();
    m_colors.clear();
    // With no columns the range would end at -1, so no signal is sent.
    if (columnCount() > 0)
        emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

QString TitledGridModel::label(int column) const
{
    return title(column);
}

QVariant TitledGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::BackgroundRole && m_colors.contains(section))
        return m_colors.value(section);
    return GridModel::headerData(section, orientation, role);
}

} // namespace zendrik
