#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace zendrik
{

class Dialect;
class TDataModule_Data;

// A statement stored as an indicator of class 226 (runs on the assist database) or 227 (main).
struct CustomQueryItem {
    QString name;
    int statisticClass = 0;
    QString statement;
};

// The group's stored queries in 序号 order, read at the given login level; false when the
// indicator table cannot be read.
bool LoadCustomQueries(
    TDataModule_Data &data, const QString &group, int level, QList<CustomQueryItem> &items);

// `start` plus the whole minutes from it to `serverTime`, cut towards zero.
QDateTime CustomQueryNow(const QDateTime &start, const QDateTime &serverTime);

// Placeholder values of a stored query: the group's table names, the period [start, end] and
// `now`; :Team and :TotallTime stay in the text.
QStringList CustomQueryPlaceholders(const QString &group, const Dialect &dialect,
    const QDateTime &start, const QDateTime &end, const QDateTime &now);

// The caption in front of a menu's accelerator suffix "(&": "产量统计(&C)" -> "产量统计".
QString QueryCaptionName(const QString &caption);

} // namespace zendrik
