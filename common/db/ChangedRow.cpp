#include "common/db/ChangedRow.h"

#include "common/db/Connection.h"

#include <QStringList>

namespace zendrik
{

namespace
{

QString shownValue(const QVariant &value)
{
    return value.isNull() ? QStringLiteral("（空）")
                          : QStringLiteral("“%1”").arg(BindableValue(value).toString());
}

} // namespace

QString ChangedRowMessage(const TitledValues &key, const TitledValues &now, bool deleting)
{
    QStringList which;
    for (const auto &[title, value] : key)
        which << title + QStringLiteral("为") + shownValue(value);
    const QString row = which.join(QStringLiteral("、")) + QStringLiteral("的一行");
    if (now.isEmpty())
        return deleting ? QString()
                        : row + QStringLiteral("已被其他工作站删除，本工作站对它的修改未保存。");
    QStringList holds;
    for (const auto &[title, value] : now)
        holds << title + QStringLiteral(" ") + shownValue(value);
    return row
        + (deleting ? QStringLiteral("已被其他工作站修改，未删除。")
                    : QStringLiteral("已被其他工作站修改，本工作站对它的修改未保存。"))
        + QStringLiteral("该行现为：") + holds.join(QStringLiteral("，"))
        + (deleting ? QStringLiteral("。仍要删除时请再删除一次。")
                    : QStringLiteral("。请核对后重新修改。"));
}

} // namespace zendrik
