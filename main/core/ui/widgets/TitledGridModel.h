#pragma once

#include "core/ui/widgets/GridRoutines.h"

#include <QColor>
#include <QHash>

namespace zendrik
{

// A grid model whose column titles may differ from the field names (a unit below the name),
// with an optional title background; the sort and filter marks stay in front.
class TitledGridModel : public GridModel
{
    Q_OBJECT
public:
    using GridModel::GridModel;

    // An empty title shows the field name again.
    void setTitle(int column, const QString &title);
    QString title(int column) const;
    void setTitleColor(int column, const QColor &color);
    void clearTitles();

    QVariant headerData(
        int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

protected:
    QString label(int column) const override;

private:
    QHash<int, QString> m_titles;
    QHash<int, QColor> m_colors;
};

} // namespace zendrik
