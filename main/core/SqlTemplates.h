#pragma once

#include "common/sqltemplates/GroupTableLayout.h"
#include "common/sqltemplates/Placeholders.h"

#include <QString>
#include <QStringList>

namespace zendrik
{

class TDataModule_Data;

// CreateCode of the MakeBaseCode row of that name; empty when there is none or it cannot be
// read.
QString GetCreateCode(TDataModule_Data &data, const QString &sqlName);
// Why the template `sqlName` failed, saying where it is kept and where it came from, so that it
// can be mended.
QString TemplateFailureText(TDataModule_Data &data, const QString &sqlName, const QString &reason);

// Runs the template `sqlName` with ":BaseName:" = baseName and ":" + sqlName + ":" = value.
// False, with a message, for a missing template, a name that cannot go into SQL text, or a
// failing statement.
bool RunCreateCode(
    TDataModule_Data &data, const QString &sqlName, const QString &baseName, const QString &value);
// As RunCreateCode with ":" + sqlName + ":" = table and ":FieldName:" = fieldName. A field
// that would collide with a fixed column of the group table is refused.
bool RunFieldCode(TDataModule_Data &data, const QString &sqlName, const QString &baseName,
    const QString &table, const QString &fieldName);

// RunFieldCode for several fields in one transaction on one connection. Refused names are shown
// and left out; should the server refuse the whole, each field is tried alone. The fields whose
// statement ran.
QStringList RunFieldCodes(TDataModule_Data &data, const QString &sqlName, const QString &baseName,
    const QString &table, const QStringList &fieldNames);

// Runs a database template ("CreateDataBase", "SetDataBase") with ":BaseName:" = database and
// ":mDir:" = folder (a separator is added when it lacks one; empty: the data folder); refused
// names as above. "CreateDataBase" of a database that exists fails with a message.
bool RunDatabaseCode(
    TDataModule_Data &data, const QString &sqlName, const QString &database, const QString &folder);

// Group id + "_" + kind word ("G1_Target"); empty for a group id that is not letters and
// digits, or a kind outside 0 to 10.
QString GroupTableBareName(const QString &group, int kindIndex);
// The same in square brackets ("[G1_Target]"), as every statement writes it.
QString GroupTableName(const QString &group, int kindIndex);

} // namespace zendrik
