// Writes the configuration example workbook: the demo group's shift schedule, indicator
// definitions and scoring table, one sheet each, through the program's own export, so that
// the import wizard can read every sheet back. zendrik-makeexample OUTPUT.xlsx
//
// The demo is made by zendrik-makedemo in a temporary program folder, so that the build's own
// program folder and its settings are never touched.

#include "common/db/Connection.h"
#include "common/platform/Platform.h"
#include "common/seams/Notifier.h"
#include "common/seams/ProgressSink.h"
#include "common/sqltemplates/GroupTableLayout.h"
#include "core/Lookups.h"
#include "core/accounts/Session.h"
#include "core/SqlTemplates.h"
#include "core/Unit_Data.h"
#include "core/workbooks/WorkbookExport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <cstdio>

using namespace zendrik;

namespace
{

// Must match the group name that zendrik-makedemo gives the demo group, since every table read
// below belongs to that group.
const QString kGroup = QStringLiteral("Demo");

// Prints the message to stderr and returns 1, so `main` can hand the result straight back as the
// exit status.
int fail(const QString &text)
{
    std::fprintf(stderr, "zendrik-makeexample: %s\n", text.toLocal8Bit().constData());
    return 1;
}

// Holds a table's rows in memory for one sheet. A sheet keeps only a pointer to its `TableRows`,
// so each instance must stay alive until the workbook is written.
class TableRows : public WorkbookRows
{
public:
    int count() const override { return int(rows.size()); }
    // Row and column must lie within `count()` and the column list that `readTable` built for the
    // same sheet.
    QVariant value(int row, int column) const override { return rows[row][column]; }
    QString displayText(int row, int column) const override { return rows[row][column].toString(); }

    QList<QVariantList> rows;
};

// Reads every column and row of the demo group's table of the given kind into `rows` and points
// `sheet` at them. Each column's field and label are both the database field name, so the sheet
// header repeats the table's own column names.
bool readTable(DbConnection &db, int kind, const QString &title, WorkbookSheet &sheet,
    TableRows &rows, QString &error)
{
    QSqlQuery q(db.database());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("Select * From %1").arg(GroupTableName(kGroup, kind)))) {
        error = q.lastError().text();
        return false;
    }
    // The record is taken before the first `next()`, so the columns are known even for an empty
    // table, which then gives a sheet with only a header.
    const QSqlRecord record = q.record();
    sheet.request.title = title;
    for (int i = 0; i < record.count(); ++i) {
        WorkbookColumn column;
        column.field = column.label = record.fieldName(i);
        sheet.request.columns << column;
    }
    while (q.next()) {
        QVariantList row;
        for (int i = 0; i < record.count(); ++i)
            row << q.value(i);
        rows.rows << row;
    }
    sheet.rows = &rows;
    return true;
}

// Copies a file into `folder` under the same name and gives it the source's permissions, so the
// copied zendrik-makedemo stays executable.
bool copyBeside(const QString &from, const QString &folder)
{
    const QString to = QDir(folder).filePath(QFileInfo(from).fileName());
    return QFile::copy(from, to) && QFile::setPermissions(to, QFile::permissions(from));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    setNotifier(std::make_shared<UnattendedNotifier>());
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 1)
        return fail(QStringLiteral("usage: zendrik-makeexample OUTPUT.xlsx"));
    const QString output = QFileInfo(args[0]).absoluteFilePath();

    QTemporaryDir temp;
    if (!temp.isValid())
        return fail(QStringLiteral("no temporary folder"));
    const QDir bin(QCoreApplication::applicationDirPath());
    // zendrik-makedemo writes Config.ini beside itself and reads SQLCode.zdr from there, so both
    // go into the temporary folder together with every libztapi2.so file found.
    QStringList files { QStringLiteral("zendrik-makedemo"), QStringLiteral("SQLCode.zdr") };
    files << bin.entryList({ QStringLiteral("libztapi2.so*") }, QDir::Files);
    for (const QString &name : files) {
        if (!copyBeside(bin.filePath(name), temp.path()))
            return fail(QStringLiteral("cannot copy %1").arg(name));
    }

    QProcess demo;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Settings written under the user's configuration folder land in the temporary folder instead.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), temp.filePath(QStringLiteral("config")));
    demo.setProcessEnvironment(env);
    demo.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    demo.start(temp.filePath(QStringLiteral("zendrik-makedemo")),
        { temp.filePath(QStringLiteral("data")) });
    // Waits up to 600000 ms (10 minutes). A timeout, a crash or a nonzero exit code all end here.
    if (!demo.waitForFinished(600000) || demo.exitStatus() != QProcess::NormalExit
        || demo.exitCode() != 0)
        return fail(QStringLiteral("zendrik-makedemo failed"));

    // From here on, Config.ini and the configuration database are looked up in the temporary
    // folder that zendrik-makedemo has just filled.
    platform::setProgramFolder(temp.path());
    Session session;
    TDataModule_Data data(session);
    data.ResetConfigConnection();
    DbConnection db(data.BuildConnectionString(kGroup, GroupColumnMainDatabase, 0));
    if (!db.open())
        return fail(db.lastError());

    // One sheet per entry, in this order, titled with the given text.
    const struct {
        int kind;
        const char *title;
    } tables[] = {
        { KindShiftList, "设置值班表" },
        { KindTargetSet, "统计功能设置" },
        { KindScoreSet, "指标计分设置" },
    };
    QList<WorkbookSheet> sheets;
    // Sized once before the loop and never grown, so the pointer each sheet holds to `rows[i]`
    // stays valid through the export.
    std::vector<TableRows> rows(std::size(tables));
    for (size_t i = 0; i < std::size(tables); ++i) {
        WorkbookSheet sheet;
        QString error;
        if (!readTable(
                db, tables[i].kind, QString::fromUtf8(tables[i].title), sheet, rows[i], error))
            return fail(error);
        sheets << sheet;
    }
    SilentProgress progress;
    const WorkbookExportResult result = ExportSheetsToWorkbook(output, sheets, progress);
    if (!result.saved)
        return fail(result.error);
    return 0;
}
