#pragma once

#include "common/ini/Config.h"

#include <QString>

namespace zendrik
{

// A command text of the external-program menu split for starting: the program path, then the
// parameter text after the first "||".
struct ExternalCommand {
    QString program;
    QString parameters;
};

// ":AppDir:" (any letter case) becomes `programFolder`; backslashes in the program path,
// written on Windows workstations, become slashes.
ExternalCommand ParseExternalCommand(const QString &command, const QString &programFolder);

// The menu's entries: the program folder's, then the per-user file's, each in file order.
IniEntries ExternalProgramEntries();

// Starts the command's program with its parameters split as a shell would split them (quotes
// keep words together), without a shell; a failure is told on standard error only.
bool StartExternalProgram(const QString &command);

// One row of the external-program editor.
struct ProgramRow {
    QString title;
    QString program;
    QString parameters;
};

// The rows of a stored section; a value without "||" is all program.
QList<ProgramRow> ProgramRowsOf(const IniEntries &entries);
// What a section stores for the rows: title = program + "||" + parameters, in row order.
IniEntries ProgramEntriesOf(const QList<ProgramRow> &rows);

inline const QString kProgramRowsError
    = QStringLiteral("设置错误！请注意：\r1、标题或程序不得空白；\r2、标题不得重复。");

// Trims every cell and drops the rows without title and program; then false when a row has
// only one of them or repeats a title (letter case ignored; the grid's own title "标题"
// counts). The rows stay cleaned either way.
bool CleanProgramRows(QList<ProgramRow> &rows);

} // namespace zendrik
