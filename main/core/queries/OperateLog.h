#pragma once

#include <QString>

namespace zendrik
{

class TDataModule_Data;

// One row of the run log of the configuration database.
struct OperateLogRow {
    QString project; // the program title
    QString operate; // "Open", "Close" or "Login"
    QString computer;
    QString ip;
    QString userName;
    QString dateTime; // server time, "yyyy-MM-dd hh:mm:ss"
};

inline const QString kProgramTitle = QStringLiteral("Zendrik");

// The row of an event: the program title, this computer, its address, the account of the
// process ("Open", "Close") or `loginName` ("Login"), and the server time.
OperateLogRow MakeOperateLogRow(
    TDataModule_Data &data, const QString &operate, const QString &loginName);

// Inserts the row on the configuration connection, every value bound as a parameter; false on
// any failure, without a message (`error`, when given, gets the database's and the system's
// words).
bool InsertOperateLog(TDataModule_Data &data, const OperateLogRow &row, QString *error = nullptr);

} // namespace zendrik
