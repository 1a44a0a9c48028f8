/*
 * Turns the external-program menu's command texts into a program path and a parameter text, starts
 * them, and moves the stored program entries to and from the rows of the editor grid. Commands and
 * stored values share one form: the program, "||", then the parameters. The parse and
 * row-splitting functions cut at the first "||", and ProgramEntriesOf always writes the separator.
 * CleanProgramRows checks and tidies the edited rows and leaves rejected rows in place with
 * kProgramRowsError as its message.
 */
#include "core/menus/ExternalPrograms.h"

#include "common/platform/Platform.h"

#include <cstdio>

namespace zendrik
{

ExternalCommand ParseExternalCommand(const QString &command, const QString &programFolder)
{
    QString text = command;
    // The replacement runs before the split, so ":AppDir:" is replaced in the parameters too:
    // ":appdir:\tools\x.exe||-a" with folder "/opt/z" gives program "/opt/z/tools/x.exe" and
    // parameters "-a".
    text.replace(QStringLiteral(":AppDir:"), programFolder, Qt::CaseInsensitive);
    ExternalCommand split;
    // Only the first "||" separates: "a||b||c" gives program "a" and parameters "b||c".
    const qsizetype separator = text.indexOf(QStringLiteral("||"));
    split.program = separator < 0 ? text : text.left(separator);
    split.parameters = separator < 0 ? QString() : text.mid(separator + 2);
    // Only the program path is changed; backslashes in the parameters are kept.
    split.program.replace(u'\\', u'/');
    return split;
}

IniEntries ExternalProgramEntries()
{
    return programconfig::outPrograms() + userconfig::outPrograms();
}

bool StartExternalProgram(const QString &command)
{
    const ExternalCommand split = ParseExternalCommand(command, platform::programFolder());
    if (platform::startProgram(split.program, split.parameters, {}))
        return true;
    // Written down, because a start without the desktop shell (which showed its own error box)
    // would otherwise fail without any trace.
    std::fprintf(stderr, "external program not started: %s\n", qUtf8Printable(split.program));
    return false;
}

QList<ProgramRow> ProgramRowsOf(const IniEntries &entries)
{
    QList<ProgramRow> rows;
    for (const auto &[key, value] : entries) {
        const qsizetype separator = value.indexOf(QStringLiteral("||"));
        rows << ProgramRow { key, separator < 0 ? value : value.left(separator),
            separator < 0 ? QString() : value.mid(separator + 2) };
    }
    return rows;
}

IniEntries ProgramEntriesOf(const QList<ProgramRow> &rows)
{
    IniEntries entries;
    for (const ProgramRow &row : rows)
        if (!row.title.isEmpty())
            entries.append({ row.title, row.program + QStringLiteral("||") + row.parameters });
    return entries;
}

bool CleanProgramRows(QList<ProgramRow> &rows)
{
    for (ProgramRow &row : rows) {
        row.title = row.title.trimmed();
        row.program = row.program.trimmed();
        row.parameters = row.parameters.trimmed();
    }
    // A row that has only parameters is also dropped here, so it never reaches the checks below.
    rows.removeIf(
        [](const ProgramRow &row) { return row.title.isEmpty() && row.program.isEmpty(); });
    // The grid's header title is seeded so that a row titled "标题" in any letter case counts as a
    // repeat.
    QStringList seen { QStringLiteral("标题") };
    for (const ProgramRow &row : rows) {
        // This stops at the first bad row. The trimming and dropping above have already changed
        // `rows`.
        if (row.title.isEmpty() || row.program.isEmpty()
            || seen.contains(row.title, Qt::CaseInsensitive))
            return false;
        seen << row.title;
    }
    return true;
}

} // namespace zendrik
