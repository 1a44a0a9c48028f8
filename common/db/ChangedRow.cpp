/*
 * Builds the Chinese messages shown when a row cannot be written: a lock wait that ran out, and a
 * row that another workstation changed or deleted. rowText names a row by its key's titled values,
 * which shownValue renders. The lock messages turn LockWaitMs() into whole seconds.
 */
#include "common/db/ChangedRow.h"

#include "common/db/Connection.h"

#include <QSqlError>
#include <QStringList>

namespace zendrik
{

namespace
{

// A null shows as "（空）", any other value as its bindable form in quotes.
QString shownValue(const QVariant &value)
{
    return value.isNull() ? QStringLiteral("（空）")
                          : QStringLiteral("“%1”").arg(BindableValue(value).toString());
}

QString rowText(const TitledValues &key)
{
    QStringList which;
    for (const auto &[title, value] : key)
        which << title + QStringLiteral("为") + shownValue(value);
    return which.join(QStringLiteral("、")) + QStringLiteral("的一行");
}

} // namespace

bool IsLockWaitTimeout(const QSqlError &error)
{
    // PostgreSQL's lock_not_available: lock_timeout ran out.
    return error.nativeErrorCode() == QLatin1String("55P03");
}

// The wait shows as at least one second: 2,500 ms gives 2 and 500 ms gives 1. `kept` chooses both
// the note that the edit stays in the table and the asked retry (save or input).
QString LockedRowMessage(const QString &table, const TitledValues &key, bool kept)
{
    return QStringLiteral("数据表%1中%2正被另一工作站占用（它在生成数据或修改这一行），等待%3秒后"
                          "仍未能写入：本工作站的修改未保存%4。请稍后再%5；一直如此时，请确认另一"
                          "工作站已完成数据生成或已退出。")
        .arg(table, rowText(key), QString::number(qMax(1, LockWaitMs() / 1000)),
            kept ? QStringLiteral("，仍留在表格中") : QString(),
            kept ? QStringLiteral("保存") : QStringLiteral("输入"));
}

QString LockedTableMessage(const QString &table)
{
    return QStringLiteral("数据表%1正被另一工作站占用（它在生成数据或修改其中的行），等待%2秒后"
                          "仍未能读取。请稍后再查询；一直如此时，请确认另一工作站已完成数据生成"
                          "或已退出。")
        .arg(table)
        .arg(qMax(1, LockWaitMs() / 1000));
}

QString ChangedRowMessage(const TitledValues &key, const TitledValues &now, bool deleting)
{
    const QString row = rowText(key);
    // A row already gone gives no message when deleting.
    if (now.isEmpty())
        return deleting ? QString()
                        : row + QStringLiteral("已被其他工作站删除，本工作站对它的修改未保存。");
    // The row's current values, one "title value" per column.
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
