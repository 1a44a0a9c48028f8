#pragma once

#include <QString>
#include <QStringList>

namespace zendrik
{

// The one check of names that become SQL identifiers or land in SQL text. Each routine returns
// the reason, as a message for the user, why the name cannot be used; empty when it can.

// Column names are equal as the database compares them: ASCII letters without case.
bool SameColumnName(const QString &a, const QString &b);
// Whether `columns` holds `name` as the database compares column names.
bool ContainsColumnName(const QStringList &columns, const QString &name);

// Empty, holding [ ] ' " a control character or a line break, or longer than the configured
// engine keeps an identifier.
QString SqlNameProblem(const QString &name);
// A database name: as SqlNameProblem, and no path separator (a database is a file).
QString DatabaseNameProblem(const QString &name);
// A folder of database files: no ] ' control character or line break.
QString FolderProblem(const QString &folder);
// Letters and digits only, not empty.
QString GroupIdProblem(const QString &group);

// A column added to a group table of `kind`: as SqlNameProblem, and not equal (ASCII letters
// without case, as the database compares column names) to a fixed column of that table nor to
// one of `taken`.
QString ColumnNameProblem(const QString &name, int kind, const QStringList &taken = {});
// A shift team, which becomes the Contest columns team and team + "分数": both must be free,
// also of the columns of `otherTeams`.
QString TeamNameProblem(const QString &team, const QStringList &otherTeams = {});

// Shows `problem` (error icon) when there is one; true then, so that callers can stop.
bool ShowNameProblem(const QString &problem);

} // namespace zendrik
