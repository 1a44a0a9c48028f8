/*
 * Builds and inserts the rows of the OperateLog table in the configuration database.
 * MakeOperateLogRow gathers this computer's name, address and account together with the server
 * time. InsertOperateLog quotes the table and column names with the configuration connection's
 * dialect and binds every value. Its failures end up only in `error`.
 */
#include "core/queries/OperateLog.h"

#include "core/Lookups.h"
#include "core/StartupProblem.h"
#include "core/Unit_Data.h"
#include "common/db/Dialect.h"
#include "common/platform/Platform.h"

#include <QSqlError>
#include <QSqlQuery>

namespace zendrik
{

OperateLogRow MakeOperateLogRow(
    TDataModule_Data &data, const QString &operate, const QString &loginName)
{
    OperateLogRow row;
    row.project = kProgramTitle;
    row.operate = operate;
    row.computer = platform::computerName();
    row.ip = platform::localIPv4Address();
    // The comparison is exact and case-sensitive, so only "Login" takes the given name.
    row.userName = operate == QLatin1String("Login") ? loginName : platform::windowsIdentity();
    row.dateTime = SqlDateTimeText(GetServerTime(data, false));
    return row;
}

bool InsertOperateLog(TDataModule_Data &data, const OperateLogRow &row, QString *error)
{
    QSqlQuery query = data.NewQuery();
    const Dialect *dialect = data.ADOConnection_Config().dialect();
    // Without a dialect or a driver nothing is tried, and the connection's last error is passed
    // back instead.
    if (!dialect || !query.driver()) {
        if (error)
            *error = data.ADOConnection_Config().lastError();
        return false;
    }
    QStringList columns;
    // This column order must match the order of the bound values below.
    for (const char *c : { "Project", "Operate", "Computer", "IP", "UserName", "DateTime" })
        columns << dialect->quoteIdentifier(QString::fromLatin1(c));
    const QString sql = QStringLiteral(" Insert Into ") + dialect->quoteIdentifier("OperateLog")
        + " (" + columns.join(u',') + ") Values (?,?,?,?,?,?)";
    // The columns are 10 and 32 characters wide; a long host or account name must not cost
    // the whole row (and with it the start-up login).
    const SqlParams params { row.project.left(32), row.operate.left(10), row.computer.left(32),
        row.ip.left(32), row.userName.left(32), row.dateTime };
    if (PrepareQuery(query, sql, params) && query.exec())
        return true;
    if (error)
        *error = DatabaseErrorText(data.ADOConnection_Config().database(), query.lastError());
    return false;
}

} // namespace zendrik
