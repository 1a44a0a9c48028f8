#include "common/db/UserFunctions.h"

#include <QSet>
#include <sqlite3.h>

namespace zendrik
{

namespace
{

// The ordinary scalar, date, string, mathematical, aggregate and window functions. Everything
// else (fts3_tokenizer, load_extension, sqlite_*, the JSON and change-count functions, the
// table-valued ones) is refused.
const char *const kSqliteFunctions[] = { "abs", "acos", "acosh", "asin", "asinh", "atan", "atan2",
    "atanh", "avg", "ceil", "ceiling", "char", "coalesce", "concat", "concat_ws", "cos", "cosh",
    "count", "cume_dist", "current_date", "current_time", "current_timestamp", "date", "datetime",
    "degrees", "dense_rank", "exp", "first_value", "floor", "format", "glob", "group_concat", "hex",
    "ifnull", "iif", "instr", "julianday", "lag", "last_value", "lead", "length", "like",
    "likelihood", "likely", "ln", "log", "log10", "log2", "lower", "ltrim", "max", "min", "mod",
    "nth_value", "ntile", "nullif", "octet_length", "percent_rank", "pi", "pow", "power", "printf",
    "quote", "radians", "random", "randomblob", "rank", "replace", "round", "row_number", "rtrim",
    "sign", "sin", "sinh", "soundex", "sqrt", "strftime", "string_agg", "substr", "substring",
    "sum", "tan", "tanh", "time", "timediff", "total", "trim", "trunc", "typeof", "unhex",
    "unicode", "unixepoch", "unlikely", "upper", "zeroblob" };

// The same kinds on PostgreSQL, with the keywords that the server turns into calls (extract,
// position, trim, ...). Large objects, logical messages, notify, transaction ids, advisory
// locks, sleeping, settings, sequences, the XML and JSON functions, the functions that run a
// text as a query and the server's statistics and administration functions are not here. Nor
// are the calls whose work in one call, which the server does not interrupt, grows faster than
// what a statement can give them: translate (the product of its texts' lengths), normalize and
// is_normalized (the square of the marks on one letter), array_to_string (a whole array in one
// call; string_agg does the same row by row). The search texts of replace, strpos, position,
// split_part and the trim functions are bounded by the check instead (ServerStatementCheck.h).
const char *const kPostgresFunctions[] = {
    // arithmetic
    "abs",
    "acos",
    "acosd",
    "acosh",
    "asin",
    "asind",
    "asinh",
    "atan",
    "atan2",
    "atan2d",
    "atand",
    "atanh",
    "cbrt",
    "ceil",
    "ceiling",
    "cos",
    "cosd",
    "cosh",
    "cot",
    "cotd",
    "degrees",
    "div",
    "exp",
    "factorial",
    "floor",
    "gcd",
    "lcm",
    "ln",
    "log",
    "log10",
    "min_scale",
    "mod",
    "pi",
    "power",
    "radians",
    "random",
    "round",
    "scale",
    "sign",
    "sin",
    "sind",
    "sinh",
    "sqrt",
    "tan",
    "tand",
    "tanh",
    "trim_scale",
    "trunc",
    "width_bucket",
    // text
    "ascii",
    "bit_length",
    "btrim",
    "char_length",
    "character_length",
    "chr",
    "concat",
    "concat_ws",
    "format",
    "initcap",
    "left",
    "length",
    "lower",
    "lpad",
    "ltrim",
    "md5",
    "octet_length",
    "overlay",
    "position",
    "quote_ident",
    "quote_literal",
    "quote_nullable",
    "regexp_count",
    "regexp_like",
    "regexp_match",
    "regexp_replace",
    "regexp_substr",
    "repeat",
    "replace",
    "reverse",
    "right",
    "rpad",
    "rtrim",
    "split_part",
    "starts_with",
    "strpos",
    "substr",
    "substring",
    "to_hex",
    "trim",
    "upper",
    // date and time
    "age",
    "clock_timestamp",
    "current_time",
    "current_timestamp",
    "date_add",
    "date_bin",
    "date_part",
    "date_subtract",
    "date_trunc",
    "extract",
    "isfinite",
    "justify_days",
    "justify_hours",
    "justify_interval",
    "localtime",
    "localtimestamp",
    "make_date",
    "make_interval",
    "make_time",
    "make_timestamp",
    "make_timestamptz",
    "now",
    "overlaps",
    "statement_timestamp",
    "timeofday",
    "timezone",
    "transaction_timestamp",
    // conversion: the functions of the same name as a type, and the formatting ones
    "bool",
    "bpchar",
    "date",
    "float4",
    "float8",
    "int2",
    "int4",
    "int8",
    "interval",
    "numeric",
    "text",
    "time",
    "timestamp",
    "timestamptz",
    "timetz",
    "to_char",
    "to_date",
    "to_number",
    "to_timestamp",
    "varchar",
    // conditional
    "coalesce",
    "greatest",
    "least",
    "nullif",
    "num_nonnulls",
    "num_nulls",
    // aggregate
    "any_value",
    "array_agg",
    "avg",
    "bit_and",
    "bit_or",
    "bit_xor",
    "bool_and",
    "bool_or",
    "corr",
    "count",
    "covar_pop",
    "covar_samp",
    "every",
    "max",
    "min",
    "mode",
    "percentile_cont",
    "percentile_disc",
    "regr_avgx",
    "regr_avgy",
    "regr_count",
    "regr_intercept",
    "regr_r2",
    "regr_slope",
    "regr_sxx",
    "regr_sxy",
    "regr_syy",
    "stddev",
    "stddev_pop",
    "stddev_samp",
    "string_agg",
    "sum",
    "var_pop",
    "var_samp",
    "variance",
    // window
    "cume_dist",
    "dense_rank",
    "first_value",
    "lag",
    "last_value",
    "lead",
    "nth_value",
    "ntile",
    "percent_rank",
    "rank",
    "row_number",
    // set-returning
    "generate_series",
};

const char *const kPostgresOperators[] = { "+", "-", "*", "/", "%", "^", "=", "<>", "!=", "<", ">",
    "<=", ">=", "||", "~", "~*", "!~", "!~*", "~~", "~~*", "!~~", "!~~*", "|/", "||/", "@", "&",
    "|", "#", "<<", ">>", "^@", "=>" };

// Types a cast may make: numbers, texts, truth values, dates and times.
const char *const kPostgresCastTypes[] = { "bigint", "bool", "boolean", "bpchar", "char",
    "character", "date", "dec", "decimal", "double", "float", "float4", "float8", "int", "int2",
    "int4", "int8", "integer", "interval", "national", "nchar", "numeric", "real", "smallint",
    "text", "time", "timestamp", "timestamptz", "timetz", "varchar" };

template <size_t N> QSet<QString> setOf(const char *const (&names)[N])
{
    QSet<QString> set;
    for (const char *name : names)
        set.insert(QString::fromLatin1(name));
    return set;
}

} // namespace

bool SqliteFunctionListed(const char *name)
{
    for (const char *entry : kSqliteFunctions) {
        if (name && sqlite3_stricmp(name, entry) == 0)
            return true;
    }
    return false;
}

bool PostgresFunctionListed(const QString &name)
{
    static const QSet<QString> listed = setOf(kPostgresFunctions);
    return listed.contains(name);
}

bool PostgresOperatorListed(const QString &op)
{
    static const QSet<QString> listed = setOf(kPostgresOperators);
    return listed.contains(op);
}

bool PostgresCastTypeListed(const QString &name)
{
    static const QSet<QString> listed = setOf(kPostgresCastTypes);
    return listed.contains(name);
}

} // namespace zendrik
