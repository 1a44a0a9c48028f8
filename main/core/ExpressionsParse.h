#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace zendrik
{

// Rewrites a formula over point references ("[p1(max,-2)]*2+[p2]") into "{V0}*2+{V1}" and
// fills the point, kind and shift of each variable (equal references share one). A formula
// without "[" is one point reference as a whole. False, with the text left as it was, when a
// "[" is not closed, a "]" comes before the first "[", or a shift is not a whole number.
bool ParseFormula(
    QString &text, QStringList &points, QList<int> &kinds, QList<int> &shifts, int defaultKind);

// Evaluates an arithmetic text as typed. Numbers travel between the steps as general float
// text, so intermediates keep 15 significant digits. False with the offending piece (or
// "括号不完整！") in `errorText` when it does not evaluate.
bool EvaluateExpression(const QString &text, double &value, QString &errorText);
bool EvaluateFunctions(const QString &text, QString &result, QString &errorText);
bool EvaluateOperators(const QString &text, QString &result, QString &errorText);

// Evaluates a parsed formula with the sampled values of its variables ({Vn} is values[n]).
// Gives the same number as substituting the values' general float text and evaluating, also
// for values that text could not carry (below 1E-4, negative after a sign or a function,
// large next to the constant e). One difference is kept on purpose: operands written side by
// side without an operator ("2(3)", "(2)e", "{V0}(2)") are refused, with a message that names
// the missing operator, where the text steps would join them into some number.
bool EvaluateParsedFormula(
    const QString &parsed, const QList<double> &values, double &value, QString &errorText);

} // namespace zendrik
