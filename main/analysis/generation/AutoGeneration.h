#pragma once

#include "analysis/generation/ReportGeneration.h"
#include "analysis/records/OverLimitRetrieval.h"

#include <QList>
#include <QString>
#include <optional>

namespace zendrik
{

// What the unattended run did for one group: the report generation and the over-limit
// retrieval, each absent when it could not be started at all.
struct GroupRunOutcome {
    QString group;
    QString description;
    std::optional<ReportGenerationResult> report;
    qint64 waitedMs = 0; // how long the run waited for another run of the group to finish
    int reportRows = 0; // report rows written
    std::optional<OverLimitRetrievalResult> retrieval;
    // Why the group's work ended where it stood (a lost database session, a transaction the
    // engine ended): the steps after it did not run. Empty when it did not end so.
    QString lost;
    // What the group's steps would have put up in message boxes: the unattended run shows none,
    // and its line says them.
    QStringList said;

    bool succeeded() const;
    // One line for the log of a scheduled run: group, what ran, rows written, problems.
    QString line() const;
};

// Exit status of a run: 0 when every group succeeded, 1 otherwise.
int AutoGenerationExitStatus(const QList<GroupRunOutcome> &outcomes);

} // namespace zendrik
